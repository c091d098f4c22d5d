#!/usr/bin/python3
"""Prints the table of docs/viewer.md: for each sample mesh, the share of the surface (each
vertex weighted by a third of the area of its faces) that the viewer colours in the lowest tenth
of its saliency scale, under the linear map and under the square root; and the share at exactly
0, which no map that keeps 0 at the bottom can lift.

Usage: PYTHONPATH=build/python scripts/colour-scale-share.py [MESH ...]  (default: samples/*)
"""

import pathlib
import sys

import numpy as np

import moraquin


def vertex_areas(points, faces):
    corners = points[faces].astype(np.float64)
    areas = 0.5 * np.linalg.norm(np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0]), axis=1)
    weights = np.zeros(len(points))
    for corner in range(3):
        np.add.at(weights, faces[:, corner], areas / 3)
    return weights / weights.sum()


def main(paths):
    samples = pathlib.Path(__file__).resolve().parent.parent / "samples"
    paths = [pathlib.Path(path) for path in paths] or sorted(p for p in samples.iterdir() if p.suffix != ".md")
    print("| mesh | vertices | surface at 0 | lowest tenth, linear | lowest tenth, square root |"
          " non-zero surface in the lowest tenth, linear / square root |")
    print("|---|---:|---:|---:|---:|---:|")
    for path in paths:
        result = moraquin.detect_file(path)
        weights = vertex_areas(result.points, result.faces)
        saliency = result.saliency.astype(np.float64)
        fraction = saliency / saliency.max()
        zero = weights[saliency == 0].sum()
        linear = weights[fraction < 0.1].sum()
        root = weights[np.sqrt(fraction) < 0.1].sum()
        print(f"| {path.name} | {len(saliency)} | {zero:.1%} | {linear:.1%} | {root:.1%} |"
              f" {(linear - zero) / (1 - zero):.1%} / {(root - zero) / (1 - zero):.1%} |".replace("%", " %"))


if __name__ == "__main__":
    main(sys.argv[1:])
