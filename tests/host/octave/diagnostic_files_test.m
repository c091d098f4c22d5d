function diagnostic_files_test (samples)
  % Input 4 switches the two diagnostic files on whenever it is not empty, 0 included.
  cases = {{}, false; {[]}, false; {0}, true};
  for k = 1:rows (cases)
    [flag, written] = cases{k, :};
    [~, cleanup] = scratch_directory ();
    [V, N, C, F, S, flags] = Moraquin (samples, "spot.obj", 5, flag{:});
    assert (exist ("boundary_inhibited_in_red.off", "file") == 2, sprintf ("case %d: no boundary file", k));
    assert (exist ("spot.obj_isolated_vertices.off", "file") == 2 * written, sprintf ("case %d", k));
    assert (exist ("spot.obj_salient_vertices.off", "file") == 2 * written, sprintf ("case %d", k));
    clear cleanup;
  end
end
