function mesh_call_test (samples)
  % MoraquinMesh on the file call's outputs gives the file call's six outputs bit for bit on every
  % sample, as 3 x N and as N x 3 matrices, and writes no file; a refused call has its identifier;
  % weld merges the seams of a grid cut into patches.
  [directory, cleanup] = scratch_directory ();
  meshes = {"bunny.off", "camelhead.off", "spot.obj", "horse.ply"};
  for k = 1:numel (meshes)
    mesh = meshes{k};
    evalc ("[V, N, C, F, S, flags] = Moraquin (samples, mesh, 30);");
    delete ("boundary_inhibited_in_red.off");
    evalc ("[V2, N2, C2, F2, S2, flags2] = MoraquinMesh (V, F, 30);");
    evalc ("[V3, N3, C3, F3, S3, flags3] = MoraquinMesh (V', F', 30, false);");
    for result = {{V2, N2, C2, F2, S2, flags2}, {V3, N3, C3, F3, S3, flags3}}
      assert (isequal (result{1}, {V, N, C, F, S, flags}), [mesh ": MoraquinMesh differs from Moraquin"]);
    end
    assert (numel (dir (directory)) == 2, [mesh ": MoraquinMesh wrote a file"]);
  end

  % A 9 x 9 grid with a bump, cut into 2 x 2 patches of 5 x 5 vertices with vertices of their own.
  V = []; F = [];
  for py = 0:1
    for px = 0:1
      [x, y] = meshgrid (4 * px + (0:4), 4 * py + (0:4));
      first = columns (V);
      V = [V, [x(:)'; y(:)'; 3 ./ (1 + 0.3 * ((x(:)' - 4) .^ 2 + (y(:)' - 4) .^ 2))]];
      for r = 0:3
        for c = 0:3
          a = first + c * 5 + r + 1;
          F = [F, [a; a + 1; a + 6], [a; a + 6; a + 5]];
        end
      end
    end
  end
  console = evalc ("[Vs, Ns, Cs, Fs, Ss, fs] = MoraquinMesh (V, F, [], 0);");
  assert (columns (Vs) == 100, "no weld: %d vertices", columns (Vs));
  assert (! isempty (strfind (console, "boundary vertices share their position")), console);
  console = evalc ("[Vw, Nw, Cw, Fw, Sw, fw] = MoraquinMesh (V, F, [], true);");
  assert (isequal (size (Vw), [3 81]) && isequal (size (Fw), [3 128]), "weld: %dx%d vertices", size (Vw));
  assert (! isempty (strfind (console, "Warning: welded: 19 vertices merged")), console);
  evalc ("[Va, Na, Ca, Fa, Sa, fa] = MoraquinMesh (Vw, Fw);");
  assert (isequal ({Va, Na, Ca, Fa, Sa, fa}, {Vw, Nw, Cw, Fw, Sw, fw}), "the welded mesh given again differs");

  cases = {
    "Moraquin:inputCount", 6, {V};
    "Moraquin:outputCount", 5, {V, F};
    "Moraquin:vertexMatrix", 6, {single(V), F};
    "Moraquin:vertexMatrix", 6, {V(1:2, :), F};
    "Moraquin:vertexValue", 6, {[V, [NaN; 0; 0]], F};
    "Moraquin:faceMatrix", 6, {V, int32(F)};
    "Moraquin:faceIndex", 6, {V, F - 1};
    "Moraquin:faceIndex", 6, {V, [F, [1; 2; 101]]};
    "Moraquin:parameterVector", 6, {V, F, [1 2]};
    "Moraquin:parameterValue", 6, {V, F, Inf};
    "Moraquin:weldFlag", 6, {V, F, [], "yes"};
  };
  for k = 1:rows (cases)
    [expected_id, outputs, inputs] = cases{k, :};
    identifier = "";
    try
      results = cell (1, outputs);
      [results{:}] = MoraquinMesh (inputs{:});
    catch failure
      identifier = failure.identifier;
    end
    assert (strcmp (identifier, expected_id), "case %d: identifier \"%s\" instead of \"%s\"", k, identifier, expected_id);
  end
end
