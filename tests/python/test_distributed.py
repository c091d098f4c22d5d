"""Sharded detection and batches on a real local Dask cluster of four worker processes, listening
on the loopback interface only and stopped at the end."""

import os
import signal
import time

import numpy as np
import pytest

import moraquin
from conftest import EXPECTED, REFERENCE_RUNS, SAMPLE_MESHES, SAMPLES, reference_columns

distributed = pytest.importorskip("distributed")
from moraquin import distributed as sharded  # noqa: E402

TIMEOUT = 120


def local_cluster(workers, threads):
    # Every server on the loopback interface: the scheduler's and the workers' HTTP servers too,
    # which Dask otherwise opens on every interface even without a dashboard.
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True, host="127.0.0.1",
                                    dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                                    scheduler_kwargs={"dashboard": False})


@pytest.fixture(scope="module")
def client():
    cluster = local_cluster(4, 1)
    client = distributed.Client(cluster, timeout=60)
    yield client
    client.close()
    cluster.close()


def csv_bytes(result, directory, name="out.csv"):
    """The reference runs' columns of the result's CSV."""
    result.to_csv(directory / name)
    return reference_columns((directory / name).read_bytes(), result.boundary)


@pytest.mark.parametrize("folder, mesh, params", REFERENCE_RUNS)
def test_sharded_run_is_the_reference(client, tmp_path, folder, mesh, params):
    result = sharded.detect(SAMPLES / mesh, client, shards=7, params=params, timeout=TIMEOUT)
    assert csv_bytes(result, tmp_path) == (EXPECTED / folder / "results.csv").read_bytes()
    single = moraquin.detect_file(SAMPLES / mesh, params=params)
    for name in ("responses", "salient_indices", "boundary", "faces"):
        assert getattr(result, name).tobytes() == getattr(single, name).tobytes(), name


def test_scattered_arrays_give_the_file_result_and_the_single_runs_console(client, tmp_path, capsys):
    mesh = moraquin.Mesh.from_file(SAMPLES / "camelhead.off")
    calls = []
    result = sharded.detect((mesh.points, mesh.faces), client, shards=13, verbose=True,
                            progress=lambda *call: calls.append(call), timeout=TIMEOUT)
    sharded_console = capsys.readouterr().out
    moraquin.detect(mesh.points, mesh.faces, verbose=True)
    assert mask(sharded_console) == mask(capsys.readouterr().out)
    assert csv_bytes(result, tmp_path) == (EXPECTED / "camelhead" / "results.csv").read_bytes()
    # One call per completed shard of each stage, the count of vertices done growing to the total.
    for stage in ("vertex_records", "inhibition"):
        done = [call[1] for call in calls if call[0] == stage]
        assert len(done) == 13 and done == sorted(done) and done[-1] == mesh.vertex_count


def mask(text):
    import re
    text = re.sub(r"in [-0-9.e]+sec", "in <seconds>sec", text)
    return re.sub(r"time elapsed : [-0-9.e]+ sec", "time elapsed : <seconds> sec", text)


def test_shard_ranges_cover_the_vertices_in_near_equal_parts():
    assert sharded.shard_ranges(10, 4) == [(0, 2), (2, 5), (5, 8), (8, 10)]
    assert sharded.shard_ranges(3, 8) == [(0, 1), (1, 2), (2, 3)]


@pytest.mark.parametrize("nthreads, vertices, shards, shares", [
    # Workers of one thread each: shards of one thread, 6 per worker, more per worker in proportion
    # to the vertex count beyond 50 000, no fewer than 512 vertices each.
    ({"a": 1, "b": 1, "c": 1, "d": 1}, 48485, 24, None),
    ({"a": 1, "b": 1}, 1500, 2, None),
    ({str(worker): 1 for worker in range(8)}, 250002, 240, None),
    ({"a": 1, "b": 1}, 1_000_000, 240, None),
    ({"a": 1, "b": 1}, 60000, 14, None),
    # One worker: one task over every vertex, on all its threads.
    ({"a": 8}, 48485, None, {"a": (8, [(0, 48485)])}),
    ({"a": 1}, 100, None, {"a": (1, [(0, 100)])}),
    # Several workers of several threads: interleaved ranges, 8 per thread of the cluster.
    ({"b": 4, "a": 4}, 64000, None, {"a": (4, [(b, b + 1000) for b in range(0, 64000, 2000)]),
                                     "b": (4, [(b, b + 1000) for b in range(1000, 64000, 2000)])}),
    ({"b": 2, "a": 2}, 2048, None, {"a": (2, [(0, 512), (1024, 1536)]), "b": (2, [(512, 1024), (1536, 2048)])}),
    ({"a": 2, "b": 1}, 1024, None, {"a": (2, [(0, 512)]), "b": (1, [(512, 1024)])}),
])
def test_default_split_follows_the_workers_threads(nthreads, vertices, shards, shares):
    assert sharded.default_shards(nthreads, vertices) == shards
    if shares is not None:
        assert sharded.worker_shares(nthreads, vertices) == shares


def test_tasks_of_one_per_worker_keep_the_mesh_and_move_off_a_dead_worker(tmp_path):
    cluster = local_cluster(2, 2)
    with cluster, distributed.Client(cluster, timeout=60) as client:
        calls = []
        mesh = SAMPLES / "camelhead.off"
        result = sharded.detect(mesh, client, progress=lambda *call: calls.append(call), timeout=TIMEOUT)
        assert csv_bytes(result, tmp_path) == (EXPECTED / "camelhead" / "results.csv").read_bytes()
        for stage in ("vertex_records", "inhibition"):
            assert len([call for call in calls if call[0] == stage]) == 2

        def kept_meshes():
            return {key: id(kept) for key, kept in sharded._meshes.items()}

        key = ("file:" + os.path.abspath(mesh), moraquin.Mesh.from_file(mesh).content)
        first = client.run(kept_meshes)
        assert all(key in kept for kept in first.values())
        again = sharded.detect(mesh, client, timeout=TIMEOUT)
        assert again.responses.tobytes() == result.responses.tobytes()
        # The second run found the meshes the workers kept, without loading the file again.
        assert client.run(kept_meshes) == first

        # A worker killed once the first task is done: its tasks go to the other worker.
        victim = sorted(client.run(os.getpid).values())[0]
        killed = []

        def kill_once(stage, done, total):
            if not killed:
                os.kill(victim, signal.SIGKILL)
                killed.append(stage)

        third = sharded.detect(mesh, client, progress=kill_once, timeout=TIMEOUT)
        assert killed
        assert third.responses.tobytes() == result.responses.tobytes()
        assert third.salient_indices.tobytes() == result.salient_indices.tobytes()


def kept_mesh_keys():
    return list(sharded._meshes)


def test_detect_many_reports_every_mesh_and_the_bad_one(client, tmp_path, cli_outputs):
    bad = tmp_path / "unreadable.off"
    bad.write_text("OFF\n3 1 0\nnot numbers\n")
    paths = [SAMPLES / mesh for mesh in SAMPLE_MESHES] + [bad]
    outcomes = {outcome.path: outcome for outcome in sharded.detect_many(paths, client, timeout=TIMEOUT)}
    assert sorted(outcomes) == sorted(str(path) for path in paths)
    assert isinstance(outcomes[str(bad)].error, OSError) and "unreadable.off" in str(outcomes[str(bad)].error)
    for mesh in SAMPLE_MESHES:
        outcome = outcomes[str(SAMPLES / mesh)]
        assert outcome.error is None
        assert outcome.result.saliency.tobytes() == moraquin.detect_file(SAMPLES / mesh).saliency.tobytes()
    # Horse is most of the batch's work: it was sharded, so every worker holds its mesh.
    horse = os.path.abspath(SAMPLES / "horse.ply")
    horse_key = ("file:" + horse, moraquin.Mesh.from_file(horse).content)
    assert all(horse_key in keys for keys in client.run(kept_mesh_keys).values())

    out_dir = tmp_path / "out"
    out_dir.mkdir()
    outcomes = list(sharded.detect_many(paths, client, out_dir=out_dir, timeout=TIMEOUT))
    assert [outcome.path for outcome in outcomes if outcome.error is not None] == [str(bad)]
    for mesh in SAMPLE_MESHES:
        stem = os.path.splitext(mesh)[0]
        csv, ply, _ = cli_outputs(mesh)
        assert (out_dir / f"{stem}.csv").read_bytes() == csv
        assert (out_dir / f"{stem}.ply").read_bytes() == ply
    assert sorted(os.listdir(out_dir)) == sorted(f"{os.path.splitext(m)[0]}.{ext}" for m in SAMPLE_MESHES
                                                 for ext in ("csv", "ply"))


@pytest.mark.parametrize("costs, workers, expected", [
    ([9, 1, 1, 1], 4, [True, False, False, False]),  # more than its even share of 12 / 4
    ([3, 3, 3, 3], 4, [False] * 4),  # each exactly its share
    ([9, 1], 1, [False, False]),  # one worker: nothing to shard over
    ([], 4, []),
])
def test_a_mesh_of_a_batch_is_sharded_when_it_alone_is_more_than_a_workers_share(costs, workers, expected):
    assert sharded._sharded_in_batch(costs, {str(worker): 2 for worker in range(workers)}) == expected


def test_a_batch_weighs_a_mesh_by_its_vertices_whatever_its_format(tmp_path):
    # The same mesh as a binary PLY and as an ASCII OFF of half as many bytes again.
    mesh = moraquin.Mesh.from_file(SAMPLES / "horse.ply")
    off = tmp_path / "horse.off"
    with open(off, "w") as out:
        out.write(f"OFF\n{mesh.vertex_count} {mesh.face_count} 0\n")
        np.savetxt(out, mesh.points, fmt="%.9g")
        np.savetxt(out, np.column_stack([np.full(mesh.face_count, 3), mesh.faces]), fmt="%d")
    assert os.path.getsize(off) > 1.5 * os.path.getsize(SAMPLES / "horse.ply")
    assert moraquin.Mesh.from_file(off).vertex_count == mesh.vertex_count
    assert sharded._estimated_cost(off) == sharded._estimated_cost(SAMPLES / "horse.ply") == mesh.vertex_count ** 2
    assert sharded._estimated_cost(tmp_path / "missing.ply") == 0


@pytest.mark.parametrize("cost, open_cost, cluster_threads, expected", [
    (1, 24, 8, 1),  # many meshes left: one thread each
    (1, 2, 8, 4),  # one of the last two: half the cluster
    (5, 5, 8, 8),  # the last one: all of it
    (0, 0, 8, 8),  # files that cannot be read cost nothing
    (0, 10, 8, 1),  # never none
])
def test_a_mesh_of_a_batch_gets_threads_by_its_part_of_the_work_left(cost, open_cost, cluster_threads, expected):
    assert sharded._threads_for(cost, open_cost, cluster_threads) == expected


def test_batches_on_workers_of_several_threads_give_the_single_runs_results():
    # Horse is sharded, the others run on a whole worker or, with threads=1, two at a time on one.
    cluster = local_cluster(2, 2)
    paths = [SAMPLES / mesh for mesh in SAMPLE_MESHES]
    singles = {str(path): moraquin.detect_file(path) for path in paths}
    with cluster, distributed.Client(cluster, timeout=60) as client:
        for threads in (None, 1):
            outcomes = list(sharded.detect_many(paths, client, threads=threads, timeout=TIMEOUT))
            assert sorted(outcome.path for outcome in outcomes) == sorted(singles)
            for outcome in outcomes:
                assert outcome.error is None
                single = singles[outcome.path]
                for name in ("responses", "saliency", "salient_indices"):
                    assert getattr(outcome.result, name).tobytes() == getattr(single, name).tobytes(), name


def test_a_batch_goes_on_while_the_caller_holds_an_outcome(client, tmp_path):
    # Eight meshes on four workers of one thread: the two horses sharded, six whole meshes for
    # four threads. While the caller holds the first outcome, the other meshes are still handed
    # out as workers free up, and all six run.
    paths = []
    for copy in (1, 2):
        for mesh in SAMPLE_MESHES:
            path = tmp_path / f"{os.path.splitext(mesh)[0]}{copy}{os.path.splitext(mesh)[1]}"
            path.write_bytes((SAMPLES / mesh).read_bytes())
            paths.append(path)

    def whole_meshes_done(dask_scheduler):
        return sum(1 for key, task in dask_scheduler.tasks.items()
                   if str(key).startswith("_mesh_task") and task.state == "memory")

    batch = sharded.detect_many(paths, client, timeout=TIMEOUT)
    outcomes = [next(batch)]
    deadline = time.monotonic() + TIMEOUT
    while client.run_on_scheduler(whole_meshes_done) < 6:
        assert time.monotonic() < deadline, "the batch stopped while the caller held an outcome"
        time.sleep(0.05)
    outcomes += list(batch)
    assert sorted(outcome.path for outcome in outcomes) == sorted(str(path) for path in paths)
    for outcome in outcomes:
        sample = os.path.basename(outcome.path).replace("1.", ".").replace("2.", ".")
        assert outcome.result.saliency.tobytes() == moraquin.detect_file(SAMPLES / sample).saliency.tobytes()


def test_a_killed_worker_costs_only_its_shards(client, tmp_path):
    pids = client.run(os.getpid)
    victim = sorted(pids.values())[0]
    killed = []

    def progress(stage, done, total):
        # Kill a worker while most shards of the first stage are still in flight.
        if not killed:
            os.kill(victim, signal.SIGKILL)
            killed.append(stage)

    result = sharded.detect(SAMPLES / "horse.ply", client, shards=64, progress=progress, timeout=TIMEOUT)
    assert killed
    client.wait_for_workers(4, timeout=60)
    assert victim not in client.run(os.getpid).values()
    single = moraquin.detect_file(SAMPLES / "horse.ply")
    assert csv_bytes(result, tmp_path, "sharded.csv") == csv_bytes(single, tmp_path, "single.csv")
    assert result.responses.tobytes() == single.responses.tobytes()
    assert np.array_equal(result.salient_indices, single.salient_indices)


def test_a_mesh_rewritten_in_place_gives_the_new_mesh_result(client, tmp_path):
    mesh = tmp_path / "m.off"
    original = (SAMPLES / "bunny.off").read_bytes()
    mesh.write_bytes(original)
    first = sharded.detect(mesh, client, shards=5, timeout=TIMEOUT)
    assert first.saliency.tobytes() == moraquin.detect_file(mesh).saliency.tobytes()

    # The same size and, as `cp -p` or `rsync -t` leave it, the same modification time.
    info = os.stat(mesh)
    lines = original.split(b"\n")
    lines[5] = lines[5].replace(b"1", b"2", 1) if b"1" in lines[5] else lines[5].replace(b"0", b"3", 1)
    changed = b"\n".join(lines)
    assert len(changed) == len(original) and changed != original
    mesh.write_bytes(changed)
    os.utime(mesh, ns=(info.st_atime_ns, info.st_mtime_ns))
    second = sharded.detect(mesh, client, shards=5, timeout=TIMEOUT)
    assert second.points.tobytes() == moraquin.detect_file(mesh).points.tobytes()
    assert second.points.tobytes() != first.points.tobytes()


def test_a_mesh_met_before_sends_its_records_first_and_the_callers_read_still_decides(client, tmp_path, monkeypatch):
    mesh = tmp_path / "m.off"
    original = (SAMPLES / "bunny.off").read_bytes()
    mesh.write_bytes(original)
    first = sharded.detect(mesh, client, shards=5, timeout=TIMEOUT)
    lines = original.split(b"\n")
    lines[5] = lines[5].replace(b"1", b"2", 1) if b"1" in lines[5] else lines[5].replace(b"0", b"3", 1)
    changed = b"\n".join(lines)
    assert len(changed) == len(original) and changed != original

    events, rewrite = [], []
    submit_map = client.map

    def recorded_map(task, *args, **kwargs):
        events.append(task.__name__)
        return submit_map(task, *args, **kwargs)

    monkeypatch.setattr(client, "map", recorded_map)

    class CallersMesh(moraquin.Mesh):
        @classmethod
        def from_file(cls, path, *args, **kwargs):
            events.append("caller's load")
            if rewrite:
                mesh.write_bytes(rewrite.pop())
            return moraquin.Mesh.from_file(path, *args, **kwargs)

    monkeypatch.setattr(sharded, "Mesh", CallersMesh)
    again = sharded.detect(mesh, client, shards=5, timeout=TIMEOUT)
    assert events == ["_records_shard", "caller's load", "_inhibition_shard"]
    assert again.saliency.tobytes() == first.saliency.tobytes()

    # The file rewritten after the caller hashed it, before its own read: the records sent
    # early are of the old mesh, and the result is the new one's.
    events.clear()
    rewrite.append(changed)
    third = sharded.detect(mesh, client, shards=5, timeout=TIMEOUT)
    assert events == ["_records_shard", "caller's load", "_records_shard", "_inhibition_shard"]
    single = moraquin.detect_file(mesh)
    assert third.points.tobytes() == single.points.tobytes() != first.points.tobytes()
    assert third.saliency.tobytes() == single.saliency.tobytes()


def test_wrong_shards_paths_and_outputs_are_refused_before_any_task(client, tmp_path):
    with pytest.raises(ValueError, match="shards"):
        sharded.detect(SAMPLES / "bunny.off", client, shards=0)
    with pytest.raises(TypeError, match="list"):
        list(sharded.detect_many(str(SAMPLES / "bunny.off"), client))
    mesh = tmp_path / "h.ply"
    mesh.write_bytes((SAMPLES / "horse.ply").read_bytes())
    with pytest.raises(ValueError, match="overwrite the input mesh"):
        list(sharded.detect_many([mesh], client, out_dir=tmp_path))
    assert mesh.read_bytes() == (SAMPLES / "horse.ply").read_bytes()
