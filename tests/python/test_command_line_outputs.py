"""to_csv and to_ply write the command line's --csv and --ply bytes on every sample, through
detect_file, through detect on the loaded arrays and through an OFF file written from them."""

import numpy as np
import pytest

import moraquin
from conftest import SAMPLES, SAMPLE_MESHES, write_off


def outputs(result, directory):
    result.to_csv(directory / "out.csv")
    result.to_ply(directory / "out.ply")
    return (directory / "out.csv").read_bytes(), (directory / "out.ply").read_bytes()


@pytest.mark.parametrize("mesh", SAMPLE_MESHES)
def test_every_call_writes_the_command_line_files(cli_outputs, tmp_path, mesh):
    csv, ply, _ = cli_outputs(mesh)
    loaded = moraquin.Mesh.from_file(SAMPLES / mesh)
    # Arrays in float64 and int64, as numpy code holds them; the package converts.
    vertices, faces = loaded.points.astype(np.float64), loaded.faces.astype(np.int64)
    write_off(tmp_path / "round_trip.off", vertices, faces)
    runs = {
        "detect_file": moraquin.detect_file(SAMPLES / mesh),
        "detect": moraquin.detect(vertices, faces),
        "OFF round trip": moraquin.detect_file(tmp_path / "round_trip.off"),
    }
    for name, result in runs.items():
        written_csv, written_ply = outputs(result, tmp_path)
        assert written_csv == csv, name
        assert written_ply == ply, name


def test_parameter_vector_gives_the_command_line_files(cli_outputs, tmp_path):
    params = [0.004, 0.6, 0.04, 30]
    csv, ply, _ = cli_outputs("spot.obj", params)
    assert outputs(moraquin.detect_file(SAMPLES / "spot.obj", params=params), tmp_path) == (csv, ply)
