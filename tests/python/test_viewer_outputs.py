"""save_html and to_json write the command line's --html page and --json summary of the same
result: the JSON byte for byte, the page with the same title and embedded data; the notebook's
inline page and show() carry that same page."""

import html
import os
import pathlib
import re
import subprocess
import webbrowser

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


@pytest.fixture
def bunny():
    if not moraquin._moraquin.viewer_available():
        pytest.skip("this build has no viewer page")
    return moraquin.detect_file(SAMPLES / "bunny.off")


def test_notebook_html_is_the_page_in_an_iframe(tmp_path, bunny):
    bunny.save_html(tmp_path / "page.html")
    shown = bunny._repr_html_()
    match = re.fullmatch(r'<iframe [^>]*srcdoc="([^"]*)"></iframe>', shown)
    assert match, shown[:200]
    assert html.unescape(match.group(1)) == (tmp_path / "page.html").read_text(encoding="utf-8")
    assert 'sandbox="allow-scripts allow-downloads"' in shown
    # Two results, two pages: each frame holds its own result.
    other = moraquin.detect_file(SAMPLES / "spot.obj")
    assert other._repr_html_() != shown


@pytest.mark.parametrize("given", [True, False])
def test_show_writes_the_page_and_opens_it(tmp_path, monkeypatch, bunny, given):
    opened = []
    monkeypatch.setattr(webbrowser, "open", lambda url, *args, **kwargs: opened.append(url))
    path = bunny.show(tmp_path / "shown.html" if given else None, name="bunny.off")
    try:
        assert opened == [pathlib.Path(path).resolve().as_uri()]
        bunny.save_html(tmp_path / "saved.html", name="bunny.off")
        assert pathlib.Path(path).read_bytes() == (tmp_path / "saved.html").read_bytes()
        assert given == (pathlib.Path(path) == tmp_path / "shown.html")
    finally:
        if not given:
            os.unlink(path)


def test_show_of_an_unwritable_path_is_an_os_error(tmp_path, monkeypatch, bunny):
    monkeypatch.setattr(webbrowser, "open", lambda url, *args, **kwargs: pytest.fail("opened " + url))
    with pytest.raises(OSError, match="missing"):
        bunny.show(tmp_path / "missing" / "page.html")
