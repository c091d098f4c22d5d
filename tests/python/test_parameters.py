"""The keywords, the MATLAB parameter vector forms and the defaults that help shows."""

import inspect
import pydoc

import numpy as np
import pytest

import moraquin
from conftest import SAMPLES

BUNNY = SAMPLES / "bunny.off"

# A vector form and the keywords that mean the same; 1 and 4 values switch the boundary factor to 7.
VECTOR_FORMS = [
    ([20], dict(max_salient=20, boundary_radius_factor=7)),
    ([0.004, 0.6, 0.04, 30], dict(epsilon_factor=0.004, inhibition_ratio=0.6, inhibition_radius_factor=0.04,
                                  max_salient=30, boundary_radius_factor=7)),
    ([0.004, 0.6, 0.04, 30, 0.3, 0.05, 4], dict(epsilon_factor=0.004, inhibition_ratio=0.6,
                                                inhibition_radius_factor=0.04, max_salient=30,
                                                suppression_ratio=0.3, suppression_radius_factor=0.05,
                                                boundary_radius_factor=4)),
]


def same_result(a, b):
    assert a.params == b.params
    for name in ("saliency", "salient_indices", "boundary", "responses"):
        assert getattr(a, name).tobytes() == getattr(b, name).tobytes(), name


@pytest.mark.parametrize("vector, keywords", VECTOR_FORMS, ids=["1 value", "4 values", "7 values"])
def test_vector_form_equals_its_keywords(vector, keywords):
    same_result(moraquin.detect_file(BUNNY, params=vector), moraquin.detect_file(BUNNY, **keywords))


def test_defaults_are_the_call_without_a_vector():
    result = moraquin.detect_file(BUNNY)
    expected = dict(epsilon_factor=0.003, inhibition_ratio=0.75, inhibition_radius_factor=0.05, max_salient=50,
                    suppression_ratio=0.2, suppression_radius_factor=0.07, boundary_radius_factor=2)
    assert result.params == {name: float(np.float32(value)) if isinstance(value, float) else value
                             for name, value in expected.items()}
    # What a result reports runs the same detection again.
    same_result(moraquin.detect_file(BUNNY, **result.params), result)


def test_keywords_given_by_name_override_the_vector():
    result = moraquin.detect_file(BUNNY, params=[20], max_salient=5, boundary_radius_factor=2)
    assert result.params["max_salient"] == 5 and result.params["boundary_radius_factor"] == 2
    assert len(result.salient_indices) == 5
    # A vector value is truncated toward zero, as in MATLAB; the vector may be a MATLAB row.
    assert moraquin.Settings(params=[[30.9]]).values[3] == 30.9
    assert moraquin.detect_file(BUNNY, params=np.array([[3.9]])).params["max_salient"] == 3


def test_threads_do_not_change_the_result():
    same_result(moraquin.detect_file(BUNNY, threads=1), moraquin.detect_file(BUNNY, threads=3))


@pytest.mark.parametrize("function", [moraquin.detect, moraquin.detect_file])
def test_help_shows_every_parameter_with_its_default(function):
    signature = inspect.signature(function)
    shown = {"epsilon_factor": "0.003", "inhibition_ratio": "0.75", "inhibition_radius_factor": "0.05",
             "max_salient": "50", "suppression_ratio": "0.2", "suppression_radius_factor": "0.07",
             "boundary_radius_factor": "2", "threads": "0", "progress": "None", "verbose": "False",
             "cache_dir": "None", "params": "None"}
    for name, default in shown.items():
        assert repr(signature.parameters[name].default) == default, name
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    for name, default in shown.items():
        assert f"{name}={default}" in text
    assert "default 0.003" in text and "boundary zone radius" in text.lower()


def test_numpy_inputs_as_numpy_users_give_them(tmp_path):
    from conftest import SAMPLES, read_text_mesh
    vertices, faces = read_text_mesh(SAMPLES / "bunny.off")
    # Whole-number coordinates are coordinates: converted as float64 ones are.
    grid = np.array([[x, y, (x * y) % 3] for y in range(6) for x in range(6)], dtype=np.int64)
    cells = np.array([[6 * y + x, 6 * y + x + 1, 6 * y + x + 7] for y in range(5) for x in range(5)] +
                     [[6 * y + x, 6 * y + x + 7, 6 * y + x + 6] for y in range(5) for x in range(5)])
    assert np.array_equal(moraquin.detect(grid, cells).saliency, moraquin.detect(grid.astype(float), cells).saliency)
    # A scalar is the 1-value form of the parameter vector.
    assert len(moraquin.detect(vertices, faces, params=20).salient_indices) == 20
    # A file's result keeps its name for the page and the summary; colors is colours.
    result = moraquin.detect_file(SAMPLES / "bunny.off", max_salient=5)
    assert result.name == "bunny.off"
    assert result.colors is result.colours
    result.to_json(tmp_path / "bunny.json")
    assert '"mesh": "bunny.off"' in (tmp_path / "bunny.json").read_text()
    assert moraquin.detect(vertices, faces, max_salient=5).name == "mesh"


def test_progress_without_a_terminal_is_a_few_plain_lines(capfd):
    from conftest import SAMPLES
    moraquin.detect_file(SAMPLES / "camelhead.off", progress=True)
    lines = capfd.readouterr().err.splitlines()
    assert 2 <= len(lines) <= 10, lines
    assert all("\r" not in line for line in lines)
