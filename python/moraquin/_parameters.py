"""The detection parameters: keywords, the MATLAB parameter vector forms, and their checks."""

import functools
import inspect
import math
import numbers

import numpy as np

from . import _moraquin

# Keyword names in parameter-vector order, beside the detector's own names of the same settings.
KEYWORDS = (
    "epsilon_factor",
    "inhibition_ratio",
    "inhibition_radius_factor",
    "max_salient",
    "suppression_ratio",
    "suppression_radius_factor",
    "boundary_radius_factor",
)
_TABLE = _moraquin.parameter_table()
DETECTOR_NAMES = tuple(row["name"] for row in _TABLE)
assert len(DETECTOR_NAMES) == len(KEYWORDS)

_FLOAT32_MAX = float(np.finfo(np.float32).max)
_COUNT_POSITION = KEYWORDS.index("max_salient")
_BOUNDARY_POSITION = KEYWORDS.index("boundary_radius_factor")
_WHOLE = {keyword for keyword, row in zip(KEYWORDS, _TABLE) if row["whole_number"]}


class _Default(float):
    """A default value that shows as its number in signatures and help, and that a call can
    tell from the same number given on purpose (which overrides a parameter vector)."""

    def __repr__(self):
        value = float(self)
        return repr(int(value)) if value.is_integer() else repr(value)


DEFAULTS = {keyword: _Default(row["without_vector"]) for keyword, row in zip(KEYWORDS, _TABLE)}
MEANINGS = {keyword: row["meaning"] for keyword, row in zip(KEYWORDS, _TABLE)}


def _fits_count(value):
    # The detector reads the count through a float32, then truncates it toward zero.
    single = float(np.float32(value))
    return -2147483904.0 < single < 2147483648.0


def _check_value(label, position, value):
    """Checks one value as the parameter vector does; raises ValueError naming `label`."""
    if not math.isfinite(value) or abs(value) > _FLOAT32_MAX:
        raise ValueError(f"{label} = {value!r} is not a finite number in the float32 range")
    if position == _COUNT_POSITION and not _fits_count(value):
        raise ValueError(f"{label} = {value!r} is outside the int32 range")
    if position == _BOUNDARY_POSITION and not -2147483649.0 < value < 2147483648.0:
        raise ValueError(f"{label} = {value!r} is outside the int32 range")


def _keyword_value(keyword, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{keyword} must be a real number, not {type(value).__name__}")
    number = float(value)
    _check_value(keyword, KEYWORDS.index(keyword), number)
    if keyword in _WHOLE and not number.is_integer():
        raise ValueError(f"{keyword} = {value!r} is not a whole number")
    return number


def _vector_values(params):
    """The values of a parameter vector of 1, 4 or 7 numbers (a row vector in MATLAB's shape too)."""
    try:
        vector = np.asarray(params, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"params must be a sequence of 1, 4 or 7 numbers, not {params!r}") from None
    if vector.ndim == 0:
        # A single number is the 1-value form, as MATLAB reads a scalar.
        vector = vector.reshape(1)
    if vector.ndim == 2 and vector.shape[0] == 1:
        vector = vector[0]
    if vector.ndim != 1 or vector.size not in (1, 4, 7):
        raise ValueError(f"params takes 1, 4 or 7 values, got shape {vector.shape}")
    return [float(value) for value in vector]


def _thread_count(threads):
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be an integer, not {type(threads).__name__}")
    if not 0 <= threads <= 65536:
        raise ValueError(f"threads = {threads} is not a thread count (0 for every core, up to 65536)")
    return int(threads)


class Settings:
    """The seven detection parameters and the worker thread count, resolved and checked.

    Without ``params`` every parameter starts from the detector's defaults for a call without a
    parameter vector (a boundary radius factor of 2). ``params`` takes the MATLAB parameter vector
    forms: 1 value sets ``max_salient``; 4 set ``epsilon_factor``, ``inhibition_ratio``,
    ``inhibition_radius_factor`` and ``max_salient``; 7 add ``suppression_ratio``,
    ``suppression_radius_factor`` and ``boundary_radius_factor``. As in MATLAB, a vector of 1 or 4
    values leaves the boundary radius factor at 7. Keywords given by name override the vector.

    Raises
    ------
    TypeError
        A value that is not a number, or an unknown keyword.
    ValueError
        A value that is not finite or out of range, naming the parameter.
    """

    __slots__ = ("values", "threads")

    def __init__(self, *, params=None, threads=0, **keywords):
        unknown = sorted(set(keywords) - set(KEYWORDS))
        if unknown:
            raise TypeError(f"unknown parameter {unknown[0]!r}; the parameters are {', '.join(KEYWORDS)}")
        if params is None:
            values = [float(DEFAULTS[keyword]) for keyword in KEYWORDS]
        else:
            values = [row["record_default"] for row in _TABLE]
            given = _vector_values(params)
            for index, value in enumerate(given):
                position = _COUNT_POSITION if len(given) == 1 else index
                _check_value(f"params[{index}] ({KEYWORDS[position]})", position, value)
                values[position] = value
        for keyword, value in keywords.items():
            if params is not None and isinstance(value, _Default):
                continue
            values[KEYWORDS.index(keyword)] = _keyword_value(keyword, value)
        # Values the detector could run with but that cannot mean anything (a negative radius, an
        # inhibition ratio nothing can pass), refused as the command line refuses them.
        problem = _moraquin.meaningless_parameter([float(value) for value in values])
        if problem:
            for name, keyword in zip(DETECTOR_NAMES, KEYWORDS):
                if problem.startswith(name + " "):
                    problem = keyword + problem[len(name):]
            raise ValueError(problem)
        self.values = tuple(values)
        self.threads = _thread_count(threads)

    def __repr__(self):
        shown = ", ".join(f"{keyword}={value:g}" for keyword, value in zip(KEYWORDS, self.values))
        return f"moraquin.Settings({shown}, threads={self.threads})"

    def __eq__(self, other):
        return isinstance(other, Settings) and (self.values, self.threads) == (other.values, other.threads)

    def __hash__(self):
        return hash((self.values, self.threads))

    def __getstate__(self):
        return (self.values, self.threads)

    def __setstate__(self, state):
        self.values, self.threads = state


def parameter_doc():
    """The numpydoc lines of the seven keywords, from the detector's table."""
    lines = []
    for keyword in KEYWORDS:
        kind = "int" if keyword in _WHOLE else "float"
        lines.append(f"{keyword} : {kind}, default {DEFAULTS[keyword]!r}")
        lines.append(f"    {MEANINGS[keyword][0].upper()}{MEANINGS[keyword][1:]}.")
    return "\n".join(lines)


def takes_parameters(function):
    """Gives `function(..., params=None, threads=..., **parameters)` the seven parameter keywords,
    with their defaults, in its signature (so that help() shows each), after its positional
    parameters; a keyword that is not one of them is a TypeError, as Settings reports it."""
    signature = inspect.signature(function)
    kept = [parameter for parameter in signature.parameters.values()
            if parameter.kind is not inspect.Parameter.VAR_KEYWORD]
    positional = [parameter for parameter in kept if parameter.kind is not inspect.Parameter.KEYWORD_ONLY]
    keywords = [inspect.Parameter(keyword, inspect.Parameter.KEYWORD_ONLY, default=DEFAULTS[keyword])
                for keyword in KEYWORDS]
    others = [parameter for parameter in kept if parameter.kind is inspect.Parameter.KEYWORD_ONLY]

    @functools.wraps(function)
    def with_parameters(*arguments, **given):
        unknown = sorted(set(given) - set(KEYWORDS) - {parameter.name for parameter in kept})
        if unknown:
            raise TypeError(f"unknown parameter {unknown[0]!r}; the parameters are {', '.join(KEYWORDS)}")
        return function(*arguments, **given)

    with_parameters.__signature__ = signature.replace(parameters=positional + keywords + others)
    return with_parameters


def settings_of(params, threads, parameters):
    """The Settings of a call's `params`, `threads` and parameter keywords."""
    return Settings(params=params, threads=threads, **parameters)
