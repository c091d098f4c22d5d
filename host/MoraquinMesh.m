%MORAQUINMESH Salient vertices of a triangle mesh held in memory.
%   [Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue] = ...
%       MoraquinMesh(V, F)
%   [...] = MoraquinMesh(V, F, parameters)
%   [...] = MoraquinMesh(V, F, parameters, weld)
%
%   The detection of Moraquin(directory, filename, parameters) on a mesh
%   given as matrices, with the same six outputs: on the same mesh they are
%   the same, bit for bit. It reads and writes no file (no boundary file, no
%   neighbourhood cache).
%
%   V  vertex positions, 3 x nV (as Moraquin's Vertices output comes) or
%      nV x 3, real double; they are used as single-precision numbers, as a
%      mesh file's are. A matrix of 3 rows is read as 3 x nV.
%   F  triangles as vertex numbers from 1, 3 x nF (as Moraquin's Faces
%      output comes) or nF x 3, real double whole numbers; [] for none. A
%      face with a repeated vertex is left out, and a face that would make
%      the mesh non-manifold gets vertices of its own, as from a file.
%
%   Outputs, for the nV vertices and nF faces of the mesh built:
%
%     Vertices         3 x nV  vertex positions x, y, z
%     Normals          3 x nV  vertex normals
%     VColors          3 x nV  vertex colours, red, green, blue in 0..255
%     Faces            3 x nF  vertex indices of each face, from 1
%     SalientVertices  nV x 1  saliency value of each vertex
%     SaliencyValue    nV x 1  1 for a salient vertex, 0 otherwise
%
%   All six outputs must be requested; the fifth holds the saliency values
%   and the sixth the 1/0 flags.
%
%   parameters: the parameter vector of Moraquin (help Moraquin), 1, 4 or 7
%   values; [] or no third input gives the defaults 0.003 0.75 0.05 50 0.2
%   0.07 and a boundary radius factor of 2.
%
%   weld: true (or 1) merges the vertices at exactly the same position
%   (the first of each position is kept, in index order) before the
%   detection, and drops the faces left with a repeated vertex: for meshes
%   made of patches, whose seams are boundaries otherwise. The outputs are
%   then those of the welded mesh, with its vertex count and numbering.
%   false, 0, [] or no fourth input: no weld.
%
%   Errors carry an identifier: Moraquin:inputCount, Moraquin:outputCount,
%   Moraquin:vertexMatrix, Moraquin:vertexValue, Moraquin:faceMatrix,
%   Moraquin:faceIndex, Moraquin:parameterVector, Moraquin:parameterValue,
%   Moraquin:weldFlag, Moraquin:outOfMemory, Moraquin:failed.
%
%   Example:
%     [V, N, C, F, S, flags] = Moraquin('meshes', 'teapot.off');
%     [V2, N2, C2, F2, S2, flags2] = MoraquinMesh(V, F, 20, true);
%     salient = find(flags2);
