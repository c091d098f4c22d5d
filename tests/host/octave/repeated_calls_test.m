function repeated_calls_test (samples)
  % 200 calls in one process, refused ones among them, give the same results every time and
  % leave the process's resident memory where the first calls brought it.
  [~, cleanup] = scratch_directory ();
  [V0, N0, C0, F0, S0, flags0] = Moraquin (samples, "bunny.off");
  for call = 1:200
    if call == 20
      settled = resident_kib ();
    end
    if mod (call, 10) == 0
      moraquin_error (6, samples, "bunny.off", [1 2]);
      moraquin_error (6, samples, "no-such-mesh.off");
    end
    [V, N, C, F, S, flags] = Moraquin (samples, "bunny.off");
    assert (isequal (S, S0) && isequal (flags, flags0) && isequal (F, F0), sprintf ("call %d differs", call));
  end
  growth = resident_kib () - settled;
  printf ("resident memory after call 20: %d KiB, growth over 180 calls: %d KiB\n", settled, growth);
  assert (growth < 8192, sprintf ("resident memory grew by %d KiB", growth));
end

function kib = resident_kib ()
  status = fileread ("/proc/self/status");
  kib = str2double (regexp (status, 'VmRSS:\s*(\d+)', "tokens", "once"){1});
end
