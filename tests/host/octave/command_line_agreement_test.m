function command_line_agreement_test (samples, program)
  % The module and the command line agree: the same mesh and parameter vector give the same
  % vertices, normals, colours, saliency values and flags.
  [~, cleanup] = scratch_directory ();
  runs = {"bunny.off", {}, "";
          "spot.obj", {20}, "--params 20";
          "camelhead.off", {[0.004 0.6 0.04 30 0.3 0.05 4]}, "--params 0.004,0.6,0.04,30,0.3,0.05,4"};
  for k = 1:rows (runs)
    [mesh, parameters, options] = runs{k, :};
    [Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue] = ...
        Moraquin (samples, mesh, parameters{:});
    command = sprintf ('"%s" --quiet %s --csv command_line.csv "%s"', program, options, fullfile (samples, mesh));
    [status, output] = system (command);
    assert (status == 0, "%s failed (%d): %s", command, status, output);
    table = double (single (dlmread ("command_line.csv", ",", 1, 0)));
    assert (isequal (size (table), [columns(Vertices) 13]), "%s: CSV is %dx%d", mesh, size (table));
    assert (all (table(:, 13) == 0 | table(:, 13) == 1), [mesh ": boundary column not 0/1"]);
    assert (isequal (table(:, 1)', 0:columns (Vertices) - 1), [mesh ": vertex numbers differ"]);
    assert (isequal ([Vertices; Normals; VColors]', table(:, 2:10)), [mesh ": vertex attributes differ"]);
    assert (isequal ([SalientVertices SaliencyValue], table(:, 11:12)), [mesh ": saliency differs"]);
  end
end
