function plotting_test (samples)
  % The plot of docs/matlab-octave.md: trisurf takes the faces as rows (F') and the coordinates as
  % rows of V (V(1,:), ...), coloured by the saliency values S, with the salient vertices on top.
  [~, cleanup] = scratch_directory ();
  [V, N, C, F, S, flags] = Moraquin (samples, "spot.obj", 20);

  % What trisurf asks of its arguments, checked without drawing.
  triangles = F';
  assert (columns (triangles) == 3, "F' is %dx%d", size (triangles));
  assert (all (triangles(:) >= 1 & triangles(:) <= columns (V) & triangles(:) == round (triangles(:))));
  assert (isequal (size (S), [columns(V) 1]) && all (isfinite (S)));
  assert (sum (flags) == 20);

  % Drawn only where a graphics toolkit can make a hidden figure and draw a triangle in it.
  if (isempty (available_graphics_toolkits ()))
    printf ("no graphics toolkit: the drawing itself is not checked\n");
    return;
  end
  warning ("off", "Octave:gnuplot-graphics");
  try
    probe = figure ("visible", "off");
    trisurf ([1 2 3], [0 1 0], [0 0 1], [0 0 0]);
    close (probe);
  catch failure
    printf ("no drawing without a display here (%s): the drawing itself is not checked\n", failure.message);
    return;
  end
  hidden = figure ("visible", "off");
  surface = trisurf (F', V(1,:), V(2,:), V(3,:), S);
  shading interp; axis equal; colorbar;
  hold on;
  salient = find (flags);
  plot3 (V(1,salient), V(2,salient), V(3,salient), "r.", "markersize", 20);
  assert (isequal (get (surface, "faces"), F'));
  assert (isequal (get (surface, "vertices"), V'));
  assert (isequal (get (surface, "facevertexcdata"), S));
  close (hidden);
end
