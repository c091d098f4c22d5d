"""In-process against sharded detection on local Dask worker processes sharing the same cores.

    PYTHONPATH=build/python /usr/bin/python3 bench/distributed_benchmark.py [--cores 8] [--sphere 1000]
        [--workers 1,2,4,8] [--rounds 3] [--first-runs 1] [--shards N] [--no-horse] [--batch]

For each mesh (samples/horse.ply and a generated noisy UV sphere of rings x rings + 2 vertices)
and each W: FIRST_RUNS new clusters of W worker processes of CORES / W threads, the first
moraquin.distributed.detect of each timed on its own (the workers import the package and load the
mesh), then on the last of them ROUNDS rounds each of the in-process detect_file on CORES threads
and a sharded run on the warm cluster, alternating, so that the load of a shared machine falls on
both alike. Every sharded result is checked bit for bit against the in-process one. Prints a
Markdown table of medians, then the per-vertex costs and the bytes moved that the scaling model
of docs/distributed.md reads. With --batch, a second table the same way for a batch of the four
samples twice over (eight meshes): moraquin.distributed.detect_many on each cluster against
detect_file on CORES threads one mesh after another.
"""

import argparse
import os
import pathlib
import pickle
import statistics
import tempfile
import time

import numpy as np

import moraquin
from moraquin import distributed as sharded

ROOT = pathlib.Path(__file__).resolve().parents[1]


def noisy_sphere(rings, noise=0.01, seed=1):
    """A UV sphere of `rings` latitude rings of `rings` vertices and two poles, each vertex moved
    along its radius by up to `noise` of the radius (seeded)."""
    latitude = np.pi * (np.arange(rings) + 1) / (rings + 1)
    longitude = 2 * np.pi * np.arange(rings) / rings
    lat, lon = np.meshgrid(latitude, longitude, indexing="ij")
    points = np.stack([np.sin(lat) * np.cos(lon), np.sin(lat) * np.sin(lon), np.cos(lat)], axis=-1).reshape(-1, 3)
    points = np.concatenate([[[0.0, 0.0, 1.0]], points, [[0.0, 0.0, -1.0]]])
    points *= 1.0 + noise * np.random.default_rng(seed).uniform(-1.0, 1.0, (len(points), 1))
    index = 1 + np.arange(rings * rings).reshape(rings, rings)
    nxt = np.roll(index, -1, axis=1)
    faces = [np.stack([np.zeros(rings, int), index[0], nxt[0]], axis=1)]
    a, b, c, d = index[:-1], nxt[:-1], index[1:], nxt[1:]
    faces += [np.stack([a.ravel(), c.ravel(), b.ravel()], axis=1), np.stack([b.ravel(), c.ravel(), d.ravel()], axis=1)]
    south = len(points) - 1
    faces.append(np.stack([np.full(rings, south), nxt[-1], index[-1]], axis=1))
    return points, np.concatenate(faces)


def write_off(path, vertices, faces):
    with open(path, "w") as out:
        out.write(f"OFF\n{len(vertices)} {len(faces)} 0\n")
        np.savetxt(out, vertices.astype(np.float32).astype(np.float64), fmt="%.9g")
        np.savetxt(out, np.hstack([np.full((len(faces), 1), 3), faces]), fmt="%d")


def local_cluster(workers, threads):
    import distributed

    return distributed.LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                                    host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                    worker_dashboard_address="127.0.0.1:0", scheduler_kwargs={"dashboard": False})


def alternating_on_clusters(workers, threads, first_runs, rounds, local_run, cluster_run, agree, reference):
    """The first cluster_run(client) on each of `first_runs` new clusters, then `rounds` rounds of
    local_run() and cluster_run(client) alternating on the last cluster, each cluster result
    checked with agree(result, reference), the reference being the latest local result. Returns
    the medians (first, local, cluster), whether all agreed, the load averages before and after,
    and the last cluster's Client.nthreads()."""
    import distributed

    load = [os.getloadavg()[0]]
    first_times, local_times, cluster_times, agreed = [], [], [], True
    for attempt in range(first_runs):
        cluster = local_cluster(workers, threads)
        client = distributed.Client(cluster)
        result, first_time = timed(lambda: cluster_run(client))
        agreed = agreed and agree(result, reference)
        first_times.append(first_time)
        if attempt + 1 < first_runs:
            client.close()
            cluster.close()
    for _ in range(rounds):
        reference, local_time = timed(local_run)
        result, cluster_time = timed(lambda: cluster_run(client))
        agreed = agreed and agree(result, reference)
        local_times.append(local_time)
        cluster_times.append(cluster_time)
    load.append(os.getloadavg()[0])
    nthreads = client.nthreads()
    client.close()
    cluster.close()
    medians = [statistics.median(times) for times in (first_times, local_times, cluster_times)]
    return medians, agreed, load, nthreads


def batch_rows(arguments, scratch):
    """The batch table's rows: the four samples twice over, one worker count at a time."""
    paths = []
    for copy in (1, 2):
        for sample in ("bunny.off", "camelhead.off", "spot.obj", "horse.ply"):
            path = scratch / f"{pathlib.Path(sample).stem}{copy}{pathlib.Path(sample).suffix}"
            path.write_bytes((ROOT / "samples" / sample).read_bytes())
            paths.append(path)

    def one_after_another():
        return {str(path): moraquin.detect_file(path, threads=arguments.cores) for path in paths}

    def batch(client):
        outcomes = list(sharded.detect_many(paths, client))
        return {outcome.path: outcome.result for outcome in outcomes if outcome.error is None}

    def same(results, singles):
        return sorted(results) == sorted(singles) and all(same_result(results[key], singles[key]) for key in singles)

    rows = []
    singles = one_after_another()
    for workers in (int(w) for w in arguments.workers.split(",")):
        threads = max(1, arguments.cores // workers)
        (first, local, warm), identical, load, _ = alternating_on_clusters(
            workers, threads, max(1, arguments.first_runs), arguments.rounds, one_after_another, batch, same, singles)
        rows.append(dict(run=f"{workers} x {threads}", local=local, first=first, warm=warm,
                         same="yes" if identical else "NO", load=load))
        print(rows[-1], flush=True)
    for path in paths:
        os.remove(path)
    return rows


def timed(call):
    started = time.perf_counter()
    value = call()
    return value, time.perf_counter() - started


def same_result(result, single):
    return all(getattr(result, name).tobytes() == getattr(single, name).tobytes()
               for name in ("saliency", "salient_indices", "responses"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cores", type=int, default=8)
    parser.add_argument("--sphere", type=int, default=1000, help="rings of the sphere (rings^2 + 2 vertices); 0: none")
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--rounds", type=int, default=3, help="alternating in-process and warm sharded runs")
    parser.add_argument("--first-runs", type=int, default=1,
                        help="new clusters per worker count, each timed on its first run (the table gives the median)")
    parser.add_argument("--shards", type=int, default=None, help="distributed.detect's shards (default: its own)")
    parser.add_argument("--no-horse", action="store_true")
    parser.add_argument("--batch", action="store_true", help="also the batch of eight meshes (detect_many)")
    arguments = parser.parse_args()
    first_runs = max(1, arguments.first_runs)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="moraquin-bench-"))
    meshes = [] if arguments.no_horse else [ROOT / "samples" / "horse.ply"]
    generated = []
    if arguments.sphere:
        sphere_path = scratch / f"sphere{arguments.sphere}.off"
        write_off(sphere_path, *noisy_sphere(arguments.sphere))
        generated.append(sphere_path)
    meshes += generated
    rows, costs = [], []
    for path in meshes:
        mesh = moraquin.Mesh.from_file(path)
        single = moraquin.detect_file(path, threads=arguments.cores)
        # Per-stage costs on one core, from one shard of a few hundred vertices in the middle.
        settings = moraquin.Settings(threads=1)
        middle = mesh.vertex_count // 2
        block, block_time = timed(lambda: mesh.vertex_records(middle, middle + 200, settings))
        detection = mesh.start(moraquin.Settings(threads=0))
        detection.compute_records()
        detection.select()
        vote_input = detection.inhibition_input()
        rows_block, inhibit_time = timed(lambda: mesh.inhibit(vote_input, middle, middle + 200, settings))
        costs.append(dict(
            mesh=path.name, vertices=mesh.vertex_count,
            record_ms=1000 * block_time / 200, inhibit_ms=1000 * inhibit_time / 200,
            record_bytes=len(pickle.dumps(block)) / 200, row_bytes=len(pickle.dumps(rows_block)) / 200,
            input_bytes=len(pickle.dumps(vote_input)) / mesh.vertex_count))
        del detection, vote_input
        for workers in (int(w) for w in arguments.workers.split(",")):
            threads = max(1, arguments.cores // workers)
            (first, local, warm), same, load, nthreads = alternating_on_clusters(
                workers, threads, first_runs, arguments.rounds,
                lambda: moraquin.detect_file(path, threads=arguments.cores),
                lambda client: sharded.detect(path, client, arguments.shards), same_result, single)
            shards = arguments.shards or sharded.default_shards(nthreads, mesh.vertex_count)
            if shards is None:
                tasks = len(sharded.worker_shares(nthreads, mesh.vertex_count))
            else:
                tasks = len(sharded.shard_ranges(mesh.vertex_count, shards))
            rows.append(dict(mesh=path.name, vertices=mesh.vertex_count, run=f"{workers} x {threads}",
                             cores=workers * threads, local=local, first=first, warm=warm, tasks=tasks,
                             same="yes" if same else "NO", load=load))
            print(rows[-1], flush=True)
    print(f"\nmedians of {arguments.rounds} alternating rounds; the first run on a new cluster on its own "
          f"(median of {first_runs} clusters)")
    print("| mesh | vertices | workers x threads | in-process s | first run s | vs in-process | warm run s | "
          "vs in-process | tasks a stage | bit-identical | load average |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|---|---|")
    for row in rows:
        print(f"| {row['mesh']} | {row['vertices']} | {row['run']} | {row['local']:.2f} | {row['first']:.2f} | "
              f"{row['first'] / row['local']:.2f} | {row['warm']:.2f} | {row['warm'] / row['local']:.2f} | "
              f"{row['tasks']} | {row['same']} | {row['load'][0]:.0f} to {row['load'][1]:.0f} |")
    print("\nper-vertex costs on one core and bytes moved per vertex:")
    for cost in costs:
        print(cost)
    if arguments.batch:
        batch = batch_rows(arguments, scratch)
        print(f"\nthe batch of eight meshes: medians of {arguments.rounds} alternating rounds; the first batch on "
              f"a new cluster on its own (median of {first_runs} clusters)")
        print("| workers x threads | one after another s | first batch s | vs one after another | warm batch s | "
              "vs one after another | bit-identical | load average |")
        print("|---|---:|---:|---:|---:|---:|---|---|")
        for row in batch:
            print(f"| {row['run']} | {row['local']:.2f} | {row['first']:.2f} | {row['first'] / row['local']:.2f} | "
                  f"{row['warm']:.2f} | {row['warm'] / row['local']:.2f} | {row['same']} | "
                  f"{row['load'][0]:.0f} to {row['load'][1]:.0f} |")
    for path in generated:
        os.remove(path)


if __name__ == "__main__":
    main()
