"""The four reference runs reproduced exactly through detect_file and detect: the CSV byte for byte,
the faces, the responses of the cache file, the boundary zone and the console text."""

import re

import numpy as np
import pytest

import moraquin
from conftest import EXPECTED, REFERENCE_RUNS, SAMPLES, read_text_mesh, reference_columns

# One record of a .vnb cache file for six scales: point, normal, colour, the responses with
# their count, two bit arrays with their counts, the saliency and three flags.
RECORD = np.dtype([("point", "<f4", 3), ("normal", "<f4", 3), ("colour", "<u4", 3), ("scales", "<u4"),
                   ("responses", "<f4", 6), ("maxima_count", "<u4"), ("maxima", "u1", 6),
                   ("kept_count", "<u4"), ("kept", "u1", 6), ("saliency", "<f4"), ("flags", "u1", 3)])


def cache_records(path):
    data = path.read_bytes()
    header_end = data.index(b"end_header\n") + len(b"end_header\n")
    return np.frombuffer(data[header_end:], dtype=RECORD)


def run(call, mesh, params, **options):
    if call == "detect_file":
        return moraquin.detect_file(SAMPLES / mesh, params=params, **options)
    vertices, faces = read_text_mesh(SAMPLES / mesh)
    return moraquin.detect(vertices, faces, params=params, **options)


@pytest.fixture(scope="module")
def results():
    cache = {}

    def get(call, folder):
        if (call, folder) not in cache:
            _, mesh, params = next(entry for entry in REFERENCE_RUNS if entry[0] == folder)
            cache[call, folder] = run(call, mesh, params)
        return cache[call, folder]

    return get


CASES = [(call, folder) for folder, _, _ in REFERENCE_RUNS for call in ("detect_file", "detect")]


@pytest.mark.parametrize("call, folder", CASES)
def test_csv_is_the_reference_byte_for_byte(results, tmp_path, call, folder):
    result = results(call, folder)
    result.to_csv(tmp_path / "results.csv")
    written = reference_columns((tmp_path / "results.csv").read_bytes(), result.boundary)
    assert written == (EXPECTED / folder / "results.csv").read_bytes()


@pytest.mark.parametrize("call, folder", CASES)
def test_arrays_are_the_reference(results, call, folder):
    result = results(call, folder)
    faces = np.loadtxt(EXPECTED / folder / "faces.txt", dtype=np.int64).reshape(-1, 3) - 1
    np.testing.assert_array_equal(result.faces, faces)
    assert result.faces.dtype == np.int32

    records = cache_records(EXPECTED / folder / "records.vnb")
    assert result.responses.dtype == np.float32 and result.responses.shape == (len(records), 6)
    assert result.responses.tobytes() == records["responses"].tobytes()
    assert result.points.tobytes() == records["point"].tobytes()
    assert result.normals.tobytes() == records["normal"].tobytes()

    # Selection order: saliency descending, ties to the lower index, at most max_salient.
    order = np.flatnonzero(result.salient)
    order = order[np.argsort(-result.saliency[order], kind="stable")]
    np.testing.assert_array_equal(result.salient_indices, order)
    assert result.salient_indices.dtype == np.int64
    assert len(order) <= result.params["max_salient"]


def test_boundary_is_the_reference_zone(results):
    lines = (EXPECTED / "camelhead" / "boundary_inhibited_in_red.off").read_text().splitlines()
    vertex_count = int(lines[1].split()[0])
    colours = np.array([line.split()[3:6] for line in lines[2:2 + vertex_count]], dtype=np.int64)
    zone = (colours == [200, 0, 0]).all(axis=1)
    for call in ("detect_file", "detect"):
        boundary = results(call, "camelhead").boundary
        assert boundary.any()
        np.testing.assert_array_equal(boundary, zone)


def masked(text, mesh_path):
    if mesh_path:
        text = text.replace(mesh_path, "<mesh path>")
    text = re.sub(r"^(finito il  [0-9]+ in ).*(sec)$", r"\1<seconds>\2", text, flags=re.M)
    return re.sub(r"^(Inibition\.\.\.  time elapsed : ).*( sec)$", r"\1<seconds>\2", text, flags=re.M)


@pytest.mark.parametrize("folder, mesh, params", REFERENCE_RUNS)
def test_verbose_console_is_the_reference(capsys, folder, mesh, params):
    moraquin.detect_file(str(SAMPLES / mesh), params=params, verbose=True)
    captured = capsys.readouterr()
    assert masked(captured.out, str(SAMPLES / mesh)) == (EXPECTED / folder / "console.txt").read_text()
    assert captured.err == ""


def test_detect_prints_the_same_lines_after_the_file_line(capsys):
    vertices, faces = read_text_mesh(SAMPLES / "bunny.off")
    moraquin.detect(vertices, faces, verbose=True)
    expected = (EXPECTED / "bunny" / "console.txt").read_text().split("\n", 1)[1]
    assert masked(capsys.readouterr().out, "") == expected
