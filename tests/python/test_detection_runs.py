"""How a detection runs inside Python: the GIL, Ctrl-C, progress, memory, the console, the cache
and the steps over vertex ranges."""

import _thread
import os
import pickle
import re
import sys
import threading
import time

import numpy as np
import pytest

import moraquin
from conftest import EXPECTED, SAMPLES, grid_mesh

BUNNY = SAMPLES / "bunny.off"


@pytest.fixture(scope="module")
def large_grid():
    """A mesh whose detection on two threads takes several seconds."""
    return grid_mesh(300, bump=20.0)


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_progress_reaches_the_end_of_both_stages_on_the_calling_thread():
    calls = []
    caller = threading.get_ident()
    moraquin.detect_file(BUNNY, progress=lambda *call: calls.append(call + (threading.get_ident(),)))
    assert {call[3] for call in calls} == {caller}
    for stage, interval in (("vertex_records", 500), ("inhibition", 1024)):
        done = [call[1] for call in calls if call[0] == stage]
        assert done == list(range(interval, 1839, interval)) + [1839]
        assert {call[2] for call in calls if call[0] == stage} == {1839}
    assert [call[0] for call in calls] == sorted((call[0] for call in calls), key=["vertex_records", "inhibition"].index)


class Stop(Exception):
    pass


@pytest.mark.parametrize("stage", ["vertex_records", "inhibition"])
def test_progress_that_raises_stops_the_run_and_reraises(large_grid, stage):
    calls = []

    def progress(current, done, total):
        calls.append(current)
        if current == stage:
            raise Stop(done)

    with pytest.raises(Stop):
        moraquin.detect(*large_grid, progress=progress, threads=2)
    # Nothing ran after the raise: no further report of that stage, no later stage.
    assert calls[-1] == stage and calls.count(stage) == 1


def test_ctrl_c_stops_a_run_before_its_end_and_the_interpreter_goes_on(large_grid):
    reports = []

    def progress(stage, done, total):
        reports.append((stage, done, total))
        if len(reports) == 1:
            # Ctrl-C at the first report: the run sees it at its next look at the signals.
            _thread.interrupt_main()

    with pytest.raises(KeyboardInterrupt):
        moraquin.detect(*large_grid, progress=progress, threads=2)
    # Stopped inside the first stage: the inhibition never started.
    assert reports and all(stage == "vertex_records" for stage, _, _ in reports)
    # The run left nothing behind that a later one trips over.
    assert len(moraquin.detect_file(BUNNY).salient_indices) == 50


def test_the_gil_is_released_while_the_detector_works(large_grid):
    mesh = moraquin.Mesh.from_arrays(*large_grid)
    ticks = [0]
    seen = []  # the other thread's ticks at each progress report
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks[0] += 1
            stop.wait(0.0005)

    switch_interval = sys.getswitchinterval()
    # No forced switch: the counting thread gets the GIL only when this one lets go of it, and
    # the progress reports, which hold it, never wait. So it can tick between two reports only
    # while the detector runs without the GIL.
    sys.setswitchinterval(1000.0)
    counter = threading.Thread(target=count)
    try:
        counter.start()
        mesh.vertex_records(0, 3000, moraquin.Settings(threads=1),
                            progress=lambda stage, done, total: seen.append(ticks[0]))
    finally:
        stop.set()
        counter.join()
        sys.setswitchinterval(switch_interval)
    assert len(seen) == 6 and seen[-1] > seen[0], seen


def test_repeated_calls_do_not_grow_memory():
    path = SAMPLES / "camelhead.off"
    for _ in range(3):
        moraquin.detect_file(path).to_csv("/dev/null")
    before = rss_bytes()
    for _ in range(25):
        moraquin.detect_file(path).to_csv("/dev/null")
    grown = rss_bytes() - before
    # One result of this mesh is about 1 MiB; a leak of results or records would show 25 of them.
    assert grown < 8 * 2**20, grown


def test_quiet_run_prints_nothing_even_from_cxx(capfd, tmp_path):
    moraquin.detect_file(BUNNY, cache_dir=tmp_path)
    moraquin.detect_file(BUNNY, cache_dir=tmp_path)
    moraquin.detect(*grid_mesh(12), threads=1)
    assert capfd.readouterr() == ("", "")


def test_cache_is_the_command_lines_file_and_is_read_back(capsys, tmp_path):
    first = moraquin.detect_file(BUNNY, cache_dir=tmp_path)
    cache = tmp_path / "bunny.off_partial_results_0.vnb"
    assert cache.read_bytes() == (EXPECTED / "bunny" / "records.vnb").read_bytes()
    second = moraquin.detect_file(BUNNY, cache_dir=tmp_path, verbose=True)
    assert "reading VertexNeighbourVector . . " + str(cache) in capsys.readouterr().out
    assert second.saliency.tobytes() == first.saliency.tobytes()
    # Arrays are cached under a name made of their content.
    mesh = moraquin.Mesh.from_file(BUNNY)
    moraquin.detect(mesh.points, mesh.faces, cache_dir=tmp_path)
    assert len(list(tmp_path.glob("arrays-*_partial_results_0.vnb"))) == 1


def test_writing_to_a_device_leaves_the_device(tmp_path):
    moraquin.detect_file(BUNNY).to_csv("/dev/null")
    assert not os.path.isfile("/dev/null")


def test_result_is_read_only_and_pickles():
    result = moraquin.detect_file(BUNNY)
    with pytest.raises(ValueError):
        result.saliency[0] = 1.0
    with pytest.raises(AttributeError):
        result.saliency = None
    copy = pickle.loads(pickle.dumps(result))
    assert repr(copy) == repr(result) == \
        "moraquin.Result(vertices=1839, faces=3674, salient=50, boundary_zone=0, max_saliency=1.73601)"
    assert copy.params == result.params and copy.responses.tobytes() == result.responses.tobytes()
    assert not copy.points.flags.writeable


RANGES = [[(0, 1839)], [(0, 1), (1, 700), (700, 1839)], [(1200, 1839), (0, 500), (500, 1200)]]


@pytest.mark.parametrize("ranges", RANGES, ids=["one", "uneven", "shuffled"])
def test_steps_over_vertex_ranges_join_into_the_single_run(tmp_path, capsys, ranges):
    settings = moraquin.Settings(params=[0.004, 0.6, 0.04, 30, 0.3, 0.05, 4], threads=2)
    mesh = moraquin.Mesh.from_file(BUNNY)
    # What crosses between processes crosses as pickles.
    blocks = [pickle.loads(pickle.dumps(mesh.vertex_records(b, e, settings))) for b, e in ranges]
    detection = mesh.start(settings, verbose=True)
    detection.set_records(moraquin.VertexRecords.join(blocks))
    detection.select()
    vote_input = pickle.loads(pickle.dumps(detection.inhibition_input()))
    rows = [mesh.inhibit(vote_input, b, e, settings) for b, e in ranges]
    in_one_pass = mesh.inhibit_ranges(vote_input, ranges, settings)

    def contents(rows):
        return [(r.begin, r.end, r.responses.tobytes(), r.kept.tobytes()) for r in rows]

    assert contents(in_one_pass) == contents(rows)
    detection.apply_inhibition(in_one_pass)
    result = detection.finish()
    stepped = capsys.readouterr().out
    single = moraquin.detect_file(BUNNY, params=settings.values, verbose=True)
    assert mask_times(stepped) == mask_times(capsys.readouterr().out)
    result.to_csv(tmp_path / "stepped.csv")
    single.to_csv(tmp_path / "single.csv")
    assert (tmp_path / "stepped.csv").read_bytes() == (tmp_path / "single.csv").read_bytes()


def mask_times(text):
    text = re.sub(r"in [-0-9.e]+sec", "in <seconds>sec", text)
    return re.sub(r"time elapsed : [-0-9.e]+ sec", "time elapsed : <seconds> sec", text)


def test_steps_out_of_order_or_incomplete_are_refused():
    settings = moraquin.Settings()
    mesh = moraquin.Mesh.from_file(BUNNY)
    detection = mesh.start(settings)
    with pytest.raises(ValueError, match="does not follow"):
        detection.select()
    with pytest.raises(ValueError, match="do not meet"):
        moraquin.VertexRecords.join([mesh.vertex_records(0, 10, settings), mesh.vertex_records(11, 20, settings)])
    with pytest.raises(ValueError, match="not the 1839 vertices"):
        detection.set_records(mesh.vertex_records(0, 10, settings))
    with pytest.raises(ValueError, match="not inside the mesh"):
        mesh.vertex_records(5, 1840, settings)
    detection.compute_records()
    detection.select()
    vote_input = detection.inhibition_input()
    with pytest.raises(ValueError, match="exactly once"):
        detection.apply_inhibition([mesh.inhibit(vote_input, 0, 900, settings),
                                    mesh.inhibit(vote_input, 901, 1839, settings)])
    with pytest.raises(ValueError, match="not inside the mesh"):
        mesh.inhibit_ranges(vote_input, [(0, 900), (900, 1840)], settings)


def test_mesh_loaded_on_any_thread_count_is_the_same():
    horse = SAMPLES / "horse.ply"
    one = moraquin.Mesh.from_file(horse, threads=1)
    for threads in (2, 0):
        many = moraquin.Mesh.from_file(horse, threads=threads)
        assert many.normals.tobytes() == one.normals.tobytes()
        built = moraquin.Mesh.from_arrays(one.points, one.faces, threads=threads)
        assert built.normals.tobytes() == one.normals.tobytes()
    with pytest.raises(ValueError):
        moraquin.Mesh.from_file(horse, threads=-1)
    with pytest.raises(TypeError):
        moraquin.Mesh.from_file(horse, threads=True)
