"""The one-call detections: a mesh file or arrays in, a Result out."""

import os
import sys

from ._mesh import Mesh
from ._parameters import parameter_doc, settings_of, takes_parameters

_STAGE_NAMES = {"vertex_records": "vertex records", "inhibition": "inhibition"}


def progress_reporter(progress):
    """The callback for `progress`: None, a callable progress(stage, done, total), or True for
    a bar on standard error (tqdm's when it is installed)."""
    if progress is None or progress is False:
        return None
    if progress is True:
        return _ProgressBar()
    if not callable(progress):
        raise TypeError(f"progress must be None, True or a callable, not {type(progress).__name__}")
    return progress


class _ProgressBar:
    """One bar per stage on standard error."""

    def __init__(self):
        self._stage = None
        self._bar = None
        self._quarter = 0
        try:
            import tqdm
        except ImportError:
            tqdm = None
        self._tqdm = tqdm

    def __call__(self, stage, done, total):
        if stage != self._stage:
            self.close()
            self._stage = stage
            self._quarter = 0
            if self._tqdm is not None:
                self._bar = self._tqdm.tqdm(total=total, desc=_STAGE_NAMES.get(stage, stage), unit="vertex")
        name = _STAGE_NAMES.get(stage, stage)
        if self._bar is not None:
            self._bar.update(done - self._bar.n)
        elif sys.stderr.isatty():
            sys.stderr.write(f"\r{name}: {done}/{total}")
            if done == total:
                sys.stderr.write("\n")
            sys.stderr.flush()
        else:
            # Without a terminal (a log file, a notebook) a few plain lines: each quarter once.
            quarter = 4 * done // max(total, 1)
            if quarter > self._quarter:
                self._quarter = quarter
                sys.stderr.write(f"{name}: {done}/{total} vertices\n")
                sys.stderr.flush()
        if done == total:
            self.close()

    def close(self):
        if self._bar is not None:
            self._bar.close()
            self._bar = None


def _check_cache_dir(cache_dir):
    cache_dir = os.fspath(cache_dir)
    if not os.path.isdir(cache_dir):
        if os.path.exists(cache_dir):
            raise NotADirectoryError(20, "the cache directory is not a directory", cache_dir)
        raise FileNotFoundError(2, "the cache directory does not exist", cache_dir)
    if not os.access(cache_dir, os.W_OK | os.X_OK):
        raise PermissionError(13, "the cache directory is not writable", cache_dir)
    return cache_dir


def run_detection(mesh, settings, progress=None, verbose=False, cache_dir=None):
    """The whole detection on a loaded mesh in this process, as the command line runs it."""
    progress = progress_reporter(progress)
    if cache_dir is not None:
        cache_dir = _check_cache_dir(cache_dir)
    detection = mesh.start(settings, verbose)
    if cache_dir is None or not detection.read_cache(cache_dir, will_write=True):
        detection.compute_records(progress)
        if cache_dir is not None:
            detection.write_cache(cache_dir)
    detection.select()
    detection.inhibit(progress)
    return detection.finish()


@takes_parameters
def detect_file(path, *, params=None, threads=0, progress=None, verbose=False, cache_dir=None, weld=False,
                **parameters):
    settings = settings_of(params, threads, parameters)
    progress = progress_reporter(progress)
    mesh = Mesh.from_file(path, verbose, weld=weld, threads=settings.threads)
    return run_detection(mesh, settings, progress, verbose, cache_dir)


@takes_parameters
def detect(vertices, faces, *, params=None, threads=0, progress=None, verbose=False, cache_dir=None, weld=False,
           **parameters):
    settings = settings_of(params, threads, parameters)
    progress = progress_reporter(progress)
    mesh = Mesh.from_arrays(vertices, faces, verbose, weld=weld, threads=settings.threads)
    return run_detection(mesh, settings, progress, verbose, cache_dir)


_COMMON_DOC = """
Parameters
----------
{source}
{parameters}
params : sequence of 1, 4 or 7 numbers, optional
    The MATLAB call's parameter vector: 1 value sets ``max_salient``; 4 set ``epsilon_factor``,
    ``inhibition_ratio``, ``inhibition_radius_factor`` and ``max_salient``; 7 add
    ``suppression_ratio``, ``suppression_radius_factor`` and ``boundary_radius_factor``. As in
    MATLAB, with 1 or 4 values the boundary radius factor is 7, not 2. Keywords given by name
    override it.
threads : int, default 0
    Worker threads of the two heavy stages; 0 means every core. Results do not depend on it.
progress : callable or True, optional
    ``progress(stage, done, total)``, called on the calling thread every few hundred vertices
    and at the end of each heavy stage (``stage`` is ``"vertex_records"`` or ``"inhibition"``);
    what it raises stops the detection and is raised here. True shows a bar on standard error.
verbose : bool, default False
    Print the detector's console lines (those of the command line) on ``sys.stdout``.
cache_dir : path, optional
    Read the neighbourhood cache file from this directory when it is there and its key file
    fits the mesh and the settings, else compute the records and write the cache and its key
    there, as the command line's ``-o DIR --write-cache``. A cache that is refused, or read
    without a key, earns a :class:`MoraquinWarning` saying why. {cache_name}
weld : bool, default False
    Merge the vertices at the same position (bitwise) before the detection, as the command
    line's ``--weld``: for meshes made of patches, whose seams are boundaries otherwise. Faces
    left with a repeated corner are dropped; the result is the welded mesh's (its vertex count
    and numbering), and a warning says how many vertices were merged.

Returns
-------
Result

Raises
------
{raises}
ValueError
    A parameter that is not finite or out of range, naming it.
TypeError
    An unknown keyword, or a parameter that is not a number.
KeyboardInterrupt
    Ctrl-C stops a run within about a second; the interpreter stays usable.

Notes
-----
The detection runs with the GIL released. Results equal the command line's bit for bit.
"""

detect_file.__doc__ = """Detects the salient vertices of a mesh file, read with OpenMesh as the command line reads it.
""" + _COMMON_DOC.format(
    source="path : str or path-like\n    Mesh file, any format OpenMesh reads (OFF, OBJ, PLY, STL, OM).",
    parameters=parameter_doc(),
    cache_name="The file is ``<file name>_partial_results_0.vnb``.",
    raises="OSError\n    The file is missing or unreadable, naming it and the reason.")

detect.__doc__ = """Detects the salient vertices of a mesh given as arrays.

>>> result = moraquin.detect(vertices, faces, max_salient=20)
""" + _COMMON_DOC.format(
    source=("vertices : (n, 3) array of floats\n    Vertex positions, converted to float32 as the file readers do.\n"
            "faces : (m, 3) array of integers\n    Triangles as 0-based vertex indices. The mesh is built in the "
            "given order,\n    so a mesh written to OFF and read back gives the same result through either call."),
    parameters=parameter_doc(),
    cache_name="The file is named after the arrays' content.",
    raises=("TypeError\n    Arrays of the wrong dtype.\nValueError\n    Arrays of the wrong shape, an empty mesh, "
            "a coordinate that is not finite, or a face\n    naming a vertex that does not exist."))
