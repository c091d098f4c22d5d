#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/DetectionParams.h"
#include "pipeline/progress.h"

namespace moraquin {

class MyMesh;

// The boundary zone mesh that every detection of the MATLAB module writes, after
// params.output_prefix.
extern const char* const boundary_file_name;

// What the design's driver did besides the records.
struct DriverOutcome {
    bool records_from_cache = false;
    std::vector<std::string> notes;
};

// The whole detection of the MATLAB module on a loaded mesh, its console lines on `console`: the
// records from the cache file <cache_prefix><file_name>_partial_results_0.vnb when the reader
// accepts it (it is read twice; a key file that does not fit earns a note), or computed vertex by
// vertex (and written to the cache when `write_cache`), then the selection stages in order, the
// boundary file <output_prefix>boundary_inhibited_in_red.off and, with `write_diagnostics`, the
// two diagnostic files; a file that cannot be written is reported on `console` ("Error: cannot
// write mesh to <file>") and the detection goes on. The results stay in `mesh`.
DriverOutcome detect_salient_vertices(MyMesh& mesh, DetectionParams& params, const std::string& file_name,
                                      bool write_diagnostics, bool write_cache, std::ostream& console,
                                      const ProgressCallback& progress = {});

}  // namespace moraquin
