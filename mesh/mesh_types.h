#pragma once

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

namespace moraquin {

// Points and normals in single precision, colours as three bytes (red, green, blue).
struct MyTraits : public OpenMesh::DefaultTraits {
    typedef OpenMesh::VectorT<float, 3> Point;
    typedef OpenMesh::VectorT<float, 3> Normal;
    typedef OpenMesh::VectorT<unsigned char, 3> Color;
};

using TriMesh = OpenMesh::TriMesh_ArrayKernelT<MyTraits>;
using MeshColor = TriMesh::Color;

}  // namespace moraquin
