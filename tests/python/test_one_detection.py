"""The detection every front end drives: the cache policy in Python as on the command line, and
detections on several threads at once."""

import shutil
import threading
import warnings

import numpy as np
import pytest

import moraquin
from conftest import SAMPLES


def _stretched_copy(source, target, factor):
    """`source`, an OFF file, with every z multiplied by `factor`: the same vertex count."""
    lines = source.read_text().splitlines()
    counts = lines[1].split()
    vertex_count = int(counts[0])
    for index in range(2, 2 + vertex_count):
        x, y, z = lines[index].split()[:3]
        lines[index] = f"{x} {y} {float(z) * factor!r}"
    target.write_text("\n".join(lines) + "\n")


def _same(first, second):
    return (np.array_equal(first.saliency, second.saliency) and np.array_equal(first.points, second.points)
            and np.array_equal(first.salient_indices, second.salient_indices))


def test_a_cache_that_does_not_fit_is_refused_with_a_warning_and_the_result_is_fresh(tmp_path):
    mesh = tmp_path / "m.off"
    cache = tmp_path / "cache"
    cache.mkdir()
    shutil.copy(SAMPLES / "bunny.off", mesh)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", moraquin.MoraquinWarning)
        moraquin.detect_file(mesh, cache_dir=cache)

    _stretched_copy(SAMPLES / "bunny.off", mesh, 1.5)
    fresh = moraquin.detect_file(mesh)
    with pytest.warns(moraquin.MoraquinWarning, match="not the one it was computed from"):
        stretched = moraquin.detect_file(mesh, cache_dir=cache)
    assert _same(stretched, fresh)
    assert any("not the one it was computed from" in note for note in stretched.notes)

    # The cache now holds the stretched mesh's records at epsilon factor 0.003.
    fresh = moraquin.detect_file(mesh, epsilon_factor=0.006)
    with pytest.warns(moraquin.MoraquinWarning, match="epsilon_factor 0.003, this run uses 0.006"):
        other = moraquin.detect_file(mesh, epsilon_factor=0.006, cache_dir=cache)
    assert _same(other, fresh)
    assert other.params["epsilon_factor"] == pytest.approx(0.006)

    # A cache that fits is read, and says so.
    with pytest.warns(moraquin.MoraquinWarning, match="its key fits the mesh"):
        again = moraquin.detect_file(mesh, epsilon_factor=0.006, cache_dir=cache)
    assert _same(again, fresh)


def test_detections_on_two_threads_overlap_in_both_long_stages():
    # Each thread waits at its first report of a stage until the other has reached that stage
    # too: if the stages of two detections could not run at the same time, the wait would fail.
    barriers = {stage: threading.Barrier(2, timeout=120) for stage in ("vertex_records", "inhibition")}
    errors = []

    def run():
        seen = set()

        def progress(stage, done, total):
            if stage not in seen:
                seen.add(stage)
                barriers[stage].wait()

        try:
            moraquin.detect_file(SAMPLES / "horse.ply", threads=1, progress=progress)
        except BaseException as error:  # noqa: B902 - reported below
            errors.append(error)

    threads = [threading.Thread(target=run) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=600)
    assert not any(thread.is_alive() for thread in threads)
    assert errors == []


def test_a_progress_callback_may_run_a_detection_of_its_own():
    inner = []

    def progress(stage, done, total):
        if stage == "inhibition" and not inner:
            inner.append(moraquin.detect_file(SAMPLES / "bunny.off", max_salient=5))

    outer = []
    thread = threading.Thread(target=lambda: outer.append(
        moraquin.detect_file(SAMPLES / "camelhead.off", progress=progress)))
    thread.start()
    thread.join(timeout=600)
    assert not thread.is_alive()
    assert len(inner) == 1 and len(inner[0].salient_indices) == 5
    assert len(outer) == 1 and len(outer[0].salient_indices) == 50
