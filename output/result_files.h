#pragma once

// The files and texts a finished detection gives its user, for the command line and Python alike:
// the short summary, the CSV table, the PLY mesh with the saliency, the JSON summary and the
// viewer page. Every file is written whole or not at all; an error names the file and the
// reason, without a program name.

#include <moraquin/detect.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace moraquin {

// The number of salient vertices, then one line per salient vertex in selection order with its
// index, saliency and position.
void print_salient_summary(const Result& result, std::ostream& out);

// One CSV row per vertex (index, point, normal, colour, saliency, salient flag, boundary zone
// flag) under the header `vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary`, floats as %.9g
// so that they read back exactly. To a file (false with `error` when it cannot be written whole)
// or to a stream (false when the stream fails).
bool write_results_csv(const Result& result, const std::string& path, std::string& error);
bool write_results_csv(const Result& result, std::ostream& out);

// A point of the viridis colour map, `fraction` clamped to [0, 1]; a fraction that is not a
// number gives the lowest colour.
std::array<unsigned char, 3> colour_map(float fraction);

// The colour of salient vertices in the PLY file, apart from every colour of the map.
extern const std::array<unsigned char, 3> salient_colour;

// The mesh as binary little-endian PLY: positions, normals, faces, the saliency as the float
// vertex property `quality`, the flags as the uchar properties `salient` and `boundary`, colours
// showing the saliency on the colour map (relative to the largest finite value), salient
// vertices in `salient_colour`. False with `error` when it cannot be written whole.
bool write_saliency_ply(const Result& result, const std::string& path, std::string& error);

// Whether this build can write viewer pages (the page script was bundled when it was built).
bool viewer_pages_available();

// The ranked JSON summary and the self-contained viewer page of `result`, whose mesh is named
// `mesh_name`. False with `error` when the file cannot be written (or, for the page, when this
// build has no page script).
bool write_result_json(const Result& result, const std::string& mesh_name, const std::string& path,
                       std::string& error);
bool write_result_page(const Result& result, const std::string& mesh_name, const std::string& path,
                       std::string& error);

// The JSON summary to a stream (standard output); false with `error` when it cannot be made or
// the stream fails.
bool write_result_json(const Result& result, const std::string& mesh_name, std::ostream& out, std::string& error);

}  // namespace moraquin
