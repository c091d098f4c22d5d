"""A loaded mesh and the detector's steps over vertex ranges, with their results as arrays."""

import dataclasses
import hashlib
import os
import stat
import sys
import warnings

import numpy as np

from . import _moraquin
from ._parameters import DETECTOR_NAMES, KEYWORDS, Settings, _thread_count
from ._result import MoraquinWarning, Result


def _console(verbose):
    """Where the detector's console lines go: Python's standard output, or nowhere."""
    if not verbose:
        return None
    return lambda text: sys.stdout.write(text)


def _check_mesh_file(path):
    """Raises the OSError that fits when `path` is not a regular file this process can read."""
    info = os.stat(path)
    if stat.S_ISDIR(info.st_mode):
        raise IsADirectoryError(21, "cannot read a mesh from a directory", path)
    if not stat.S_ISREG(info.st_mode):
        raise OSError(22, "cannot read mesh: not a regular file", path)
    with open(path, "rb"):
        pass


def _vertex_array(vertices):
    array = np.asarray(vertices)
    # Whole-number coordinates are coordinates too, converted as floats are.
    if array.dtype.kind in "iu":
        array = array.astype(np.float64)
    if array.dtype.kind != "f":
        raise TypeError(f"vertices must be an array of numbers, not of {array.dtype}")
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"vertices must have shape (n, 3), not {array.shape}")
    if array.shape[0] == 0:
        raise ValueError("the mesh is empty: vertices has no row")
    # Converted as the file readers convert: to the nearest float32.
    with np.errstate(over="ignore"):
        single = np.ascontiguousarray(array, dtype=np.float32)
    finite = np.isfinite(single).all(axis=1)
    if not finite.all():
        row = int(np.flatnonzero(~finite)[0])
        raise ValueError(f"vertex {row} has a coordinate that is not a finite float32: {array[row].tolist()}")
    return single


def _face_array(faces, vertex_count):
    array = np.asarray(faces)
    if array.size == 0 and array.dtype.kind == "f":
        array = array.astype(np.int64)
    if array.dtype.kind not in "iu":
        raise TypeError(f"faces must be an array of integers, not of {array.dtype}")
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"faces must have shape (m, 3), not {array.shape}")
    if array.size:
        outside = (array < 0) | (array >= vertex_count)
        if outside.any():
            face, corner = (int(i) for i in np.argwhere(outside)[0])
            raise ValueError(
                f"face {face} names vertex {int(array[face, corner])}, which does not exist "
                f"(the mesh has {vertex_count} vertices)")
    return np.ascontiguousarray(array, dtype=np.int32)


def _settings(settings):
    if settings is None:
        return Settings()
    if not isinstance(settings, Settings):
        raise TypeError(f"settings must be a moraquin.Settings, not {type(settings).__name__}")
    return settings


def _read_only(array):
    array.flags.writeable = False
    return array


@dataclasses.dataclass(frozen=True)
class VertexRecords:
    """The per-vertex stage's records of vertices [begin, end), as arrays that pickle.

    ``console`` holds the stage's lines for these vertices, in vertex order.
    """

    begin: int
    end: int
    points: np.ndarray
    normals: np.ndarray
    colours: np.ndarray
    responses: np.ndarray
    single_point: np.ndarray
    console: str = ""

    @staticmethod
    def join(blocks):
        """The blocks of consecutive ranges as one, in vertex order; ValueError on a gap or an overlap."""
        blocks = sorted(blocks, key=lambda block: block.begin)
        if not blocks:
            raise ValueError("no record block to join")
        for before, after in zip(blocks, blocks[1:]):
            if before.end != after.begin:
                raise ValueError(f"record blocks [{before.begin}, {before.end}) and "
                                 f"[{after.begin}, {after.end}) do not meet")
        fields = {name: np.concatenate([getattr(block, name) for block in blocks])
                  for name in ("points", "normals", "colours", "responses", "single_point")}
        return VertexRecords(blocks[0].begin, blocks[-1].end, console="".join(b.console for b in blocks), **fields)


@dataclasses.dataclass(frozen=True)
class InhibitionInput:
    """What the inhibition votes read: every vertex's responses after the weighting, whether it
    counts in the regions it lies in (processed) and whether it votes (active)."""

    responses: np.ndarray
    processed: np.ndarray
    active: np.ndarray


@dataclasses.dataclass(frozen=True)
class InhibitionRows:
    """The outcome of the votes of vertices [begin, end): their responses after the stage and
    the kept bits, one row per vertex."""

    begin: int
    end: int
    responses: np.ndarray
    kept: np.ndarray


class Mesh:
    """A mesh loaded as the detector reads it, read-only, with the detector's steps over vertex
    ranges. Several detections and stage calls may use one Mesh at once.

    Make one with :meth:`from_file` or :meth:`from_arrays`. A whole detection is
    ``mesh.start(settings)`` followed by the steps of :class:`Detection`; the two heavy steps,
    :meth:`vertex_records` and :meth:`inhibit`, run over any split of the vertices into ranges,
    in any process holding the same mesh, and their joined results are bit for bit one run's.
    """

    def __init__(self, native, name, source):
        self._native = native
        self.name = name
        self.source = source
        self._faces = None

    @classmethod
    def from_file(cls, path, verbose=False, weld=False, threads=1):
        """Reads a mesh file with OpenMesh as the command line does (OFF, OBJ, PLY, STL, OM).

        With ``weld=True`` the vertices at the same position (bitwise) are merged first, as the
        command line's ``--weld`` does: the mesh, and every result on it, is then the welded one.
        ``threads`` workers (0 for every core) compute the normals and the detector's view of the
        mesh, which are the same for any count. Raises OSError naming the file and the reason when
        it cannot be read.
        """
        path = os.fspath(path)
        _check_mesh_file(path)
        native = _moraquin.read_mesh(path, weld, _thread_count(threads))
        return cls(native, os.path.basename(path), path)

    @classmethod
    def from_arrays(cls, vertices, faces, verbose=False, weld=False, threads=1):
        """Builds the mesh from an (n, 3) float array of positions (converted to float32) and an
        (m, 3) integer array of 0-based vertex indices, in the given order, as OpenMesh's readers
        build one from a file: a face with a repeated vertex is left out, a face that would make
        the mesh non-manifold gets vertices of its own. With ``weld=True`` the vertices at the same
        position are merged first (see :meth:`from_file`, as ``threads``).

        Raises TypeError for arrays of the wrong dtype and ValueError for the wrong shape, an
        empty mesh, a coordinate that is not finite or a face naming a vertex that does not exist.
        """
        vertices = _vertex_array(vertices)
        faces = _face_array(faces, len(vertices))
        digest = hashlib.sha1(vertices.tobytes())
        digest.update(faces.tobytes())
        native = _moraquin.build_mesh(vertices, faces, weld, _thread_count(threads))
        # The cache file is found by name alone: the name of arrays is their content.
        return cls(native, "arrays-" + digest.hexdigest()[:16], None)

    @property
    def vertex_count(self):
        return self._native.vertex_count

    @property
    def content(self):
        """(size, 64-bit hash) of the mesh file's bytes (of the arrays' for a mesh built from
        arrays), or None where this build cannot hash."""
        return self._native.content

    @property
    def face_count(self):
        return self._native.face_count

    @property
    def bbox_diagonal(self):
        return self._native.bbox_diagonal

    @property
    def resolution_mean(self):
        return self._native.resolution_average

    @property
    def resolution_median(self):
        return self._native.resolution_median

    @property
    def points(self):
        """(n, 3) float32 vertex positions."""
        return _read_only(self._native.points())

    @property
    def normals(self):
        """(n, 3) float32 vertex normals, as the detector computes them."""
        return _read_only(self._native.normals())

    @property
    def faces(self):
        """(m, 3) int32 triangles, 0-based, in OpenMesh's circulation order."""
        if self._faces is None:
            self._faces = _read_only(self._native.faces())
        return self._faces

    def __repr__(self):
        shown = self.source if self.source is not None else self.name
        return f"moraquin.Mesh({shown!r}, vertices={self.vertex_count}, faces={self.face_count})"

    def vertex_records(self, begin, end, settings=None, progress=None):
        """The per-vertex stage over vertices [begin, end): their records as arrays.

        The range's console lines are in the block's ``console``. ``progress(stage, done,
        total)`` is told how far the range has come; Ctrl-C stops it.
        """
        settings = _settings(settings)
        block = _moraquin.vertex_records(self._native, settings.values, settings.threads, begin, end, progress)
        return VertexRecords(**block)

    def inhibit(self, inhibition_input, begin, end, settings=None, progress=None):
        """The inhibition votes of vertices [begin, end), from the input of
        :meth:`Detection.inhibition_input`."""
        settings = _settings(settings)
        responses, kept = _moraquin.inhibit_range(
            self._native, settings.values, settings.threads, inhibition_input.responses,
            inhibition_input.processed, inhibition_input.active, begin, end, progress)
        return InhibitionRows(begin, end, responses, kept)

    def inhibit_ranges(self, inhibition_input, ranges, settings=None, progress=None):
        """The same for several ``(begin, end)`` ranges in one pass (the input read once): one
        :class:`InhibitionRows` per range, in the order given; ``progress`` counts the vertices
        done over all of them."""
        settings = _settings(settings)
        ranges = [(int(begin), int(end)) for begin, end in ranges]
        arrays = _moraquin.inhibit_ranges(
            self._native, settings.values, settings.threads, inhibition_input.responses,
            inhibition_input.processed, inhibition_input.active, ranges, progress)
        return [InhibitionRows(begin, end, responses, kept) for (begin, end), (responses, kept) in zip(ranges, arrays)]

    def start(self, settings=None, verbose=False):
        """A detection on this mesh with `settings`, its steps to run in this process."""
        return Detection(self, _settings(settings), verbose)


class Detection:
    """One detection on a :class:`Mesh`, step by step, its records held in this process.

    The steps, in order: the records (:meth:`compute_records`, :meth:`read_cache` or
    :meth:`set_records`), :meth:`select`, the inhibition (:meth:`inhibit`, or
    :meth:`inhibition_input` then :meth:`apply_inhibition` with the rows of every vertex),
    and :meth:`finish`, which gives the :class:`Result`. The console lines (with ``verbose``)
    are those of the command line's run.
    """

    def __init__(self, mesh, settings, verbose=False):
        self.mesh = mesh
        self.settings = settings
        self._out = _console(verbose)
        self._native = _moraquin.Detection(mesh._native, settings.values, settings.threads, mesh.name, self._out)

    def read_cache(self, directory, will_write=False):
        """Takes the records from the command line's cache file in `directory`
        (``<mesh name>_partial_results_0.vnb``) when its key file fits this mesh and these
        settings; False when there is none or it is refused. What became of the cache is one of
        the result's notes (a :class:`MoraquinWarning` when the detection finishes).
        `will_write`: the caller writes the cache when it computes the records."""
        return self._native.read_cache(_directory_prefix(directory), will_write)

    def write_cache(self, directory):
        """Writes the records and their key file to the cache in `directory`; OSError when it cannot."""
        self._native.write_cache(_directory_prefix(directory))

    def compute_records(self, progress=None):
        """The per-vertex stage over every vertex, in this process."""
        self._native.compute_records(progress)

    def set_records(self, records):
        """Takes the records of every vertex from joined :class:`VertexRecords`, printing their console lines."""
        if (records.begin, records.end) != (0, self.mesh.vertex_count):
            raise ValueError(f"the records cover [{records.begin}, {records.end}), "
                             f"not the {self.mesh.vertex_count} vertices of the mesh")
        if self._out is not None and records.console:
            self._out(records.console)
        self._native.set_records(records.points, records.normals, records.colours, records.responses,
                                 records.single_point)

    def select(self):
        """Normalises and weights the responses of every scale."""
        self._native.select()

    def inhibit(self, progress=None):
        """The inhibition votes of every vertex, in this process."""
        self._native.inhibit(progress)

    def inhibition_input(self):
        """What :meth:`Mesh.inhibit` reads, for the votes of vertex ranges elsewhere."""
        return InhibitionInput(*self._native.begin_inhibition())

    def apply_inhibition(self, rows):
        """Takes the :class:`InhibitionRows` of every vertex, each vertex in exactly one."""
        self._native.apply_inhibition([(r.begin, r.responses, r.kept) for r in rows])

    def finish(self):
        """The union of the scales, the boundary zone and the selection; returns the Result.

        Each of the run's notes (what the mesh reader said, what became of the cache, what the
        boundary zone took) is issued as a :class:`MoraquinWarning` and kept in ``Result.notes``.
        """
        self._native.finish()
        notes = tuple(self._native.notes())
        for note in notes:
            warnings.warn(f"{self.mesh.name}: {note}", MoraquinWarning, stacklevel=2)
        records = self._native.records()
        outcome = self._native.outcome()
        held = self._native.settings()
        return Result(
            points=records["points"],
            normals=records["normals"],
            colours=records["colours"],
            faces=self.mesh.faces,
            saliency=outcome["saliency"],
            salient=outcome["salient"],
            salient_indices=outcome["salient_order"],
            boundary=outcome["boundary"],
            responses=records["responses"],
            params={keyword: held[name] for keyword, name in zip(KEYWORDS, DETECTOR_NAMES)},
            bbox_diagonal=held["bbox_diagonal"],
            epsilon=held["epsilon"],
            resolution_mean=held["resolution_average"],
            resolution_median=held["resolution_median"],
            notes=notes,
            name=self.mesh.name if self.mesh.source is not None else "mesh",
        )


def _directory_prefix(directory):
    directory = os.fspath(directory)
    return directory if directory.endswith("/") else directory + "/"
