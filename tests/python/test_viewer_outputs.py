"""save_html and to_json write the command line's --html page and --json summary of the same
result: the JSON byte for byte, the page with the same title and embedded data."""

import subprocess

import pytest

import moraquin
from conftest import SAMPLES, command_line


@pytest.mark.parametrize("mesh", ["camelhead.off", "spot.obj"])
def test_json_and_page_equal_the_command_line_files(tmp_path, mesh):
    program = command_line()
    if program is None:
        pytest.skip("the moraquin command line is not built (set MORAQUIN_CLI)")
    if not moraquin._moraquin.viewer_available():
        pytest.skip("this build has no viewer page")
    subprocess.run([program, "--quiet", "--json", "cli.json", "--html", "cli.html", str(SAMPLES / mesh)],
                   cwd=tmp_path, capture_output=True, check=True, timeout=300)
    result = moraquin.detect_file(SAMPLES / mesh)
    result.to_json(tmp_path / "py.json", name=mesh)
    result.save_html(tmp_path / "py.html", name=mesh)
    assert (tmp_path / "py.json").read_bytes() == (tmp_path / "cli.json").read_bytes()
    assert (tmp_path / "py.html").read_bytes() == (tmp_path / "cli.html").read_bytes()


def test_unwritable_page_is_an_os_error(tmp_path):
    result = moraquin.detect_file(SAMPLES / "bunny.off")
    with pytest.raises(OSError, match="missing"):
        result.to_json(tmp_path / "missing" / "out.json")
