"""weld=True: meshes made of patches, whose seams of coincident but unshared vertices are
boundaries unless the vertices are merged first."""

import warnings

import numpy as np
import pytest

import moraquin
from conftest import SAMPLES, grid_mesh, write_off


def split_into_patches(vertices, faces, side, patches):
    """The side x side grid of grid_mesh cut into patches x patches patches of cells, each with
    vertices of its own: coincident, unshared vertices along every seam."""
    cells = side - 1
    split_vertices, split_faces = [], []
    for pr in range(patches):
        for pc in range(patches):
            r0, r1 = pr * cells // patches, (pr + 1) * cells // patches
            c0, c1 = pc * cells // patches, (pc + 1) * cells // patches
            rows, columns = np.meshgrid(np.arange(r0, r1 + 1), np.arange(c0, c1 + 1), indexing="ij")
            own = (rows * side + columns).ravel()
            renumber = {int(old): len(split_vertices) + new for new, old in enumerate(own)}
            split_vertices.extend(vertices[own])
            for face in faces:
                if all(int(corner) in renumber for corner in face):
                    split_faces.append([renumber[int(corner)] for corner in face])
    return np.array(split_vertices), np.array(split_faces)


@pytest.fixture(scope="module")
def patches():
    vertices, faces = grid_mesh(29, bump=6.0)
    return split_into_patches(vertices, faces, 29, 4)


def test_weld_merges_the_seams_and_the_zone_shrinks(patches):
    vertices, faces = patches
    assert len(vertices) == 16 * 8 * 8
    with pytest.warns(moraquin.MoraquinWarning, match="348 boundary vertices share their position"):
        seamed = moraquin.detect(vertices, faces, params=[20])
    with pytest.warns(moraquin.MoraquinWarning, match="welded: 183 vertices merged") as caught:
        welded = moraquin.detect(vertices, faces, params=[20], weld=True)
    assert not any("share their position" in str(warning.message) for warning in caught)
    assert any("841 vertices, 1568 faces" in note for note in welded.notes)
    assert seamed.boundary.all() and seamed.salient_indices.size == 0
    assert len(welded.points) == 29 * 29 and welded.faces.shape == (1568, 3)
    assert 0 < welded.boundary.mean() < 1 and welded.salient_indices.size > 0


def test_weld_gives_the_same_result_from_a_file_and_from_arrays(patches, tmp_path):
    vertices, faces = patches
    write_off(tmp_path / "patches.off", vertices, faces)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", moraquin.MoraquinWarning)
        from_file = moraquin.detect_file(tmp_path / "patches.off", weld=True)
        from_arrays = moraquin.detect(vertices, faces, weld=True)
        mesh = moraquin.Mesh.from_arrays(vertices, faces, weld=True)
    assert mesh.vertex_count == 841
    for field in ("points", "normals", "faces", "saliency", "salient", "boundary"):
        assert np.array_equal(getattr(from_file, field), getattr(from_arrays, field)), field


def test_a_triangle_soup_welded_finds_the_files_salient_vertices():
    """Arrays of three vertices a face (an STL read without merging) are all boundary; welded
    they are the file's mesh again, renumbered: the same salient positions, and the same values up
    to the rounding of another neighbour order."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", moraquin.MoraquinWarning)
        reference = moraquin.detect_file(SAMPLES / "bunny.off")
        soup = reference.points[reference.faces.reshape(-1)].astype(np.float64)
        triangles = np.arange(len(soup)).reshape(-1, 3)
        seamed = moraquin.detect(soup, triangles)
        welded = moraquin.detect(soup, triangles, weld=True)
    assert seamed.boundary.mean() > 0.99 and seamed.salient_indices.size == 0
    assert len(welded.points) == len(reference.points) and not welded.boundary.any()
    assert sorted(map(tuple, welded.points[welded.salient_indices])) == \
        sorted(map(tuple, reference.points[reference.salient_indices]))
    assert np.allclose(np.sort(welded.saliency), np.sort(reference.saliency), rtol=1e-4, atol=1e-6)
