/*
 * Runs one whole detection on a mesh and hands the results back to it. The records come from the
 * cache or are computed, then selection, inhibition, the union of scales, the boundary zone and
 * non-maximum suppression follow in that order, with the mesh files written between the steps.
 */
#include "pipeline/detection_driver.h"

#include "pipeline/MyMesh.h"
#include "pipeline/detection.h"

namespace moraquin {

namespace {

void write_or_report(bool written, const std::string& path, std::ostream& console)
{
    if (!written)
        console << "Error: cannot write mesh to " << path << std::endl;
}

}  // namespace

const char* const boundary_file_name = "boundary_inhibited_in_red.off";

DriverOutcome detect_salient_vertices(MyMesh& mesh, DetectionParams& params, const std::string& file_name,
                                      bool write_diagnostics, bool write_cache, std::ostream& console,
                                      const ProgressCallback& progress)
{
    DriverOutcome outcome;
    // The detection works on its own copy of params, so nothing it changes there reaches the
    // caller.
    Detection detection(mesh.loaded(), params, file_name, console);
    // The detection keeps records of its own and hands them back at the end: the placeholders
    // loading made would only double the records' memory meanwhile.
    VertexNeighbourVector().swap(mesh.vnv);
    CacheUse use;
    use.verify = false;
    use.write = write_cache;
    const CacheRead read = detection.read_cache(use);
    outcome.records_from_cache = read == CacheRead::Read;
    if (read != CacheRead::Read) {
        detection.compute_records(progress);
        // A failed cache write does not stop the run, since the records are already in memory.
        std::string ignored;
        if (write_cache)
            detection.write_cache(ignored);
    }
    detection.select();
    detection.inhibit(progress);
    detection.unite_scales();
    detection.inhibit_boundary();
    std::string reason;
    const std::string boundary_file = params.output_prefix + boundary_file_name;
    // Each of the write calls repaints the detection's one set of colours, so their order affects
    // what the files show.
    write_or_report(detection.write_boundary_zone(boundary_file, reason), boundary_file, console);
    const std::string diagnostics = params.output_prefix + file_name;
    if (write_diagnostics) {
        const std::string path = diagnostics + "_isolated_vertices.off";
        write_or_report(detection.write_isolated_vertices(path, reason), path, console);
    }
    detection.non_maximum_suppression();
    if (write_diagnostics) {
        const std::string path = diagnostics + "_salient_vertices.off";
        write_or_report(detection.write_salient_vertices(path, reason), path, console);
    }
    // Copied, because notes() returns a reference into the detection, which ends with this
    // function.
    outcome.notes = detection.notes();
    mesh.take_results(detection);
    return outcome;
}

}  // namespace moraquin
