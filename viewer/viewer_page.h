#pragma once

#include <string>

#include "viewer/page_data.h"

namespace moraquin {

namespace viewer {

// True when the page assets (three.js and the viewer's modules, bundled by npm at build time)
// are in this build; without them no page can be written.
bool viewer_available();

// Writes `data` to `path` as one self-contained HTML page that opens from disk in a current
// browser with no network: the shaded mesh coloured by saliency, the salient vertices numbered,
// the panel with the run's measures and parameters. The arrays are embedded as zlib-compressed
// little-endian bytes in base64. Returns false with a one-line `error` naming the file when the
// data is inconsistent (see page_data_problem), the file cannot be written, or the assets are
// missing from this build.
bool write_viewer_page(const PageData& data, const std::string& path, std::string& error);

}  // namespace viewer

}  // namespace moraquin
