"""The result of a detection: read-only numpy arrays and the command line's output files."""

import os
import stat
import tempfile

import numpy as np

from . import _moraquin

_ARRAYS = (
    "points",
    "normals",
    "colours",
    "faces",
    "saliency",
    "salient",
    "salient_indices",
    "boundary",
    "responses",
)
_MEASURES = ("bbox_diagonal", "epsilon", "resolution_mean", "resolution_median")


def _read_only(array):
    array = np.array(array, copy=False)
    array.flags.writeable = False
    return array


class Result:
    """The salient vertices of a mesh and every per-vertex value behind them.

    Attributes
    ----------
    points, normals : (n, 3) float32
        Vertex positions and normals, as the MATLAB call's outputs 1 and 2.
    colours : (n, 3) uint8
        Vertex colours, as output 3 (white for isolated vertices, else black).
    faces : (m, 3) int32
        Triangles, 0-based vertex indices in OpenMesh's circulation order.
    saliency : (n,) float32
        The saliency value of every vertex.
    salient : (n,) bool
        Whether the vertex was selected.
    salient_indices : (k,) int64
        The selected vertices in selection order, strongest first.
    boundary : (n,) bool
        Whether the vertex lies in the boundary zone.
    responses : (n, 6) float32
        The per-scale responses after the per-vertex stage, as the cache file stores them.
    params : dict
        The seven parameter values used, by keyword (float32 values as Python floats).
    bbox_diagonal, epsilon, resolution_mean, resolution_median : float
        The mesh measures the detector's distances are relative to.
    """

    __slots__ = _ARRAYS + ("params",) + _MEASURES

    def __init__(self, *, params, **values):
        for name in _ARRAYS:
            object.__setattr__(self, name, _read_only(values.pop(name)))
        for name in _MEASURES:
            object.__setattr__(self, name, float(values.pop(name)))
        object.__setattr__(self, "params", dict(params))
        if values:
            raise TypeError(f"unknown result field {sorted(values)[0]!r}")

    def __setattr__(self, name, value):
        raise AttributeError("a Result is read-only")

    def __repr__(self):
        return (
            f"moraquin.Result(vertices={len(self.points)}, faces={len(self.faces)}, "
            f"salient={len(self.salient_indices)}, boundary_zone={int(np.count_nonzero(self.boundary))}, "
            f"max_saliency={float(self.saliency.max(initial=0.0)):.6g})"
        )

    def __reduce__(self):
        fields = {name: getattr(self, name) for name in _ARRAYS + _MEASURES}
        return (_restore, (fields, self.params))

    def to_csv(self, path):
        """Writes the command line's ``--csv`` file: one row per vertex,
        ``vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary``, floats as ``%.9g``.

        The file appears whole or not at all. Raises OSError naming the file when it cannot
        be written.
        """
        _write_whole(path, lambda target: _moraquin.write_results_csv(
            target, self.points, self.normals, self.colours, self.saliency, self.salient, self.boundary))

    def to_ply(self, path):
        """Writes the command line's ``--ply`` file: binary little-endian PLY with the saliency as
        vertex ``quality``, the flags as ``salient`` and ``boundary`` and colours showing the saliency.

        The file appears whole or not at all. Raises OSError naming the file when it cannot
        be written.
        """
        # OpenMesh chooses its writer by the file's extension.
        _write_whole(path, lambda target: _moraquin.write_saliency_ply(
            target, self.points, self.normals, self.faces, self.saliency, self.salient, self.boundary),
            suffix=".ply")

    def save_html(self, path, name="mesh"):
        """Writes the command line's ``--html`` page: one self-contained HTML file that opens from
        disk in a browser, the mesh coloured by saliency and the salient vertices numbered in
        selection order. `name` is the mesh name the page shows.

        Raises OSError naming the file when it cannot be written, or when this build has no
        viewer page (npm was missing when it was built).
        """
        self._write_viewer(_moraquin.write_viewer_page if _moraquin.viewer_available() else None, path, name)

    def to_json(self, path, name="mesh"):
        """Writes the command line's ``--json`` summary: counts, measures, the seven parameters,
        the boundary zone and the salient vertices in selection order with index, saliency,
        position and normal, every float as its exact ``%.9g`` text.

        Raises OSError naming the file when it cannot be written.
        """
        self._write_viewer(getattr(_moraquin, "write_summary_json", None), path, name)

    def _write_viewer(self, write, path, name):
        if write is None:
            raise OSError(f"cannot write {os.fspath(path)!r}: this moraquin was built without the viewer")
        # Under the detector's names, as the command line's files show them; the float settings as the
        # shortest decimals that give them back (0.003, not 0.0030000000260...).
        from ._parameters import DETECTOR_NAMES, KEYWORDS

        parameters = [(name, float(str(np.float32(self.params[keyword]))) if isinstance(self.params[keyword], float)
                       else float(self.params[keyword])) for name, keyword in zip(DETECTOR_NAMES, KEYWORDS)]
        write(os.fspath(path), str(name), self.points, self.normals, self.faces, self.saliency, self.responses,
              self.boundary, self.salient_indices.astype(np.int32), parameters, self.bbox_diagonal, self.epsilon,
              self.resolution_mean, self.resolution_median)


def _restore(fields, params):
    return Result(params=params, **fields)


def _umask():
    """The process's file mode mask, read without changing it (os.umask would, for every thread)."""
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except OSError:
        pass
    return 0o022


def _write_whole(path, write, suffix=""):
    """Runs write(target) on a new file beside `path`, then puts it in place of `path`. A path
    that names something other than a regular file (a device, a pipe) is written directly."""
    path = os.fspath(path)
    if os.path.isdir(path):
        raise IsADirectoryError(21, "cannot write a file over a directory", path)
    if os.path.exists(path) and not stat.S_ISREG(os.stat(path).st_mode):
        write(path)
        return
    directory = os.path.dirname(os.path.abspath(path))
    try:
        descriptor, target = tempfile.mkstemp(prefix=".moraquin-", suffix=suffix, dir=directory)
    except OSError as error:
        raise type(error)(error.errno, error.strerror, path) from None
    os.close(descriptor)
    try:
        write(target)
        os.chmod(target, 0o666 & ~_umask())
        os.replace(target, path)
    except OSError as error:
        os.unlink(target)
        raise OSError(str(error).replace(target, path)) from None
    except BaseException:
        os.unlink(target)
        raise
