function error_messages_test (samples)
  % Every refused call ends in an Octave error with its message, which try/catch receives.
  [~, cleanup] = scratch_directory ();
  counts = "argument 3 not defined properly:1,4 or 7 double vals";
  cases = {
    "2 input arguments at least are required: file directory and filename", 6, {samples};
    "2 input arguments at least are required: file directory and filename", 6, {};
    "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue", ...
        5, {samples, "bunny.off"};
    "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue", ...
        1, {samples, "bunny.off"};
    "argument 1 (file directory) must be a character array", 6, {1, "bunny.off"};
    "argument 2 (filename) must be a character array", 6, {samples, {"bunny.off"}};
    counts, 6, {samples, "bunny.off", [1 2]};
    counts, 6, {samples, "bunny.off", [1 2 3]};
    counts, 6, {samples, "bunny.off", [1 2 3 4 5]};
    counts, 6, {samples, "bunny.off", [1 2 3 4 5 6]};
    counts, 6, {samples, "bunny.off", 1:8};
    counts, 6, {samples, "bunny.off", []};
    counts, 6, {samples, "bunny.off", int32(20)};
    counts, 6, {samples, "bunny.off", single(20)};
    counts, 6, {samples, "bunny.off", 20 + 1i};
    counts, 6, {samples, "bunny.off", sparse([0.003 0.75 0.05 50])};
    counts, 6, {samples, "bunny.off", "20"};
    counts, 6, {samples, "bunny.off", true};
    "file not properly read", 6, {samples, "no-such-mesh.off"};
  };
  for k = 1:rows (cases)
    [expected, outputs, inputs] = cases{k, :};
    message = moraquin_error (outputs, inputs{:});
    assert (strcmp (message, expected), "case %d: \"%s\" instead of \"%s\"", k, message, expected);
  end
  % Values that cannot be converted are refused with a message naming them.
  for values = {NaN, [0.003 0.75 Inf 50], [0.003 0.75 0.05 4e9], [0.003 0.75 0.05 50 0.2 0.07 3e9]}
    message = moraquin_error (6, samples, "bunny.off", values{1});
    assert (strncmp (message, "argument 3 value p", 18), message);
  end
  % A failed call leaves the module usable.
  [V, N, C, F, S, flags] = Moraquin (samples, "spot.obj", 5);
  assert (sum (flags) == 5);
end
