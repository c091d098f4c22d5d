function help_text_test ()
  % `help Moraquin` shows the call, the parameter vector and the order of the outputs.
  text = evalc ("help Moraquin");
  for expected = {"[Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue]", ...
                  "max_salient_vertices", "boundary_radius_factor", "fifth output holds", ...
                  "Moraquin:fileNotRead", "OMP_NUM_THREADS"}
    assert (! isempty (strfind (text, expected{1})), ["help lacks: " expected{1}]);
  end
  % `help MoraquinMesh` shows the in-memory call, its matrices, the weld flag and its identifiers.
  text = evalc ("help MoraquinMesh");
  for expected = {"MoraquinMesh(V, F, parameters, weld)", "3 x nV", "nF x 3", "bit for bit", "weld: true", ...
                  "Moraquin:vertexMatrix", "Moraquin:faceIndex", "Moraquin:weldFlag"}
    assert (! isempty (strfind (text, expected{1})), ["help lacks: " expected{1}]);
  end
end
