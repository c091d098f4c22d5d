"""Every bad input is a Python exception with a clear message, never a crash, and leaves no file."""

import os

import numpy as np
import pytest

import moraquin
from conftest import SAMPLES

BUNNY = str(SAMPLES / "bunny.off")
TRIANGLE = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]])
FACE = np.array([[0, 1, 2]])


def with_coordinate(value):
    vertices = TRIANGLE.copy()
    vertices[1, 2] = value
    return vertices


def files(directory):
    return sorted(str(path.relative_to(directory)) for path in directory.rglob("*"))


# name, call(directory), exception, words the message must hold
BAD_INPUTS = [
    ("missing file", lambda d: moraquin.detect_file(d / "missing.off"), FileNotFoundError, ["missing.off"]),
    ("directory", lambda d: moraquin.detect_file(d), IsADirectoryError, ["directory"]),
    ("unreadable content", lambda d: moraquin.detect_file(d / "garbage.off"), OSError,
     ["garbage.off", "cannot read mesh"]),
    ("file without a vertex", lambda d: moraquin.detect_file(d / "empty.off"), OSError, ["empty.off"]),
    ("vertices of one dimension", lambda d: moraquin.detect(TRIANGLE.ravel(), FACE), ValueError, ["(n, 3)"]),
    ("vertices of two columns", lambda d: moraquin.detect(TRIANGLE[:, :2], FACE), ValueError, ["(n, 3)"]),
    ("vertices of strings", lambda d: moraquin.detect([["a", "b", "c"]], FACE), TypeError, ["numbers"]),
    ("vertices of booleans", lambda d: moraquin.detect(TRIANGLE > 0, FACE), TypeError, ["numbers"]),
    ("faces of floats", lambda d: moraquin.detect(TRIANGLE, FACE.astype(float)), TypeError, ["integers"]),
    ("faces of four corners", lambda d: moraquin.detect(TRIANGLE, [[0, 1, 2, 0]]), ValueError, ["(m, 3)"]),
    ("face naming a missing vertex", lambda d: moraquin.detect(TRIANGLE, [[0, 1, 2], [0, 2, 3]]), ValueError,
     ["face 1", "vertex 3", "does not exist"]),
    ("negative vertex index", lambda d: moraquin.detect(TRIANGLE, [[0, -1, 2]]), ValueError, ["vertex -1"]),
    ("index past int32", lambda d: moraquin.detect(TRIANGLE, np.array([[0, 1, 2**32]])), ValueError,
     ["does not exist"]),
    ("NaN coordinate", lambda d: moraquin.detect(with_coordinate(np.nan), FACE), ValueError,
     ["vertex 1", "not a finite"]),
    ("infinite coordinate", lambda d: moraquin.detect(with_coordinate(np.inf), FACE), ValueError, ["vertex 1"]),
    ("coordinate beyond float32", lambda d: moraquin.detect(with_coordinate(1e39), FACE), ValueError, ["vertex 1"]),
    ("empty mesh", lambda d: moraquin.detect(np.zeros((0, 3)), np.zeros((0, 3), int)), ValueError, ["empty"]),
    ("NaN parameter", lambda d: moraquin.detect_file(BUNNY, epsilon_factor=float("nan")), ValueError,
     ["epsilon_factor"]),
    ("infinite parameter", lambda d: moraquin.detect_file(BUNNY, suppression_ratio=float("inf")), ValueError,
     ["suppression_ratio"]),
    ("parameter beyond float32", lambda d: moraquin.detect_file(BUNNY, inhibition_ratio=1e39), ValueError,
     ["inhibition_ratio"]),
    ("count beyond int32", lambda d: moraquin.detect_file(BUNNY, max_salient=2**40), ValueError, ["max_salient"]),
    ("fractional count", lambda d: moraquin.detect_file(BUNNY, max_salient=2.5), ValueError, ["max_salient"]),
    ("boundary factor beyond int32", lambda d: moraquin.detect_file(BUNNY, boundary_radius_factor=2**31),
     ValueError, ["boundary_radius_factor"]),
    # Values the detector could take but that cannot mean anything, refused as the command line does.
    ("negative epsilon factor", lambda d: moraquin.detect_file(BUNNY, epsilon_factor=-0.003), ValueError,
     ["epsilon_factor", "not positive"]),
    ("inhibition ratio above 1", lambda d: moraquin.detect_file(BUNNY, inhibition_ratio=1.5), ValueError,
     ["inhibition_ratio", "1 or more"]),
    ("negative suppression radius", lambda d: moraquin.detect_file(BUNNY, suppression_radius_factor=-0.07),
     ValueError, ["suppression_radius_factor", "negative"]),
    ("negative boundary factor in a vector", lambda d: moraquin.detect_file(BUNNY, params=[0.003, 0.75, 0.05, 50,
                                                                                            0.2, 0.07, -1]),
     ValueError, ["boundary_radius_factor", "negative"]),
    ("parameter of text", lambda d: moraquin.detect_file(BUNNY, inhibition_ratio="0.5"), TypeError,
     ["inhibition_ratio"]),
    ("vector of two values", lambda d: moraquin.detect_file(BUNNY, params=[1, 2]), ValueError, ["1, 4 or 7"]),
    ("vector with NaN", lambda d: moraquin.detect_file(BUNNY, params=[0.004, float("nan"), 0.04, 30]), ValueError,
     ["params[1]", "inhibition_ratio"]),
    ("vector of text", lambda d: moraquin.detect_file(BUNNY, params=["a"]), TypeError, ["params"]),
    ("unknown keyword", lambda d: moraquin.detect_file(BUNNY, max_salients=3), TypeError, ["max_salients"]),
    ("negative thread count", lambda d: moraquin.detect_file(BUNNY, threads=-1), ValueError, ["threads"]),
    ("progress not callable", lambda d: moraquin.detect_file(BUNNY, progress=3), TypeError, ["progress"]),
    ("missing cache directory", lambda d: moraquin.detect_file(BUNNY, cache_dir=d / "none"), FileNotFoundError,
     ["none"]),
    ("cache directory that is a file", lambda d: moraquin.detect_file(BUNNY, cache_dir=d / "garbage.off"),
     NotADirectoryError, ["garbage.off"]),
]


@pytest.mark.parametrize("name, call, exception, words", BAD_INPUTS, ids=[case[0] for case in BAD_INPUTS])
def test_bad_input_raises_a_clear_error_and_writes_nothing(tmp_path, monkeypatch, name, call, exception, words):
    (tmp_path / "garbage.off").write_bytes(b"OFF\n3 1 0\nthis is not a number\n")
    (tmp_path / "empty.off").write_text("OFF\n0 0 0\n")
    monkeypatch.chdir(tmp_path)
    before = files(tmp_path)
    with pytest.raises(exception) as raised:
        call(tmp_path)
    for word in words:
        assert word in str(raised.value)
    assert files(tmp_path) == before


# name, path(directory), exception
BAD_OUTPUTS = [
    ("missing directory", lambda d: d / "none" / "out", FileNotFoundError),
    ("a directory", lambda d: d, IsADirectoryError),
]


@pytest.mark.parametrize("writer", ["to_csv", "to_ply"])
@pytest.mark.parametrize("name, path, exception", BAD_OUTPUTS, ids=[case[0] for case in BAD_OUTPUTS])
def test_unwritable_output_raises_and_leaves_nothing(tmp_path, writer, name, path, exception):
    result = moraquin.detect(TRIANGLE, FACE)
    before = files(tmp_path)
    with pytest.raises(exception) as raised:
        getattr(result, writer)(path(tmp_path))
    assert str(path(tmp_path)) in str(raised.value)
    assert files(tmp_path) == before


def test_read_only_directory_keeps_the_old_file(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root writes into read-only directories")
    result = moraquin.detect(TRIANGLE, FACE)
    (tmp_path / "out.csv").write_text("old")
    tmp_path.chmod(0o500)
    try:
        with pytest.raises(PermissionError):
            result.to_csv(tmp_path / "out.csv")
    finally:
        tmp_path.chmod(0o700)
    assert (tmp_path / "out.csv").read_text() == "old"


def test_saliency_that_is_not_a_number_gets_a_colour_in_the_ply(tmp_path):
    result = moraquin.detect_file(SAMPLES / "bunny.off")
    fields = {name: np.array(getattr(result, name)) for name in
              ("points", "normals", "colours", "faces", "saliency", "salient", "salient_indices", "boundary",
               "responses", "bbox_diagonal", "epsilon", "resolution_mean", "resolution_median")}
    fields["saliency"][:3] = [np.nan, np.inf, -np.inf]
    odd = moraquin.Result(params=result.params, **fields)
    odd.to_ply(tmp_path / "odd.ply")
    odd.to_csv(tmp_path / "odd.csv")
    assert (tmp_path / "odd.ply").stat().st_size > 0


def test_a_file_name_with_a_nul_is_refused_not_cut_short(tmp_path):
    result = moraquin.detect(TRIANGLE, FACE)
    with pytest.raises(ValueError, match="NUL"):
        result.to_csv(str(tmp_path / "out.csv") + "\0.txt")
    assert not (tmp_path / "out.csv").exists()
