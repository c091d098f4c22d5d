"""Detections on a Dask cluster: one mesh sharded by vertex range, or many meshes at once.

Both heavy stages are independent per vertex given the whole mesh, so :func:`detect` runs the
per-vertex records and the inhibition votes of vertex ranges ("shards") as Dask tasks, and the
linear steps between them where the call runs; the result is bit for bit the in-process one.
:func:`detect_many` runs one in-process detection per mesh as a task. Both need
``dask.distributed`` (Debian's ``python3-distributed``); see docs/distributed.md.
"""

import collections
import hashlib
import numbers
import os
import threading
import typing

import numpy as np

from ._detect import progress_reporter
from ._mesh import Mesh, VertexRecords, _face_array, _vertex_array
from ._parameters import parameter_doc, settings_of, takes_parameters

# Shards per Dask worker thread: enough that the threads finish close together.
_SHARDS_PER_THREAD = 8
_SMALLEST_SHARD = 512
_KEPT_MESHES = 2

_meshes = collections.OrderedDict()
_meshes_lock = threading.Lock()


class MeshChangedError(OSError):
    """The mesh file a distributed run reads changed while the run went on: its shards would not
    belong to one mesh."""


def _worker_mesh(key, source):
    """The mesh of `key` in this worker process, loaded from `source` (a path, or the arrays)
    the first time and kept for the shards that follow. `key` holds the content the caller read:
    a file whose bytes are no longer those is an error naming it, never another mesh's shards."""
    with _meshes_lock:
        mesh = _meshes.get(key)
        if mesh is None:
            mesh = Mesh.from_file(source) if isinstance(source, str) else Mesh.from_arrays(*source)
            if isinstance(source, str) and key[1] is not None and mesh.content != key[1]:
                raise MeshChangedError(f"the mesh file {source!r} changed while the run read it; run it again")
            _meshes[key] = mesh
            while len(_meshes) > _KEPT_MESHES:
                _meshes.popitem(last=False)
        else:
            _meshes.move_to_end(key)
    return mesh


def _records_shard(key, source, settings, begin, end):
    return _worker_mesh(key, source).vertex_records(begin, end, settings)


def _inhibition_shard(key, source, settings, vote_input, begin, end):
    return _worker_mesh(key, source).inhibit(vote_input, begin, end, settings)


def _source_of(path_or_arrays):
    """(key, source, local mesh) for a path or a (vertices, faces) pair."""
    if isinstance(path_or_arrays, (str, os.PathLike)):
        path = os.path.abspath(os.fspath(path_or_arrays))
        mesh = Mesh.from_file(path)
        # The workers' meshes are known by the content the caller read, not by the file's name
        # and time (which a copy keeping its time would fool).
        return ("file:" + path, mesh.content), path, mesh
    try:
        vertices, faces = path_or_arrays
    except (TypeError, ValueError):
        raise TypeError("path_or_arrays must be a path or a (vertices, faces) pair of arrays") from None
    vertices = _vertex_array(vertices)
    faces = _face_array(faces, len(vertices))
    digest = hashlib.sha1(vertices.tobytes())
    digest.update(faces.tobytes())
    return ("arrays:" + digest.hexdigest(), None), (vertices, faces), Mesh.from_arrays(vertices, faces)


def _worker_threads(client):
    return sum(client.nthreads().values())


def shard_ranges(vertex_count, shards):
    """`shards` consecutive vertex ranges of nearly equal size covering [0, vertex_count)."""
    shards = max(1, min(int(shards), vertex_count))
    edges = np.linspace(0, vertex_count, shards + 1).round().astype(int)
    return [(int(b), int(e)) for b, e in zip(edges[:-1], edges[1:]) if e > b]


def _default_shards(client, vertex_count):
    threads = max(1, _worker_threads(client))
    return max(1, min(_SHARDS_PER_THREAD * threads, vertex_count // _SMALLEST_SHARD))


def _completed(futures, timeout):
    """The futures as they complete; TimeoutError when they are not all done within `timeout` seconds."""
    import time

    from distributed import wait

    deadline = None if timeout is None else time.monotonic() + timeout
    pending = set(futures)
    while pending:
        remaining = None if deadline is None else max(0.0, deadline - time.monotonic())
        done, pending = wait(pending, timeout=remaining, return_when="FIRST_COMPLETED")
        yield from done


def _gather_in_completion_order(client, futures, ranges, stage, progress, timeout):
    """The shards' results in range order, telling `progress` of each as it completes."""
    total = ranges[-1][1] - ranges[0][0]
    size = {future.key: end - begin for future, (begin, end) in zip(futures, ranges)}
    done = 0
    for future in _completed(futures, timeout):
        if future.status == "error":
            future.result()  # raises the task's exception here
        done += size[future.key]
        if progress is not None:
            progress(stage, done, total)
    return client.gather(futures)


@takes_parameters
def detect(path_or_arrays, client, shards=None, *, params=None, threads=1, progress=None, verbose=False,
           timeout=None, **parameters):
    settings = settings_of(params, threads, parameters)
    progress = progress_reporter(progress)
    if shards is not None and (isinstance(shards, bool) or not isinstance(shards, numbers.Integral)):
        raise TypeError(f"shards must be an integer, not {type(shards).__name__}")
    if shards is not None and shards <= 0:
        raise ValueError(f"shards = {shards} is not a number of vertex ranges (1 or more)")
    key, source, mesh = _source_of(path_or_arrays)
    if not isinstance(source, str):
        # Sent once to every worker; each task gets it from its own worker's memory.
        [source] = client.scatter([source], broadcast=True, hash=False)
    ranges = shard_ranges(mesh.vertex_count, _default_shards(client, mesh.vertex_count) if shards is None
                          else shards)

    detection = mesh.start(settings, verbose)
    futures = [client.submit(_records_shard, key, source, settings, begin, end, pure=False)
               for begin, end in ranges]
    blocks = _gather_in_completion_order(client, futures, ranges, "vertex_records", progress, timeout)
    detection.set_records(VertexRecords.join(blocks))
    del blocks, futures
    detection.select()

    [vote_input] = client.scatter([detection.inhibition_input()], broadcast=True, hash=False)
    futures = [client.submit(_inhibition_shard, key, source, settings, vote_input, begin, end, pure=False)
               for begin, end in ranges]
    rows = _gather_in_completion_order(client, futures, ranges, "inhibition", progress, timeout)
    detection.apply_inhibition(rows)
    return detection.finish()


detect.__doc__ = f"""Detects the salient vertices of one mesh with its heavy stages sharded over a Dask cluster.

The result equals :func:`moraquin.detect_file` / :func:`moraquin.detect` with the same
parameters bit for bit, and with ``verbose`` the console lines are the single run's.

Parameters
----------
path_or_arrays : path, or (vertices, faces)
    A mesh file that every worker can read at the same path (a shared file system), or the
    arrays of :func:`moraquin.detect`, scattered once to every worker.
client : distributed.Client
    The cluster's client. Each worker process loads the mesh once and keeps it for its shards.
shards : int, optional
    The number of vertex ranges; by default {_SHARDS_PER_THREAD} per worker thread of the cluster,
    each of {_SMALLEST_SHARD} vertices at least.
{parameter_doc()}
params : sequence of 1, 4 or 7 numbers, optional
    The MATLAB parameter vector, as for :func:`moraquin.detect_file`.
threads : int, default 1
    OpenMP threads of each shard task. Dask runs one task per worker thread, so with workers of
    one thread per core (Dask's default) the default uses every core once.
progress : callable or True, optional
    ``progress(stage, done, total)`` on the calling thread as the shards of each stage complete
    (``done`` counts the vertices of the completed shards); True shows a bar (tqdm's when it
    is installed).
verbose : bool, default False
    Print the single run's console lines on ``sys.stdout``.
timeout : float, optional
    Seconds to wait for the shards of each stage; ``TimeoutError`` past it.

Returns
-------
moraquin.Result

Raises
------
The exceptions of :func:`moraquin.detect_file` and :func:`moraquin.detect` for bad input, raised
before any task is sent, and whatever a shard raised. A worker that dies costs only its shards,
which Dask runs again on the others.
"""


class Outcome(typing.NamedTuple):
    """One mesh of :func:`detect_many`: its result (without ``out_dir``), the files written
    (with it), or the exception that stopped it."""

    path: str
    result: object = None
    files: tuple = ()
    error: BaseException = None


def _output_files(path, out_dir):
    stem = os.path.splitext(os.path.basename(path))[0]
    return os.path.join(out_dir, stem + ".csv"), os.path.join(out_dir, stem + ".ply")


def _mesh_task(path, settings, out_dir):
    from ._detect import run_detection

    result = run_detection(Mesh.from_file(path, threads=settings.threads), settings)
    if out_dir is None:
        return result
    files = _output_files(path, out_dir)
    result.to_csv(files[0])
    result.to_ply(files[1])
    return files


@takes_parameters
def detect_many(paths, client, out_dir=None, *, params=None, threads=1, timeout=None, **parameters):
    settings = settings_of(params, threads, parameters)
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a list of mesh files, not a single path (put it in a list)")
    paths = [os.path.abspath(os.fspath(path)) for path in paths]
    if out_dir is not None:
        out_dir = os.path.abspath(os.fspath(out_dir))
        if not os.path.isdir(out_dir):
            raise FileNotFoundError(2, "the output directory does not exist", out_dir)
        names = collections.Counter(_output_files(path, out_dir)[0] for path in paths)
        clashes = sorted(name for name, count in names.items() if count > 1)
        if clashes:
            raise ValueError(f"several meshes would write {clashes[0]}")
        # An output never takes the place of an input mesh, as on the command line.
        for path in paths:
            for output in _output_files(path, out_dir):
                for mesh in paths:
                    if output == mesh or (os.path.exists(output) and os.path.exists(mesh)
                                          and os.path.samefile(output, mesh)):
                        raise ValueError(f"the output {output} would overwrite the input mesh {mesh}")
    futures = {client.submit(_mesh_task, path, settings, out_dir, pure=False): path for path in paths}
    for future in _completed(futures, timeout):
        path = futures[future]
        if future.status == "error":
            yield Outcome(path, error=future.exception())
        elif out_dir is None:
            yield Outcome(path, result=future.result())
        else:
            yield Outcome(path, files=tuple(future.result()))
        future.release()


detect_many.__doc__ = f"""Detects the salient vertices of many mesh files, one Dask task per mesh.

Yields an :class:`Outcome` for each mesh as it completes: its ``result``, or with ``out_dir``
the command line's ``--csv`` and ``--ply`` files ``<out_dir>/<name>.csv`` and ``.ply`` written
by the worker (``files``), or the ``error`` that stopped it: a bad mesh does not stop the others.

Parameters
----------
paths : iterable of paths
    Mesh files that every worker can read at the same path.
client : distributed.Client
out_dir : path, optional
    A directory every worker can write to.
{parameter_doc()}
params : sequence of 1, 4 or 7 numbers, optional
    The MATLAB parameter vector.
threads : int, default 1
    OpenMP threads of each mesh's task.
timeout : float, optional
    Seconds to wait for all the meshes; ``TimeoutError`` past it.
"""
