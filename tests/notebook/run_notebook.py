"""Runs a small notebook that calls moraquin.detect_file on a sample mesh through Debian's
jupyter-nbconvert (executed, to HTML), then has notebook_check.cjs open the HTML in headless
Chromium and check the inline viewer: ready, with the counts of the command line's JSON summary
of the same mesh.

Usage: run_notebook.py MORAQUIN_CLI MESH DIR [--screenshot PNG]
PYTHONPATH must hold the built package (the kernel inherits it) and NODE_PATH playwright-core.
Exit status 0 when the check passes, 1 when it fails, 77 (skipped) without jupyter-nbconvert,
nbformat, ipykernel, node or Chromium.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys

SKIPPED = 77


def skip(reason):
    print(f"notebook: skipped: {reason}")
    sys.exit(SKIPPED)


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--screenshot"):
        print("usage: run_notebook.py MORAQUIN_CLI MESH DIR [--screenshot PNG]", file=sys.stderr)
        return 2
    cli, mesh, directory = argv[0], pathlib.Path(argv[1]).resolve(), pathlib.Path(argv[2])
    nbconvert = shutil.which("jupyter-nbconvert")
    if nbconvert is None:
        skip("jupyter-nbconvert is not installed")
    try:
        import ipykernel  # noqa: F401  (the kernel the notebook runs in)
        import nbformat
    except ImportError as error:
        skip(f"{error.name} is not installed")
    node = shutil.which("node")
    if node is None:
        skip("node is not installed")

    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    summary_path = directory / "summary.json"
    subprocess.run([cli, "-q", "-o", str(directory), "--json", str(summary_path), str(mesh)], check=True,
                   stdout=subprocess.DEVNULL, timeout=300)
    summary = json.loads(summary_path.read_text())

    # The notebook runs in its own folder, beside its copy of the mesh, as a reader's would.
    shutil.copyfile(mesh, directory / mesh.name)
    notebook = nbformat.v4.new_notebook()
    notebook.cells = [
        nbformat.v4.new_markdown_cell(f"Salient vertices of `{mesh.name}`"),
        nbformat.v4.new_code_cell("import moraquin"),
        nbformat.v4.new_code_cell(f"result = moraquin.detect_file({mesh.name!r})\nresult"),
    ]
    notebook.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3", "language": "python"}
    notebook_path = directory / "viewer.ipynb"
    nbformat.write(notebook, notebook_path)
    subprocess.run([nbconvert, "--to", "html", "--execute", "--ExecutePreprocessor.timeout=600",
                    "--output-dir", str(directory), str(notebook_path)], check=True, timeout=900)

    expected = {"vertices": summary["vertices"], "faces": summary["faces"], "salient": len(summary["salient"])}
    command = [node, str(pathlib.Path(__file__).with_name("notebook_check.cjs")), str(directory / "viewer.html"),
               json.dumps(expected), *argv[3:]]
    return subprocess.run(command, timeout=600).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
