"""Fixtures of the Python package's tests: the samples, the reference runs, the command line, and
mesh arrays read from the sample files without the package."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLES = ROOT / "samples"
EXPECTED = ROOT / "tests" / "data" / "expected"

# The four reference runs of tests/data/expected: folder, mesh, parameter vector.
REFERENCE_RUNS = [
    ("bunny", "bunny.off", None),
    ("camelhead", "camelhead.off", None),
    ("camelhead_params7", "camelhead.off", [0.004, 0.6, 0.04, 30, 0.3, 0.05, 4]),
    ("spot_params1", "spot.obj", [20]),
]
SAMPLE_MESHES = ["bunny.off", "camelhead.off", "spot.obj", "horse.ply"]


def read_text_mesh(path):
    """Positions and 0-based faces of an OFF or OBJ sample, parsed here rather than by OpenMesh."""
    path = pathlib.Path(path)
    if path.suffix == ".off":
        words = path.read_text().split()
        assert words[0] == "OFF"
        vertex_count, face_count = int(words[1]), int(words[2])
        numbers = words[4:]
        vertices = np.array(numbers[: 3 * vertex_count], dtype=np.float64).reshape(-1, 3)
        faces = np.array(numbers[3 * vertex_count:], dtype=np.int64).reshape(face_count, 4)
        assert (faces[:, 0] == 3).all()
        return vertices, faces[:, 1:]
    vertices, faces = [], []
    for line in path.read_text().splitlines():
        fields = line.split()
        if fields and fields[0] == "v":
            vertices.append([float(value) for value in fields[1:4]])
        elif fields and fields[0] == "f":
            faces.append([int(corner.split("/")[0]) - 1 for corner in fields[1:]])
    return np.array(vertices), np.array(faces)


def write_off(path, vertices, faces):
    """An ASCII OFF file that reads back to exactly these float32 positions."""
    with open(path, "w") as out:
        out.write(f"OFF\n{len(vertices)} {len(faces)} 0\n")
        for x, y, z in np.asarray(vertices, dtype=np.float32).astype(np.float64):
            out.write(f"{x:.9g} {y:.9g} {z:.9g}\n")
        for a, b, c in faces:
            out.write(f"3 {a} {b} {c}\n")


def grid_mesh(side, bump=0.0):
    """A planar side x side grid of unit squares split into triangles, with a Gaussian bump of
    height `bump` in the middle and a little deterministic roughness."""
    rows, columns = np.meshgrid(np.arange(side, dtype=np.float64), np.arange(side, dtype=np.float64),
                                indexing="ij")
    centre = (side - 1) / 2.0
    height = bump * np.exp(-((rows - centre) ** 2 + (columns - centre) ** 2) / (0.02 * side * side))
    height += 0.05 * np.sin(rows * 1.3) * np.cos(columns * 0.7)
    vertices = np.stack([rows.ravel(), columns.ravel(), height.ravel()], axis=1)
    index = np.arange(side * side).reshape(side, side)
    a, b = index[:-1, :-1].ravel(), index[:-1, 1:].ravel()
    c, d = index[1:, :-1].ravel(), index[1:, 1:].ravel()
    faces = np.concatenate([np.stack([a, c, b], axis=1), np.stack([b, c, d], axis=1)])
    return vertices, faces


def reference_columns(csv, boundary):
    """The first twelve columns of a CSV that to_csv wrote, the reference runs' results.csv
    columns, after checking its last column against the result's boundary flags."""
    lines = csv.decode().splitlines()
    assert lines[0].endswith(",boundary")
    flags = [int(line.rsplit(",", 1)[1]) for line in lines[1:]]
    assert flags == [int(flag) for flag in boundary]
    return "".join(line.rsplit(",", 1)[0] + "\n" for line in lines).encode()


def command_line():
    """The command line built beside the package, or None."""
    candidate = os.path.abspath(os.environ.get("MORAQUIN_CLI") or ROOT / "build" / "cli" / "moraquin")
    return candidate if os.access(candidate, os.X_OK) else shutil.which("moraquin")


@pytest.fixture(scope="session")
def cli_outputs(tmp_path_factory):
    """run(mesh, params) -> (csv bytes, ply bytes, stdout) of the command line on a sample, cached."""
    program = command_line()
    if program is None:
        pytest.skip("the moraquin command line is not built (set MORAQUIN_CLI)")
    cache = {}

    def run(mesh, params=None):
        key = (mesh, tuple(params or ()))
        if key not in cache:
            directory = tmp_path_factory.mktemp("cli")
            arguments = [program, "--quiet", "--csv", "out.csv", "--ply", "out.ply"]
            if params:
                arguments += ["--params", ",".join(repr(float(value)) for value in params)]
            completed = subprocess.run(arguments + [str(SAMPLES / mesh)], cwd=directory, capture_output=True,
                                       text=True, check=True, timeout=300)
            cache[key] = ((directory / "out.csv").read_bytes(), (directory / "out.ply").read_bytes(),
                          completed.stdout)
        return cache[key]

    return run
