"""The neighbourhood cache under concurrent and interrupted writers: a key never fits another
run's records, and a pipe in place of the cache is refused without blocking. Runs the command
line, as two users would."""

import os
import shutil
import signal
import subprocess
import time

import pytest

from conftest import SAMPLES

CLI = os.environ.get("MORAQUIN_CLI")
pytestmark = pytest.mark.skipif(CLI is None, reason="MORAQUIN_CLI names the command line to run")
FITS = "(its key fits the mesh)"


def start(arguments, cwd):
    return subprocess.Popen([CLI, *arguments], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def run(arguments, cwd):
    done = subprocess.run([CLI, *arguments], cwd=cwd, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done


def fresh_table(mesh, epsilon, cwd):
    return run(["-q", "--threads", "2", "--epsilon-factor", epsilon, "--csv", "-", mesh], cwd).stdout


def check_reader(mesh, epsilon, expected, cwd):
    """A run that may read the cache: when it says the key fits, its results are the fresh ones."""
    reader = run(["-q", "--threads", "2", "--epsilon-factor", epsilon, "-o", "out", "--csv", "-", mesh], cwd)
    if FITS in reader.stderr:
        assert reader.stdout == expected[(mesh, epsilon)], reader.stderr
    return FITS in reader.stderr


@pytest.fixture
def workspace(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    shutil.copy(SAMPLES / "bunny.off", tmp_path / "a" / "m.off")
    # Another mesh of the same file name and vertex count.
    lines = (SAMPLES / "bunny.off").read_text().splitlines()
    vertex_count = int(lines[1].split()[0])
    for index in range(2, 2 + vertex_count):
        x, y, z = lines[index].split()[:3]
        lines[index] = f"{x} {y} {float(z) * 1.25!r}"
    (tmp_path / "b" / "m.off").write_text("\n".join(lines) + "\n")
    expected = {(mesh, epsilon): fresh_table(mesh, epsilon, tmp_path)
                for mesh in ("a/m.off", "b/m.off") for epsilon in ("0.003", "0.004")}
    return tmp_path, expected


def test_two_writers_at_once_never_leave_a_fitting_key_on_foreign_records(workspace):
    cwd, expected = workspace
    pairs = [(("a/m.off", "0.003"), ("a/m.off", "0.004")), (("a/m.off", "0.003"), ("b/m.off", "0.003"))]
    fitting = 0
    for round_number in range(30):
        first, second = pairs[round_number % 2]
        writers = [start(["-q", "--threads", "2", "--epsilon-factor", epsilon, "--write-cache", "-o", "out", mesh], cwd)
                   for mesh, epsilon in (first, second)]
        for writer in writers:
            _, errors = writer.communicate(timeout=300)
            assert writer.returncode == 0, errors
        for mesh, epsilon in (first, second):
            fitting += check_reader(mesh, epsilon, expected, cwd)
    # The last writer's key fits its own records: the readers did read caches.
    assert fitting > 0


def test_a_writer_killed_at_any_point_leaves_no_fitting_key_on_foreign_records(workspace):
    cwd, expected = workspace
    run(["-q", "--epsilon-factor", "0.003", "--write-cache", "-o", "out", "a/m.off"], cwd)
    started = time.monotonic()
    run(["-q", "--epsilon-factor", "0.004", "--write-cache", "-o", "out", "a/m.off"], cwd)
    duration = time.monotonic() - started
    for round_number in range(20):
        mesh, epsilon = [("a/m.off", "0.003"), ("b/m.off", "0.003"), ("a/m.off", "0.004")][round_number % 3]
        writer = start(["-q", "--epsilon-factor", epsilon, "--write-cache", "-o", "out", mesh], cwd)
        # Kill points spread over the whole run, the writes at its end included.
        time.sleep(duration * (round_number % 10) / 9)
        writer.send_signal(signal.SIGKILL)
        writer.communicate(timeout=300)
        for reader_mesh, reader_epsilon in expected:
            check_reader(reader_mesh, reader_epsilon, expected, cwd)


@pytest.mark.parametrize("pipe", ["m.off_partial_results_0.vnb", "m.off_partial_results_0.vnb.key"])
def test_a_pipe_in_place_of_the_cache_or_its_key_is_refused_without_blocking(workspace, pipe):
    cwd, expected = workspace
    if pipe.endswith(".key"):
        run(["-q", "--write-cache", "-o", "out", "a/m.off"], cwd)
        os.remove(cwd / "out" / pipe)
    os.mkfifo(cwd / "out" / pipe)
    done = run(["-q", "--epsilon-factor", "0.003", "-o", "out", "--csv", "-", "a/m.off"], cwd)
    assert "not a regular file" in done.stderr
    assert done.stdout == expected[("a/m.off", "0.003")]
