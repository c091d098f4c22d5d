function error_messages_test (samples)
  % Every refused call ends in an Octave error with its message and identifier, which try/catch
  % receives.
  [~, cleanup] = scratch_directory ();
  counts = "argument 3 not defined properly:1,4 or 7 double vals";
  type = [counts " (it is not a real double array: convert it with double(...))"];
  inputs_id = "Moraquin:inputCount";
  outputs_id = "Moraquin:outputCount";
  counts_id = "Moraquin:parameterVector";
  cases = {
    "2 input arguments at least are required: file directory and filename", inputs_id, 6, {samples};
    "2 input arguments at least are required: file directory and filename", inputs_id, 6, {};
    "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue", ...
        outputs_id, 5, {samples, "bunny.off"};
    "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue", ...
        outputs_id, 1, {samples, "bunny.off"};
    "argument 1 (file directory) must be a character array", "Moraquin:directoryType", 6, {1, "bunny.off"};
    "argument 2 (filename) must be a character array", "Moraquin:fileNameType", 6, {samples, {"bunny.off"}};
    "argument 2 (filename) must be a character array without NUL characters", "Moraquin:fileNameType", 6, ...
        {samples, ["bunny.off" char(0) ".txt"]};
    "argument 1 (file directory) must be a character array without NUL characters", "Moraquin:directoryType", ...
        6, {[samples char(0) "x"], "bunny.off"};
    counts, counts_id, 6, {samples, "bunny.off", [1 2]};
    counts, counts_id, 6, {samples, "bunny.off", [1 2 3]};
    counts, counts_id, 6, {samples, "bunny.off", [1 2 3 4 5]};
    counts, counts_id, 6, {samples, "bunny.off", [1 2 3 4 5 6]};
    counts, counts_id, 6, {samples, "bunny.off", 1:8};
    counts, counts_id, 6, {samples, "bunny.off", []};
    type, counts_id, 6, {samples, "bunny.off", int32(20)};
    type, counts_id, 6, {samples, "bunny.off", single(20)};
    type, counts_id, 6, {samples, "bunny.off", 20 + 1i};
    type, counts_id, 6, {samples, "bunny.off", sparse([0.003 0.75 0.05 50])};
    type, counts_id, 6, {samples, "bunny.off", "20"};
    type, counts_id, 6, {samples, "bunny.off", true};
    ["file not properly read: " samples "//no-such-mesh.off: no such file"], "Moraquin:fileNotRead", ...
        6, {samples, "no-such-mesh.off"};
    ["file not properly read: " samples "//: not a regular file"], "Moraquin:fileNotRead", 6, {samples, ""};
  };
  for k = 1:rows (cases)
    [expected, expected_id, outputs, inputs] = cases{k, :};
    [message, identifier] = moraquin_error (outputs, inputs{:});
    assert (strcmp (message, expected), "case %d: \"%s\" instead of \"%s\"", k, message, expected);
    assert (strcmp (identifier, expected_id), "case %d: identifier \"%s\" instead of \"%s\"", k, identifier, expected_id);
  end
  % Values that cannot be converted are refused with a message naming them.
  for values = {NaN, [0.003 0.75 Inf 50], [0.003 0.75 0.05 4e9], [0.003 0.75 0.05 50 0.2 0.07 3e9]}
    [message, identifier] = moraquin_error (6, samples, "bunny.off", values{1});
    assert (strncmp (message, "argument 3 value p", 18), message);
    assert (strcmp (identifier, "Moraquin:parameterValue"), identifier);
  end
  % Scripts catch a kind of error by its identifier.
  try
    [V, N, C, F, S, flags] = Moraquin (samples, "no-such-mesh.off");
  catch failure
    switch failure.identifier
      case "Moraquin:fileNotRead"
        caught = true;
      otherwise
        caught = false;
    end
  end
  assert (caught, "the missing mesh was not caught by its identifier");
  % A failed call leaves the module usable.
  [V, N, C, F, S, flags] = Moraquin (samples, "spot.obj", 5);
  assert (sum (flags) == 5);
end
