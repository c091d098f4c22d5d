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
