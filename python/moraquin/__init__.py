"""Moraquin: the salient vertices of triangle meshes, numpy arrays in and out.

>>> import moraquin
>>> result = moraquin.detect_file("samples/bunny.off", max_salient=20)
>>> result.salient_indices[:5]          # the strongest salient vertices first
>>> result.to_csv("bunny.csv")          # the command line's --csv, byte for byte

:func:`detect_file` and :func:`detect` run a whole detection; :class:`Mesh` and
:class:`Detection` hold its steps over vertex ranges, for runs spread over processes
(:mod:`moraquin.distributed` runs them on a Dask cluster).
"""

from ._detect import detect, detect_file
from ._mesh import Detection, InhibitionInput, InhibitionRows, Mesh, VertexRecords
from ._parameters import Settings
from ._result import MoraquinWarning, Result

__version__ = "1.0.0"

__all__ = [
    "Detection",
    "InhibitionInput",
    "InhibitionRows",
    "Mesh",
    "MoraquinWarning",
    "Result",
    "Settings",
    "VertexRecords",
    "detect",
    "detect_file",
]
