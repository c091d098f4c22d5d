"""The result of a detection: read-only numpy arrays and the command line's output files."""

import errno
import html
import os
import pathlib
import tempfile
import webbrowser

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


class MoraquinWarning(UserWarning):
    """What a detection has to say besides its results: what the mesh reader said about the
    file, what became of the neighbourhood cache, what the boundary zone took from the strongest
    candidates. Each is also kept in ``Result.notes``."""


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
        Vertex colours, as output 3 (white for isolated vertices, else black); also ``colors``.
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
    name : str
        The mesh file's name (``"mesh"`` for arrays): what the page and the summary show.
    colors : (n, 3) uint8
        ``colours`` under the spelling numpy-era libraries use.
    notes : tuple of str
        What the run had to say besides its results, each also issued as a :class:`MoraquinWarning`.
    bbox_diagonal, epsilon, resolution_mean, resolution_median : float
        The mesh measures the detector's distances are relative to.
    """

    __slots__ = _ARRAYS + ("params", "notes", "name") + _MEASURES

    def __init__(self, *, params, notes=(), name="mesh", **values):
        for field in _ARRAYS:
            object.__setattr__(self, field, _read_only(values.pop(field)))
        for field in _MEASURES:
            object.__setattr__(self, field, float(values.pop(field)))
        object.__setattr__(self, "params", dict(params))
        object.__setattr__(self, "notes", tuple(notes))
        object.__setattr__(self, "name", str(name))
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
        return (_restore, (fields, self.params, self.notes, self.name))

    @property
    def colors(self):
        """The vertex colours, as ``colours`` (the spelling numpy-era libraries use)."""
        return self.colours

    def to_csv(self, path):
        """Writes the command line's ``--csv`` file: one row per vertex,
        ``vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary``, floats as ``%.9g``.

        The file appears whole or not at all. Raises OSError naming the file when it cannot
        be written.
        """
        _written(path, _moraquin.write_results_csv, *self._tables())

    def to_ply(self, path):
        """Writes the command line's ``--ply`` file: binary little-endian PLY with the saliency as
        vertex ``quality``, the flags as ``salient`` and ``boundary`` and colours showing the saliency.

        The file appears whole or not at all. Raises OSError naming the file when it cannot
        be written.
        """
        _written(path, _moraquin.write_saliency_ply, *self._tables())

    def _tables(self):
        return (self.points, self.normals, self.colours, self.faces, self.saliency,
                self.salient.astype(np.uint8), self.boundary.astype(np.uint8))

    def save_html(self, path, name=None):
        """Writes the command line's ``--html`` page: one self-contained HTML file that opens from
        disk in a browser, the mesh coloured by saliency and the salient vertices numbered in
        selection order. `name` is the mesh name the page shows (the result's ``name`` by default:
        the mesh file's name, "mesh" for arrays).

        Raises OSError naming the file when it cannot be written, or when this build has no
        viewer page (npm was missing when it was built).
        """
        self._write_viewer(_moraquin.write_viewer_page if _moraquin.viewer_available() else None, path, name)

    def show(self, path=None, name=None):
        """Writes the viewer page (as `save_html` does) and opens it in the web browser with
        the `webbrowser` module. Without `path` the page goes to a new temporary file, which is
        left for the browser to read.

        Returns the path of the page. Raises OSError as `save_html` does.
        """
        if path is None:
            descriptor, path = tempfile.mkstemp(prefix="moraquin-", suffix=".html")
            os.close(descriptor)
        self.save_html(path, name)
        webbrowser.open(pathlib.Path(path).resolve().as_uri())
        return os.fspath(path)

    def _repr_html_(self):
        """The viewer page inline in Jupyter: the whole page in an iframe's ``srcdoc``, one
        page per result, as wide as the output and 640 pixels high. None (the plain repr) when
        this build has no viewer page."""
        if not _moraquin.viewer_available():
            return None
        with tempfile.TemporaryDirectory(prefix="moraquin-") as directory:
            page_path = os.path.join(directory, "page.html")
            self.save_html(page_path)
            with open(page_path, encoding="utf-8") as page_file:
                page = page_file.read()
        # The page's scripts run in the frame, away from the notebook's own; "Save picture"
        # needs the download.
        return ('<iframe title="Moraquin viewer" sandbox="allow-scripts allow-downloads" '
                'style="width: 100%; height: 640px; border: 1px solid #2e3038; border-radius: 4px" '
                f'srcdoc="{html.escape(page, quote=True)}"></iframe>')

    def to_json(self, path, name=None):
        """Writes the command line's ``--json`` summary: counts, measures, the seven parameters,
        the boundary zone and the salient vertices in selection order with index, saliency,
        position and normal, every float as its exact ``%.9g`` text.

        Raises OSError naming the file when it cannot be written.
        """
        self._write_viewer(getattr(_moraquin, "write_summary_json", None), path, name)

    def _write_viewer(self, write, path, name):
        name = self.name if name is None else name
        if write is None:
            raise OSError(f"cannot write {os.fspath(path)!r}: this moraquin was built without the viewer")
        from ._parameters import KEYWORDS

        values = [float(self.params[keyword]) for keyword in KEYWORDS]
        _written(path, write, str(name), *self._tables(), self.responses, self.salient_indices.astype(np.int32),
                 values, self.bbox_diagonal, self.epsilon, self.resolution_mean, self.resolution_median)


# The system's words for each error number, to raise the OSError subclass that fits
# (FileNotFoundError, PermissionError...) from the writers' messages.
_ERROR_NUMBERS = {os.strerror(number): number for number in sorted(errno.errorcode, reverse=True)}


def _written(path, write, *arguments):
    """Runs the detector's writer of `path`: whole or not at all; OSError naming the file otherwise."""
    path = os.fspath(path)
    if "\0" in path:
        raise ValueError(f"the file name {path!r} holds a NUL character")
    if os.path.isdir(path):
        raise IsADirectoryError(errno.EISDIR, f"cannot write {path!r}: it is a directory", path)
    try:
        write(path, *arguments)
    except OSError as error:
        message = str(error)
        number = _ERROR_NUMBERS.get(message.rsplit(": ", 1)[-1])
        if number is None:
            raise
        raise OSError(number, message, path) from None


def _restore(fields, params, notes=(), name="mesh"):
    return Result(params=params, notes=notes, name=name, **fields)
