"""Detections on a Dask cluster: one mesh sharded by vertex range, or many meshes at once.

Both heavy stages are independent per vertex given the whole mesh, so :func:`detect` runs the
per-vertex records and the inhibition votes of vertex ranges ("shards") as Dask tasks, and the
linear steps between them where the call runs; the result is bit for bit the in-process one.
:func:`detect_many` runs one in-process detection per mesh as a task, and shards a mesh too
large for one worker as :func:`detect` does. Both need
``dask.distributed`` (Debian's ``python3-distributed``); see docs/distributed.md.
"""

import collections
import contextlib
import copy
import hashlib
import numbers
import os
import threading
import typing

import numpy as np

from . import _moraquin
from ._detect import progress_reporter
from ._mesh import Mesh, VertexRecords, _check_mesh_file, _face_array, _vertex_array
from ._parameters import parameter_doc, settings_of, takes_parameters

# Workers of several threads run one task a stage on all of them, over ranges dealt out in turn
# (8 per thread of the cluster) so that the dense parts of a mesh are spread over the workers;
# a range costs its task nothing measurable beyond its vertices.
# Workers of one thread each take shards of one thread as they free up (6 per worker), which
# evens out workers slowed by other work on their cores. A vertex's work grows with the mesh (its
# neighbourhood is a share of the surface) and the stage ends about one shard's time after the
# others with the last shard, so beyond _SHARD_GROWTH_VERTICES vertices the shards per worker
# grow in proportion to the vertex count; each task costs a little, so small meshes keep 6.
_RANGES_PER_THREAD = 8
_SHARDS_PER_THREAD = 6
_SHARD_GROWTH_VERTICES = 50_000
_SMALLEST_SHARD = 512
_KEPT_MESHES = 2
_KNOWN_COUNTS = 16

_meshes = collections.OrderedDict()
_meshes_lock = threading.Lock()
# The caller's side: the vertex count of each mesh content it has loaded, so that a run on a mesh
# met before can send its first stage before the caller's own load, which then runs beside it.
_vertex_counts = collections.OrderedDict()
_vertex_counts_lock = threading.Lock()
# A worker's task runs on all the worker's threads: one handed over from a worker that died
# waits for the worker's own instead of running beside it.
_stage_lock = threading.Lock()


class MeshChangedError(OSError):
    """The mesh file a distributed run reads changed while the run went on: its shards would not
    belong to one mesh."""


def _keep(key, mesh):
    """Keeps `mesh` as the newest of this worker's meshes (called under _meshes_lock)."""
    _meshes[key] = mesh
    _meshes.move_to_end(key)
    while len(_meshes) > _KEPT_MESHES:
        _meshes.popitem(last=False)


def _load(source, threads):
    """The mesh of `source` (a path, or the arrays), its normals and view on `threads` threads:
    the same mesh for any count."""
    if isinstance(source, str):
        return Mesh.from_file(source, threads=threads)
    return Mesh.from_arrays(*source, threads=threads)


def _worker_mesh(key, source, threads=1):
    """The mesh of `key` in this worker process, loaded from `source` (a path, or the arrays)
    the first time and kept for the shards that follow. `key` holds the content the caller read:
    a file whose bytes are no longer those is an error naming it, never another mesh's shards."""
    with _meshes_lock:
        mesh = _meshes.get(key)
        if mesh is None:
            mesh = _load(source, threads)
            if isinstance(source, str) and key[1] is not None and mesh.content != key[1]:
                raise MeshChangedError(f"the mesh file {source!r} changed while the run read it; run it again")
        _keep(key, mesh)
    return mesh


def _preload(key, source, threads=1):
    """Loads the mesh into this worker process ahead of its shards, on the worker's `threads`
    threads. A file is known by the content this worker read: the shards find it only when the
    caller read the same."""
    if not isinstance(source, str):
        _worker_mesh(key, source, threads)
        return
    with _meshes_lock:
        # A mesh of this file kept from a run before is checked against the caller's read by
        # the shards themselves; reading the file again here would only cost.
        if any(kept[0] == "file:" + source for kept in _meshes):
            return
        mesh = _load(source, threads)
        _keep(_file_key(source, mesh), mesh)


def _with_threads(settings, threads):
    if threads is None or threads == settings.threads:
        return settings
    settings = copy.copy(settings)
    settings.threads = threads
    return settings


def _records_shard(key, source, settings, begin, end):
    return _worker_mesh(key, source).vertex_records(begin, end, settings)


def _inhibition_shard(key, source, settings, vote_input, begin, end):
    return _worker_mesh(key, source).inhibit(vote_input, begin, end, settings)


def _records_share(key, source, settings, threads, ranges):
    mesh = _worker_mesh(key, source, threads)
    settings = _with_threads(settings, threads)
    with _stage_lock:
        return [mesh.vertex_records(begin, end, settings) for begin, end in ranges]


def _inhibition_share(key, source, settings, threads, vote_input, ranges):
    mesh = _worker_mesh(key, source, threads)
    settings = _with_threads(settings, threads)
    with _stage_lock:
        return mesh.inhibit_ranges(vote_input, ranges, settings)


def _source_of(path_or_arrays):
    """(key, source) for a path or a (vertices, faces) pair, checked as the caller's load checks
    them; the key of a path is completed by :func:`_file_key` once the caller has read it."""
    if isinstance(path_or_arrays, (str, os.PathLike)):
        path = os.path.abspath(os.fspath(path_or_arrays))
        _check_mesh_file(path)
        return None, path
    try:
        vertices, faces = path_or_arrays
    except (TypeError, ValueError):
        raise TypeError("path_or_arrays must be a path or a (vertices, faces) pair of arrays") from None
    vertices = _vertex_array(vertices)
    faces = _face_array(faces, len(vertices))
    digest = hashlib.sha1(vertices.tobytes())
    digest.update(faces.tobytes())
    return ("arrays:" + digest.hexdigest(), None), (vertices, faces)


def _file_key(path, mesh):
    # The workers' meshes are known by the content the caller read, not by the file's name
    # and time (which a copy keeping its time would fool).
    return ("file:" + path, mesh.content)


def shard_ranges(vertex_count, shards):
    """`shards` consecutive vertex ranges of nearly equal size covering [0, vertex_count)."""
    shards = max(1, min(int(shards), vertex_count))
    edges = np.linspace(0, vertex_count, shards + 1).round().astype(int)
    return [(int(b), int(e)) for b, e in zip(edges[:-1], edges[1:]) if e > b]


def default_shards(nthreads, vertex_count):
    """The shard count of ``shards=None`` on workers of `nthreads` ({address: thread count}, as
    ``Client.nthreads()`` gives it), or None where each worker runs one task (:func:`worker_shares`)."""
    if len(nthreads) > 1 and all(count == 1 for count in nthreads.values()):
        per_worker = max(_SHARDS_PER_THREAD, round(_SHARDS_PER_THREAD * vertex_count / _SHARD_GROWTH_VERTICES))
        return max(1, min(per_worker * len(nthreads), vertex_count // _SMALLEST_SHARD))
    return None


def worker_shares(nthreads, vertex_count):
    """{worker address: (threads, ranges)}: each worker's task, on all its threads, over its ranges."""
    workers = sorted(nthreads)
    count = 1
    if len(workers) > 1:
        threads = sum(max(1, worker_threads) for worker_threads in nthreads.values())
        count = max(len(workers), min(_RANGES_PER_THREAD * threads, vertex_count // _SMALLEST_SHARD))
    ranges = shard_ranges(vertex_count, count)
    return {worker: (max(1, nthreads[worker]), ranges[index::len(workers)])
            for index, worker in enumerate(workers) if ranges[index::len(workers)]}


def _completed_batches(futures, timeout):
    """The futures in batches as they complete; TimeoutError when they are not all done within
    `timeout` seconds."""
    import time

    from distributed import wait

    deadline = None if timeout is None else time.monotonic() + timeout
    pending = set(futures)
    while pending:
        remaining = None if deadline is None else max(0.0, deadline - time.monotonic())
        done, pending = wait(pending, timeout=remaining, return_when="FIRST_COMPLETED")
        yield list(done)


def _gather_in_completion_order(client, futures, sizes, stage, progress, timeout):
    """The tasks' results in submission order, fetched as they complete (while the others run),
    each batch in one request, telling `progress` of each task (`sizes`: its vertex count)."""
    total = sum(sizes)
    size = {future.key: count for future, count in zip(futures, sizes)}
    results = {}
    done = 0
    for batch in _completed_batches(futures, timeout):
        # Raises the first exception of a task in the batch.
        for future, result in zip(batch, client.gather(batch)):
            results[future.key] = result
            done += size[future.key]
            if progress is not None:
                progress(stage, done, total)
    return [results[future.key] for future in futures]


def _broadcast(client, value, attempts=5):
    """`value` scattered to every worker. A worker that has just died fails the scatter until the
    scheduler has dropped it (a closed connection, or a ValueError from the scheduler's choice of
    copies among workers that changed): tried again, a few times."""
    import time

    for attempt in range(attempts):
        try:
            [future] = client.scatter([value], broadcast=True, hash=False)
            return future
        except (OSError, ValueError):
            if attempt == attempts - 1:
                raise
            time.sleep(0.2 * (attempt + 1))


def _ranges_size(ranges):
    return sum(end - begin for begin, end in ranges)


def _known_vertex_count(key):
    with _vertex_counts_lock:
        return _vertex_counts.get(key)


def _remember_vertex_count(key, count):
    with _vertex_counts_lock:
        _vertex_counts[key] = count
        _vertex_counts.move_to_end(key)
        while len(_vertex_counts) > _KNOWN_COUNTS:
            _vertex_counts.popitem(last=False)


def _met_before(path):
    with _vertex_counts_lock:
        return any(known[0] == "file:" + path for known in _vertex_counts)


class _Stages:
    """The tasks of both heavy stages for a mesh of `vertex_count` vertices known by `key`."""

    def __init__(self, client, nthreads, key, source, settings, threads, shards, vertex_count):
        self.client, self.key, self.source, self.settings = client, key, source, settings
        self.vertex_count = vertex_count
        if shards is None:
            shards = default_shards(nthreads, vertex_count)
        self.shards = shards
        if shards is None:
            # One task a stage on each worker, on all its threads (or `threads`), placed on that
            # worker; a worker that dies hands its task to another.
            self.shares = worker_shares(nthreads, vertex_count)
            self.share_threads = {worker: share[0] if threads is None else threads
                                  for worker, share in self.shares.items()}
            self.sizes = [_ranges_size(ranges) for _, ranges in self.shares.values()]
        else:
            self.ranges = shard_ranges(vertex_count, shards)
            self.sizes = [end - begin for begin, end in self.ranges]

    def run(self, stage, *arguments):
        client, key, source, settings = self.client, self.key, self.source, self.settings
        if self.shards is None:
            task = {"records": _records_share, "inhibition": _inhibition_share}[stage]
            return [client.submit(task, key, source, settings, self.share_threads[worker], *arguments, ranges,
                                  workers=[worker], allow_other_workers=True, pure=False)
                    for worker, (_, ranges) in self.shares.items()]
        # One message to the scheduler for the stage's shards, not one each.
        task = {"records": _records_shard, "inhibition": _inhibition_shard}[stage]
        count = len(self.ranges)
        return client.map(task, [key] * count, [source] * count, [settings] * count,
                          *[[argument] * count for argument in arguments], [begin for begin, _ in self.ranges],
                          [end for _, end in self.ranges], pure=False)

    def results(self, futures, stage, progress, timeout):
        results = _gather_in_completion_order(self.client, futures, self.sizes, stage, progress, timeout)
        if self.shards is None:
            return [part for parts in results for part in parts]
        return results


@takes_parameters
def detect(path_or_arrays, client, shards=None, *, params=None, threads=None, progress=None, verbose=False,
           timeout=None, **parameters):
    settings = settings_of(params, 1 if threads is None else threads, parameters)
    progress = progress_reporter(progress)
    if shards is not None and (isinstance(shards, bool) or not isinstance(shards, numbers.Integral)):
        raise TypeError(f"shards must be an integer, not {type(shards).__name__}")
    if shards is not None and shards <= 0:
        raise ValueError(f"shards = {shards} is not a number of vertex ranges (1 or more)")
    return _detect_sharded(path_or_arrays, client, settings, shards, threads, progress, verbose, timeout)


def _detect_sharded(path_or_arrays, client, settings, shards, threads, progress, verbose, timeout):
    key, source = _source_of(path_or_arrays)
    arrays = None if isinstance(source, str) else source
    if not client.nthreads():
        client.wait_for_workers(1, timeout=timeout)
    nthreads = client.nthreads()
    if arrays is not None:
        # Sent once to every worker; each task gets it from its own worker's memory.
        source = _broadcast(client, arrays)
    # Every worker loads the mesh while the caller does; the caller's own read then decides
    # which mesh the shards are of. (Held until the end: Dask drops a task nothing refers to.)
    preloads = [client.submit(_preload, key, source, count, workers=[worker], allow_other_workers=False, pure=False)
                for worker, count in nthreads.items()]

    # A mesh whose content the caller has loaded before: its records are sent at once, for the
    # content read now, and run while the caller loads the mesh; they are used only when the
    # caller's own read is that content.
    early = early_futures = None
    if arrays is None and _met_before(source):
        content = _moraquin.file_content(source)
        if content is not None:
            key = ("file:" + source, content)
    count = _known_vertex_count(key) if key is not None else None
    if count is not None:
        early = _Stages(client, nthreads, key, source, settings, threads, shards, count)
        early_futures = early.run("records")

    if arrays is None:
        mesh = Mesh.from_file(source)
        read_key = _file_key(source, mesh)
    else:
        mesh = Mesh.from_arrays(*arrays)
        read_key = key
    if arrays is not None or read_key[1] is not None:
        _remember_vertex_count(read_key, mesh.vertex_count)
    detection = mesh.start(settings, verbose)

    if early is not None and early.key == read_key and early.vertex_count == mesh.vertex_count:
        stages, futures = early, early_futures
    else:
        if early is not None:
            # The file changed since the caller's hash: those records are of another mesh.
            client.cancel(early_futures)
        stages = _Stages(client, nthreads, read_key, source, settings, threads, shards, mesh.vertex_count)
        futures = stages.run("records")
    del early, early_futures
    blocks = stages.results(futures, "vertex_records", progress, timeout)
    detection.set_records(VertexRecords.join(blocks))
    del blocks, futures
    detection.select()

    vote_input = _broadcast(client, detection.inhibition_input())
    futures = stages.run("inhibition", vote_input)
    rows = stages.results(futures, "inhibition", progress, timeout)
    detection.apply_inhibition(rows)
    del preloads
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
    The cluster's client. Each worker process loads the mesh once, while the caller loads it,
    and keeps it for the runs that follow. On a mesh whose content the calling process has
    loaded before, the per-vertex records are sent before the caller's own load, which then
    runs beside them; they are used only when that load reads the same content.
shards : int, optional
    The number of vertex ranges, one task each, which Dask places as workers free up. By
    default, on workers of one thread each, {_SHARDS_PER_THREAD} per worker up to {_SHARD_GROWTH_VERTICES} vertices and
    in proportion to the vertex count beyond ({_SMALLEST_SHARD} vertices at least);
    on any other cluster each worker present when the call starts runs one task a stage on all
    its threads, over its share of the vertices (with several workers, interleaved ranges,
    {_RANGES_PER_THREAD} per thread of the cluster).
{parameter_doc()}
params : sequence of 1, 4 or 7 numbers, optional
    The MATLAB parameter vector, as for :func:`moraquin.detect_file`.
threads : int, optional
    OpenMP threads of each task (0: every core of its machine). By default the worker's thread
    count for a task of one per worker, and 1 for shards (Dask runs one at a time per worker
    thread).
progress : callable or True, optional
    ``progress(stage, done, total)`` on the calling thread as the tasks of each stage complete
    (``done`` counts the vertices of the completed tasks); True shows a bar (tqdm's when it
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
before any shard is sent, and whatever a shard raised. A worker that dies costs only its shards,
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


def _mesh_task(path, settings, out_dir, threads, whole_worker):
    """One mesh of a batch on `threads` threads; on all its worker's (`whole_worker`), the only
    task the worker runs meanwhile, as a share of `detect`."""
    from ._detect import run_detection

    settings = _with_threads(settings, threads)
    with _stage_lock if whole_worker else contextlib.nullcontext():
        result = run_detection(Mesh.from_file(path, threads=threads), settings)
    return _written(result, path, out_dir)


def _written(result, path, out_dir):
    """The result, or with `out_dir` the names of the command line's files written from it."""
    if out_dir is None:
        return result
    files = _output_files(path, out_dir)
    result.to_csv(files[0])
    result.to_ply(files[1])
    return files


def _sharded_mesh_task(path, settings, out_dir, timeout):
    """A mesh of a batch too large for one worker, sharded over the whole cluster by this task,
    which leaves its worker's threads to the shards while it waits for them."""
    from distributed import get_client, secede

    client = get_client()
    secede()
    return _written(_detect_sharded(path, client, settings, None, None, None, False, timeout), path, out_dir)


def _estimated_cost(path):
    """What a mesh's detection costs, for the order of a batch: a vertex's work grows with the
    vertex count, so its square, the count as the file announces it (0 for a file that cannot be
    read or announces none: it fails soon)."""
    return _moraquin.estimated_vertex_count(os.fspath(path)) ** 2


@takes_parameters
def detect_many(paths, client, out_dir=None, *, params=None, threads=None, timeout=None, **parameters):
    settings = settings_of(params, 1 if threads is None else threads, parameters)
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
    yield from _run_batch(paths, client, settings, threads, out_dir, timeout)


def _sharded_in_batch(costs, nthreads):
    """Which meshes of a batch (their estimated `costs`) are sharded over the whole cluster of
    `nthreads` ({worker: threads}): those that alone cost more than a worker's even share of the
    batch, which would otherwise hold up its end on one worker while the others idle."""
    if len(nthreads) < 2:
        return [False] * len(costs)
    share = sum(costs) / len(nthreads)
    return [cost > share for cost in costs]


def _threads_for(cost, open_cost, cluster_threads):
    """The threads a mesh of a batch is given: its part of the cluster's threads by its part of
    the cost of the meshes not yet done, itself included (one while many meshes are left, more
    towards the end, where a mesh alone on one thread would hold up the batch)."""
    if open_cost <= 0:
        return cluster_threads
    return max(1, round(cost * cluster_threads / open_cost))


def _run_batch(paths, client, settings, threads, out_dir, timeout):
    """The outcomes of a batch as its meshes complete. The costliest meshes go first; each is
    given to a worker with threads free, on as many of them as _threads_for gives it (or on
    `threads`), so that neither many small meshes queue on one thread each behind a large one
    nor a large one runs on one thread while the others idle. By default a mesh too large for
    one worker is sharded over all of them. A thread of the caller hands the meshes out as
    workers free up (or join), however long the caller takes over each outcome."""
    import queue
    import time

    from distributed import wait

    deadline = None if timeout is None else time.monotonic() + timeout

    def remaining():
        return None if deadline is None else max(0.0, deadline - time.monotonic())

    if paths and not client.nthreads():
        client.wait_for_workers(1, timeout=remaining())
    costs = [_estimated_cost(path) for path in paths]
    order = sorted(range(len(paths)), key=lambda index: costs[index], reverse=True)
    sharded = _sharded_in_batch(costs, client.nthreads()) if threads is None else [False] * len(paths)
    running = {}  # future: (path, worker, threads it was given there, cost)
    for index in order:
        if sharded[index]:
            future = client.submit(_sharded_mesh_task, paths[index], settings, out_dir, timeout, pure=False)
            running[future] = (paths[index], None, 0, costs[index])
    waiting = collections.deque(index for index in order if not sharded[index])
    # The cost of the meshes not yet done: waiting or running.
    open_cost = sum(costs)

    def hand_out():
        nthreads = client.nthreads()
        if waiting and not nthreads and not running:
            client.wait_for_workers(1, timeout=remaining())
            nthreads = client.nthreads()
        free = {worker: max(1, count) for worker, count in nthreads.items()}
        for _, worker, count, _ in running.values():
            if worker in free:
                free[worker] -= count
        cluster_threads = sum(max(1, count) for count in nthreads.values())
        while waiting and free:
            worker = max(sorted(free), key=free.get)
            if free[worker] <= 0:
                break
            index = waiting.popleft()
            worker_threads = max(1, nthreads[worker])
            if threads is None:
                count = min(free[worker], _threads_for(costs[index], open_cost, cluster_threads))
            else:
                count = worker_threads if threads == 0 else min(worker_threads, threads)
            # threads=0 keeps its meaning, every core of the worker's machine.
            future = client.submit(_mesh_task, paths[index], settings, out_dir, 0 if threads == 0 else count,
                                   count == worker_threads, workers=[worker], allow_other_workers=True, pure=False)
            running[future] = (paths[index], worker, count, costs[index])
            free[worker] -= count

    # The hand-out thread's completed futures with their paths, then None at the end, or the
    # exception that stopped it.
    completed = queue.Queue()
    stop = threading.Event()

    def hand_out_as_workers_free_up():
        nonlocal open_cost
        try:
            hand_out()
            while running and not stop.is_set():
                try:
                    # Woken at least every second, for workers that join.
                    done, _ = wait(list(running), timeout=1.0, return_when="FIRST_COMPLETED")
                except TimeoutError:
                    done = ()
                finished = [(future, running.pop(future)) for future in done]
                open_cost -= sum(cost for _, (_, _, _, cost) in finished)
                hand_out()
                for future, (path, _, _, _) in finished:
                    completed.put((future, path))
            completed.put(None)
        except BaseException as error:
            # Raised where the caller takes the outcomes.
            completed.put(error)

    handing_out = threading.Thread(target=hand_out_as_workers_free_up, name="moraquin-batch", daemon=True)
    handing_out.start()
    try:
        while True:
            try:
                item = completed.get(timeout=remaining())
            except queue.Empty:
                raise TimeoutError(f"the batch was not done within {timeout} s") from None
            if item is None:
                break
            if isinstance(item, BaseException):
                raise item
            future, path = item
            if future.status == "error":
                yield Outcome(path, error=future.exception())
            elif out_dir is None:
                yield Outcome(path, result=future.result())
            else:
                yield Outcome(path, files=tuple(future.result()))
            future.release()
    finally:
        # A batch left before its end (or timed out): no more meshes are handed out, and the
        # ones running are let go with the thread's references.
        stop.set()


detect_many.__doc__ = f"""Detects the salient vertices of many mesh files, one Dask task per mesh.

Yields an :class:`Outcome` for each mesh as it completes: its ``result``, or with ``out_dir``
the command line's ``--csv`` and ``--ply`` files ``<out_dir>/<name>.csv`` and ``.ply`` written
by the worker (``files``), or the ``error`` that stopped it: a bad mesh does not stop the others.
Every result is bit for bit that of :func:`moraquin.detect_file` on the mesh.

The meshes are handed to the workers as they have threads free, the largest first. By
default each mesh gets a part of the cluster's threads in proportion to its part of the work
not yet done (one thread while many meshes are left, up to a whole worker towards the end),
and a mesh whose work alone is more than a worker's even share of the batch is sharded over
every worker, as by :func:`detect`, by a task that writes its files as the others do. A mesh's
work is estimated from the vertex count its file announces (it grows with the square of the
count): the header's count, or for OBJ and ASCII STL files, which have none, the count of their
vertices, for which the calling process reads them through.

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
threads : int, optional
    OpenMP threads of each mesh's task, which then runs whole on its worker (0: every core of the
    worker's machine, one mesh at a time on each worker); a worker runs as many at once as it has
    threads for them. By default chosen per mesh, as above.
timeout : float, optional
    Seconds to wait for all the meshes; ``TimeoutError`` past it.
"""
