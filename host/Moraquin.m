%MORAQUIN Salient vertices of a triangle mesh.
%   [Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue] = ...
%       Moraquin(directory, filename)
%   [...] = Moraquin(directory, filename, parameters)
%   [...] = Moraquin(directory, filename, parameters, diagnostics)
%
%   Reads the mesh directory//filename (OFF, OBJ, PLY, STL or OM, chosen by
%   the extension), finds the vertices where the surface stands out from its
%   surroundings at one or more scales, and returns, for nV vertices and nF
%   faces:
%
%     Vertices         3 x nV  vertex positions x, y, z
%     Normals          3 x nV  vertex normals
%     VColors          3 x nV  vertex colours, red, green, blue in 0..255
%     Faces            3 x nF  vertex indices of each face, from 1
%     SalientVertices  nV x 1  saliency value of each vertex
%     SaliencyValue    nV x 1  1 for a salient vertex, 0 otherwise
%
%   All six outputs must be requested. Note the order: the fifth output holds
%   the saliency values and the sixth the 1/0 flags.
%
%   parameters, a row vector of doubles told apart by its number of columns:
%     [max_salient_vertices]                      default 50
%     [epsilon_factor inhibition_ratio inhibition_radius_factor ...
%      max_salient_vertices]                      defaults 0.003 0.75 0.05 50
%     [epsilon_factor inhibition_ratio inhibition_radius_factor ...
%      max_salient_vertices nms_ratio nms_radius_factor ...
%      boundary_radius_factor]                    defaults 0.003 0.75 0.05 50
%                                                          0.2 0.07 7
%   max_salient_vertices and boundary_radius_factor are truncated toward
%   zero (30.9 gives 30). The boundary radius factor is 2 when parameters is
%   not given and 7 when a vector of 1 or 4 values is. Any other number of
%   columns, an empty vector, a value that is not finite, or an array that
%   is not real double is an error; a column vector has one column.
%
%   diagnostics: any non-empty value (0 included) also writes
%   <filename>_isolated_vertices.off and <filename>_salient_vertices.off;
%   [] or no fourth input does not.
%
%   Every call writes boundary_inhibited_in_red.off into the current folder,
%   and reads the per-vertex records from <filename>_partial_results_0.vnb
%   there when such a file exists (with one warning line when the key file
%   the command line writes beside it does not fit the mesh). Progress is
%   printed in the command window.
%
%   SalientVertices is a sum of six per-scale terms, each between 0 and 1:
%   it compares the vertices of one mesh and parameter set. VColors is 0
%   but for the vertices the detector could not measure (255).
%
%   The heavy stages use MORAQUIN_THREADS threads, else OMP_NUM_THREADS,
%   else every hardware thread.
%
%   Errors carry an identifier: Moraquin:inputCount, Moraquin:outputCount,
%   Moraquin:directoryType, Moraquin:fileNameType, Moraquin:parameterVector,
%   Moraquin:parameterValue, Moraquin:fileNotRead (its message ends with
%   the reason), Moraquin:outOfMemory, Moraquin:failed.
%
%   Example:
%     [V, N, C, F, S, flags] = Moraquin('meshes', 'bunny.off', 20);
%     salient = find(flags);
%     trisurf(F', V(1,:), V(2,:), V(3,:), S); shading interp; colorbar;
