function help_text_test ()
  % `help Moraquin` shows the call, the parameter vector and the order of the outputs.
  text = evalc ("help Moraquin");
  for expected = {"[Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue]", ...
                  "max_salient_vertices", "boundary_radius_factor", "fifth output holds", ...
                  "Moraquin:fileNotRead", "OMP_NUM_THREADS"}
    assert (! isempty (strfind (text, expected{1})), ["help lacks: " expected{1}]);
  end
end
