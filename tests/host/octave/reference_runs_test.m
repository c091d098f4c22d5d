function reference_runs_test (samples, data)
  % Real calls on the sample meshes return the six matrices of the reference runs, element by
  % element, in output order (the fifth holds the saliency values, the sixth the 1/0 flags).
  [~, cleanup] = scratch_directory ();
  runs = {"bunny",             "bunny.off",     {};
          "spot_params1",      "spot.obj",      {20};
          "camelhead_params7", "camelhead.off", {[0.004 0.6 0.04 30 0.3 0.05 4]}};
  for k = 1:rows (runs)
    [run, mesh, parameters] = runs{k, :};
    [expected, expected_faces] = reference_result (data, run);
    n = rows (expected);
    % The module's console as the host shows it, captured for the run's comparison below.
    console = evalc ("[Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue] = Moraquin (samples, mesh, parameters{:});");

    assert (isequal (size (Vertices), [3 n]), "%s: Vertices is %dx%d", run, size (Vertices));
    assert (isequal (size (Normals), [3 n]), "%s: Normals is %dx%d", run, size (Normals));
    assert (isequal (size (VColors), [3 n]), "%s: VColors is %dx%d", run, size (VColors));
    assert (isequal (size (Faces), [3 rows(expected_faces)]), "%s: Faces is %dx%d", run, size (Faces));
    assert (isequal (size (SalientVertices), [n 1]), "%s: SalientVertices is %dx%d", run, size (SalientVertices));
    assert (isequal (size (SaliencyValue), [n 1]), "%s: SaliencyValue is %dx%d", run, size (SaliencyValue));

    assert (isequal (Vertices, expected(:, 2:4)'), [run ": Vertices differ"]);
    assert (isequal (Normals, expected(:, 5:7)'), [run ": Normals differ"]);
    assert (isequal (VColors, expected(:, 8:10)'), [run ": VColors differ"]);
    assert (isequal (Faces, expected_faces'), [run ": Faces differ"]);
    assert (isequal (SalientVertices, expected(:, 11)), [run ": saliency values differ"]);
    assert (isequal (SaliencyValue, expected(:, 12)), [run ": salient flags differ"]);
    assert (exist ("boundary_inhibited_in_red.off", "file") == 2, [run ": no boundary file"]);
    % The module reads the cache file but never writes it.
    assert (exist ([mesh "_partial_results_0.vnb"], "file") == 0, [run ": a cache file was written"]);

    % The console, with the mesh path and the timings masked, is the run's.
    path = [samples "//" mesh];
    console = strrep (console, path, "<mesh path>");
    console = regexprep (console, "(finito il  [0-9]+ in )[^\n]*(sec)", "$1<seconds>$2");
    console = regexprep (console, "(time elapsed : )[^\n]* sec", "$1<seconds> sec");
    expected_console = fileread (fullfile (data, "expected", run, "console.txt"));
    assert (strcmp (console, expected_console), [run ": console differs:\n" console]);
  end
end
