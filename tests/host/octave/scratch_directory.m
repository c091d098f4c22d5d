function [directory, cleanup] = scratch_directory ()
  % Makes a fresh directory the current one (the module writes its files there) and returns an
  % object that, when cleared, goes back and removes the directory.
  previous = pwd ();
  directory = tempname ();
  mkdir (directory);
  cd (directory);
  cleanup = onCleanup (@() leave (previous, directory));
end

function leave (previous, directory)
  cd (previous);
  confirm_recursive_rmdir (false, "local");
  rmdir (directory, "s");
end
