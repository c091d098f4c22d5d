/*
 * Loads or builds a mesh with its measures and takes it through one detection as a chain of
 * guarded steps. The records come from the cache, from compute_records or from the caller, and are
 * then normalised, weighted, inhibited, united, checked against the boundary zone and suppressed,
 * with step_ naming the step that may come next. Inhibition can run here or be worked out by the
 * caller between begin_inhibition and apply_inhibition. The loaded mesh is only read; parameters,
 * measures, colours, records and the notes for the user belong to the run.
 */
#include "pipeline/detection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/null_stream.h"
#include "common/parallel.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "neighbourhood/cache_key.h"
#include "pipeline/boundary_zone_report.h"
#include "saliency/vertex_stage.h"
#include "selection/boundary_inhibition.h"
#include "selection/non_maximum_suppression.h"
#include "selection/scale_normalisation.h"
#include "selection/union_of_scales.h"

namespace moraquin {

namespace {

// Vertices between two progress reports of each stage.
constexpr size_t record_report_interval = 500;
constexpr size_t inhibition_report_interval = 1024;

// An observer that hands every `interval`-th vertex, and the last, on to `progress`.
IndexObserver report_every(const ProgressCallback& progress, Stage stage, size_t interval, size_t total)
{
    if (!progress)
        return {};
    // The callback is captured by reference, so the observer may be used only during the stage
    // call it is made for.
    return [&progress, stage, interval, total](int32_t vertex) {
        // The count follows from the vertex index: with 1200 vertices and an interval of 500,
        // vertices 499, 999 and 1199 report 500, 1000 and 1200 done.
        const size_t done = static_cast<size_t>(vertex) + 1;
        if (done % interval == 0 || done == total)
            progress(stage, done, total);
    };
}

double seconds_now()
{
    // The steady clock does not jump when the system time is set; only the difference of two
    // readings has a meaning.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A path that exists but is no regular file (a pipe, a device): opening it could block or read
// without end, so it is never opened as a cache or a key.
bool is_special_file(const std::string& path)
{
    // With an error code, status does not throw; a path whose state cannot be found counts as
    // ordinary here. Symbolic links are followed, so a link to a pipe counts as a pipe.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

// The mesh's positions and corners, as arrays (faces in circulation order).
void mesh_arrays(const TriMesh& mesh, std::vector<float>& points, std::vector<int32_t>& faces)
{
    points.clear();
    for (const auto vertex : mesh.vertices()) {
        const auto& point = mesh.point(vertex);
        points.insert(points.end(), {point[0], point[1], point[2]});
    }
    faces.clear();
    for (size_t f = 0; f < mesh.n_faces(); ++f) {
        const auto corners = face_vertex_indices(mesh, static_cast<int32_t>(f)).second;
        faces.insert(faces.end(), corners.begin(), corners.end());
    }
}

// The arrays' bytes, points then faces, stand for a file's.
void hash_arrays(LoadedMesh& mesh, const float* points, size_t vertex_count, const int32_t* faces, size_t face_count)
{
    ContentHasher hasher;
    hasher.add(points, vertex_count * 3 * sizeof(float));
    hasher.add(faces, face_count * 3 * sizeof(int32_t));
    const ContentDigest digest = hasher.digest();
    mesh.content_bytes = digest.bytes;
    mesh.content_hash = digest.hash;
    mesh.content_known = hasher.known();
}

// Welds the mesh when asked (its content is then the welded arrays'), else counts the seams.
void weld_or_count_seams(LoadedMesh& mesh, bool weld, int threads)
{
    if (!weld) {
        // Needed only without welding, since weld_note reports the merged vertices and dropped
        // faces of a welded mesh instead.
        mesh.coincident_boundary_vertices = coincident_boundary_vertices(mesh.trimesh);
        return;
    }
    std::vector<std::string> importer_notes;
    weld_coincident_vertices(mesh.trimesh, mesh.weld, &importer_notes, threads);
    mesh.welded = true;
    // Welding gathers importer notes a second time, so those the reader has already given are not
    // repeated.
    for (const std::string& note : importer_notes)
        if (std::find(mesh.reader_notes.begin(), mesh.reader_notes.end(), note) == mesh.reader_notes.end())
            mesh.reader_notes.push_back(note);
    std::vector<float> points;
    std::vector<int32_t> faces;
    mesh_arrays(mesh.trimesh, points, faces);
    // The hash of the original content is replaced because welding can change the vertex
    // numbering, and a cache made for the unwelded mesh must not pass for one of this mesh. The
    // divisions rely on three coordinates per vertex and three corners per face.
    hash_arrays(mesh, points.data(), points.size() / 3, faces.data(), faces.size() / 3);
}

std::string weld_note(const LoadedMesh& mesh, int32_t boundary_radius_factor)
{
    if (mesh.welded)
        return "welded: " + std::to_string(mesh.weld.merged_vertices) +
               " vertices merged into an earlier one at the same position, " + std::to_string(mesh.weld.dropped_faces) +
               " faces left with a repeated corner dropped; the results are those of the welded mesh (" +
               std::to_string(mesh.trimesh.n_vertices()) + " vertices, " + std::to_string(mesh.trimesh.n_faces()) +
               " faces)";
    // An empty text means that there is nothing to tell, and the constructor then adds no note.
    if (mesh.coincident_boundary_vertices == 0)
        return "";
    return std::to_string(mesh.coincident_boundary_vertices) +
           " boundary vertices share their position with another vertex: the detector takes seams of unshared "
           "vertices for boundaries" +
           (boundary_radius_factor > 0 ? ", and the boundary zone spreads along them" : "") +
           "; welding (--weld, weld=True, MoraquinMesh's weld input) merges such vertices first";
}

void measure_loaded(LoadedMesh& mesh, int threads)
{
    NullStream ignored;
    // A factor of 0 keeps epsilon out of the shared measures; Detection::measure sets it for each
    // run.
    compute_bounding_box(mesh.trimesh, 0.0f, mesh.measures, ignored);
    compute_mesh_resolution(mesh.trimesh, mesh.measures, ignored, threads);
    mesh.view = build_mesh_view(mesh.trimesh, threads);
}

std::string boundary_zone_note(const BoundaryZoneReport& report, int32_t boundary_radius_factor)
{
    // A zone that holds none of the strongest candidates costs the selection nothing worth a note,
    // however many vertices it covers.
    if (report.strongest_in_zone == 0)
        return "";
    char share[32];
    // For example, 250 of 1000 vertices give `25.0 %`.
    std::snprintf(share, sizeof share, "%.1f %%",
                  report.vertices == 0 ? 0.0 : 100.0 * static_cast<double>(report.in_zone) / report.vertices);
    return "the boundary zone (within " + std::to_string(boundary_radius_factor) +
           " median edge lengths of a boundary) holds " + std::to_string(report.in_zone) + " of " +
           std::to_string(report.vertices) + " vertices (" + share + ") and " +
           std::to_string(report.strongest_in_zone) + " of the " + std::to_string(report.strongest) +
           " strongest candidates, which cannot be selected; a boundary radius factor of 0 (no zone) keeps them";
}

}  // namespace

const MeshColor diagnostic_colour(0, 255, 0);

std::string cache_name(const std::string& file_name)
{
    return file_name + "_partial_results";
}

std::shared_ptr<LoadedMesh> load_mesh_file(const std::string& path, std::string& reason, bool weld, int threads)
{
    auto mesh = std::make_shared<LoadedMesh>();
    std::ostringstream read_line;
    std::string content;
    if (!read_mesh_file(path, mesh->trimesh, read_line, &reason, &mesh->reader_notes, threads, &content))
        return nullptr;
    mesh->path = path;
    mesh->read_line = read_line.str();
    // The bytes the mesh was read from name it, not a later read of the file.
    mesh->content_known = hash_content(content.data(), content.size(), mesh->content_bytes, mesh->content_hash);
    content = std::string();
    // Welding follows the hash of the file, which it replaces when it is asked for, and precedes
    // the measuring, so that measures and view describe the mesh the detection will use.
    weld_or_count_seams(*mesh, weld, threads);
    measure_loaded(*mesh, threads);
    return mesh;
}

// Null with `reason` when the arrays make no mesh. There is no reading line to keep here, so
// Detection::measure prints only the measures for such a mesh.
std::shared_ptr<LoadedMesh> build_mesh_from_arrays(const float* points, size_t vertex_count, const int32_t* faces,
                                                   size_t face_count, std::string& reason, bool weld, int threads)
{
    auto mesh = std::make_shared<LoadedMesh>();
    if (!build_mesh(points, vertex_count, faces, face_count, mesh->trimesh, &reason, &mesh->reader_notes, threads))
        return nullptr;
    hash_arrays(*mesh, points, vertex_count, faces, face_count);
    weld_or_count_seams(*mesh, weld, threads);
    measure_loaded(*mesh, threads);
    return mesh;
}

Detection::Detection(const LoadedMesh& mesh, DetectionParams params, std::string file_name, std::ostream& console)
    : mesh_(mesh),
      params_(std::move(params)),
      file_name_(std::move(file_name)),
      console_(console),
      measures_(mesh.measures),
      colours_(colours_of(mesh.trimesh)),
      notes_(mesh.reader_notes)
{
    // The parameters' own epsilon stands until measure() works out the one for this mesh.
    measures_.epsilon = params_.epsilon;
    // An explicit thread count needs nothing from the environment, so a problem there is noted
    // only for a count of 0 or less.
    if (params_.threads <= 0)
        if (const std::string problem = environment_threads_problem(); !problem.empty())
            notes_.push_back(problem);
    if (const std::string note = weld_note(mesh, params_.boundary_radius_factor); !note.empty())
        notes_.push_back(note);
}

// Each step calls this before it changes anything, so a call out of order throws and leaves the
// detection as it was.
void Detection::require(Step step, const char* what) const
{
    if (step_ != step)
        throw std::logic_error(std::string(what) + " does not follow the step before it in this detection");
}

// This does not advance step_, so the caller has to put it before the records are read or
// computed: it gives the parameters the epsilon of this mesh.
void Detection::measure()
{
    require(Step::Records, "measure");
    // The measures were taken when the mesh was loaded; only epsilon follows this run's factor.
    console_ << mesh_.read_line;
    // A diagonal of 2 and a factor of 0.003 give an epsilon of 0.006.
    measures_.epsilon = measures_.bbox_diagonal * params_.epsilon_factor;
    print_bounding_box(measures_, console_);
    print_mesh_resolution(measures_, console_);
    params_.set_epsilon(measures_.epsilon, console_);
}

std::string Detection::cache_path() const
{
    return VertexNeighbourFile::file_name(params_, 0, cache_name(file_name_));
}

// On Read the records are in place and select() comes next. On NotRead step_ is unchanged, so the
// caller still has to compute or set the records; except when there is no cache at all, a note
// says why.
CacheRead Detection::read_cache(const CacheUse& use)
{
    require(Step::Records, "read_cache");
    cache_use_ = use;
    const std::string path = cache_path();
    const std::string shown = "cache " + path;
    const std::string computed =
        use.write ? "the records were computed afresh and the cache replaced" : "the records were computed afresh";
    const std::string key_path = cache_key_path(path);
    if (is_special_file(path) || is_special_file(key_path)) {
        cache_checked_ = true;
        cache_reason_ = "it or its key is not a regular file";
        notes_.push_back(shown + " not read: " + cache_reason_ + "; " + computed);
        return CacheRead::NotRead;
    }
    CacheKey current;
    if (mesh_.content_known)
        current = cache_key_for(mesh_.content_bytes, mesh_.content_hash, params_);
    // Without a known content hash there is nothing to compare, and the check is told so by a null
    // key.
    const CacheKeyCheck check = check_cache_key(path, mesh_.content_known ? &current : nullptr);
    if (check.status == CacheKeyStatus::NoCache)
        return CacheRead::NotRead;
    cache_checked_ = true;
    // A key that does not fit rules the cache out only when the caller asked for verification.
    // Otherwise the cache is read and the mismatch goes into the notes further down.
    if (check.status == CacheKeyStatus::Differs && use.verify) {
        cache_reason_ = check.reason;
        notes_.push_back(shown + " not read: " + check.reason + "; " + computed);
        return CacheRead::NotRead;
    }

    VertexNeighbourVector records;
    // Sized for this mesh beforehand, as a cache with records for another vertex count is not
    // usable.
    assign_touched(records, static_cast<size_t>(mesh_.view.vertex_count()), params_.threads);
    VertexNeighbourFile file;
    const std::string name = cache_name(file_name_);
    // A cache its key vouches for is read only as the bytes the key names.
    const ContentDigest* expected = check.status == CacheKeyStatus::Matches ? &check.stored.cache : nullptr;
    if (!file.read_neighbour_vector(records, params_, 0, name, console_, expected)) {
        notes_.push_back(shown + " not usable (records for another vertex count, a damaged file, or one changed " +
                         "since its key was checked); " + computed);
        return CacheRead::NotRead;
    }
    if (!file.read_neighbour_vector(records, params_, 0, name, console_, expected)) {
        // Another run replaced it between the two reads: the records are this run's to compute,
        // not a reason to fail the run (nor to go on without records).
        notes_.push_back(shown + " changed while it was read (another run replaced it); " + computed);
        return CacheRead::NotRead;
    }
    if (check.status == CacheKeyStatus::Matches)
        notes_.push_back("records read from " + shown + " (its key fits the mesh)");
    else if (check.status == CacheKeyStatus::NoKey)
        notes_.push_back(shown +
                         " read without a check: it has no key file, so nothing shows that it was computed "
                         "from this mesh and epsilon factor");
    else if (check.status == CacheKeyStatus::Differs)
        notes_.push_back("the neighbourhood " + shown + " does not fit this mesh: " + check.reason +
                         "; it is read all the same (delete it to have the records computed afresh)");
    else
        notes_.push_back(shown + " read without a check: " + check.reason);
    // This makes write_cache refuse, so records from a cache that was read without a check cannot
    // be written back with a fresh key vouching for them.
    records_from_cache_ = true;
    take(std::move(records));
    return CacheRead::Read;
}

void Detection::compute_records(const ProgressCallback& progress)
{
    require(Step::Records, "compute_records");
    const size_t count = static_cast<size_t>(mesh_.view.vertex_count());
    VertexNeighbourVector records;
    // Made on this thread: the workers take the pages' first faults.
    assign_touched(records, count, params_.threads);
    compute_vertex_records(mesh_.view, params_, 0, mesh_.view.vertex_count(), records.data(), console_,
                           report_every(progress, Stage::VertexRecords, record_report_interval, count));
    // Painting reads the records and so has to come before they are moved into take().
    paint_single_points(colours_, records);
    take(std::move(records));
}

void Detection::set_records(VertexNeighbourVector records)
{
    require(Step::Records, "set_records");
    // The later steps find a vertex's record by its index, so the count must fit the mesh exactly.
    if (records.size() != static_cast<size_t>(mesh_.view.vertex_count()))
        throw std::invalid_argument("the records are for " + std::to_string(records.size()) + " vertices, not " +
                                    std::to_string(mesh_.view.vertex_count()));
    paint_single_points(colours_, records);
    take(std::move(records));
}

// Every way of getting records ends here. The responses are copied out before select() changes the
// scale maps in place, and then step_ moves on to the selection.
void Detection::take(VertexNeighbourVector records)
{
    records_ = std::move(records);
    const size_t scales = static_cast<uint32_t>(params_.num_scales);
    assign_touched(stage_responses_, records_.size() * scales, params_.threads);
    const auto count = static_cast<int64_t>(records_.size());
    // Each worker fills only the rows of its own vertices, so no locking is needed.
    for_each_range(count, light_loop_workers(count, 8192, params_.threads), [&](int64_t begin, int64_t end) {
        for (auto i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i)
            for (size_t k = 0; k < scales && k < records_[i].ScaleMap.size(); ++k)
                stage_responses_[i * scales + k] = records_[i].ScaleMap[k];
    });
    step_ = Step::Select;
}

// Has to be called after compute_records or set_records and before select(). False with `reason`
// leaves the detection able to go on without a cache.
bool Detection::write_cache(std::string& reason)
{
    // The cache holds the records as the per-vertex stage leaves them, before the selection.
    if (step_ != Step::Select || records_from_cache_) {
        reason = "there are no freshly computed records to write";
        return false;
    }
    const std::string path = cache_path();
    const std::string key_path = cache_key_path(path);
    if (!mesh_.content_known) {
        reason = "the mesh's content cannot be hashed, so the cache would have no key";
        return false;
    }
    CacheKey key = cache_key_for(mesh_.content_bytes, mesh_.content_hash, params_);
    // The old key goes first: until the new one is there, the cache beside it is unchecked.
    std::error_code removal;
    // A key that does not exist is no error for remove, so a first run passes here.
    std::filesystem::remove(key_path, removal);
    if (removal) {
        reason = "cannot remove the old key '" + key_path + "': " + removal.message();
        return false;
    }
    std::string failure;
    // Writing the cache also fills key.cache with the digest of its bytes, which a later
    // read_cache expects to find again. The key can therefore be written only after the cache.
    if (!VertexNeighbourFile().write_neighbour_vector(records_, params_, 0, cache_name(file_name_), console_,
                                                      &key.cache, &failure)) {
        reason = "cannot write the cache '" + path + "': " + failure;
        return false;
    }
    std::string error;
    if (!write_cache_key(key_path, key, error)) {
        reason = error;
        return false;
    }
    return true;
}

void Detection::select()
{
    require(Step::Select, "select");
    console_ << "Suppression.." << std::endl;
    // The maxima are taken over all the records before the first one is normalised, and the
    // weighting then works on the normalised maps.
    const std::vector<float> maxima = compute_scale_maxima(params_, records_);
    normalize_scale_maps(params_, maxima, records_);
    weight_scale_maps(mesh_.view, params_, records_);
    step_ = Step::Inhibit;
}

void Detection::inhibit(const ProgressCallback& progress)
{
    require(Step::Inhibit, "inhibit");
    inhibit_scales(mesh_.view, params_, measures_.bbox_diagonal, records_, console_,
                   report_every(progress, Stage::Inhibition, inhibition_report_interval, records_.size()));
    step_ = Step::Unite;
}

// The counterpart of inhibit() for a caller that works out the inhibition itself: it gets the
// input, and its rows come back through apply_inhibition. Once this has run, inhibit() is no
// longer accepted.
InhibitionInput Detection::begin_inhibition()
{
    require(Step::Inhibit, "begin_inhibition");
    console_ << "Inibition..." << std::flush;
    inhibition_started_ = seconds_now();
    // A copy stays in the member because apply_inhibition needs the number of scales and the same
    // input again.
    inhibition_input_ = inhibition_input(params_, records_);
    step_ = Step::ApplyInhibition;
    return inhibition_input_;
}

// The blocks may come in any order. All of them are checked before the first record changes, so
// after an invalid_argument the records are untouched and the call can be repeated with proper
// rows.
void Detection::apply_inhibition(const std::vector<InhibitionRows>& blocks)
{
    require(Step::ApplyInhibition, "apply_inhibition");
    std::vector<const InhibitionRows*> ordered;
    for (const InhibitionRows& rows : blocks)
        ordered.push_back(&rows);
    // Only pointers are sorted, so the rows themselves are neither copied nor moved.
    std::sort(ordered.begin(), ordered.end(),
              [](const InhibitionRows* a, const InhibitionRows* b) { return a->begin < b->begin; });
    const size_t scales = inhibition_input_.scales;
    int32_t covered = 0;
    for (const InhibitionRows* rows : ordered) {
        // A reversed range counts as 0 rows here, which avoids a huge unsigned count; the next
        // condition then rejects it.
        const size_t count = rows->end > rows->begin ? static_cast<size_t>(rows->end - rows->begin) : 0;
        // Each block must begin where the one before it ended. For 10 vertices, the blocks 4 to 10
        // and 0 to 4 are sorted and take `covered` from 0 to 4 to 10; a gap or an overlap breaks
        // the chain and throws.
        if (rows->begin != covered || rows->end < rows->begin || rows->responses.size() != count * scales ||
            rows->kept.size() != count * scales)
            throw std::invalid_argument("the inhibition rows must cover every vertex exactly once, in whole rows");
        covered = rows->end;
    }
    // The chain above cannot notice rows missing at the end, nor an empty list of blocks.
    if (covered != static_cast<int32_t>(records_.size()))
        throw std::invalid_argument("the inhibition rows end at vertex " + std::to_string(covered) + " of " +
                                    std::to_string(records_.size()));
    for (const InhibitionRows* rows : ordered)
        moraquin::apply_inhibition(*rows, inhibition_input_, records_, params_.threads);
    // The input is of no use after this step, and step_ keeps a second call from reaching it.
    inhibition_input_ = InhibitionInput();
    const float seconds = static_cast<float>(seconds_now() - inhibition_started_);
    console_ << "  time elapsed : " << seconds << " sec" << std::endl;
    step_ = Step::Unite;
}

void Detection::unite_scales()
{
    require(Step::Unite, "unite_scales");
    moraquin::unite_scales(params_, records_, console_);
    step_ = Step::Zone;
}

void Detection::inhibit_boundary()
{
    require(Step::Zone, "inhibit_boundary");
    // The zone's width follows the median edge length, so measures_ must hold the mesh's
    // resolution. The zone is kept for the report and for the results.
    boundary_zone_ = moraquin::inhibit_boundary(mesh_.view, params_, measures_.resolution_median, records_);
    paint_boundary_zone(colours_, mesh_.view, boundary_zone_);
    step_ = Step::Suppress;
}

void Detection::non_maximum_suppression()
{
    require(Step::Suppress, "non_maximum_suppression");
    // The report is made from the records as they stand before the suppression works on them, but
    // its note is added only once the suppression has gone through.
    const std::string note = boundary_zone_note(
        report_boundary_zone(records_, boundary_zone_, params_.max_salient_vertices), params_.boundary_radius_factor);
    salient_order_ =
        moraquin::non_maximum_suppression(mesh_.view, params_, measures_.bbox_diagonal, records_, console_);
    if (!note.empty())
        notes_.push_back(note);
    step_ = Step::Done;
}

// Runs the three steps after the inhibition, whichever way that was done; any earlier call throws
// in unite_scales.
void Detection::finish()
{
    unite_scales();
    inhibit_boundary();
    non_maximum_suppression();
}

bool Detection::write_boundary_zone(const std::string& path, std::string& reason)
{
    // The zone is empty until inhibit_boundary fills it with one entry per vertex, so a differing
    // size shows that the step has not run.
    if (boundary_zone_.size() != records_.size()) {
        reason = "the boundary zone is not known yet";
        return false;
    }
    return write_coloured_mesh(mesh_.trimesh, colours_, path, reason, params_.threads);
}

bool Detection::write_isolated_vertices(const std::string& path, std::string& reason)
{
    // The paint stays in colours_, so files written later show these vertices too, as do the
    // results a caller takes from colours().
    paint_isolated_vertices(colours_, records_, diagnostic_colour);
    return write_coloured_mesh(mesh_.trimesh, colours_, path, reason, params_.threads);
}

bool Detection::write_salient_vertices(const std::string& path, std::string& reason)
{
    // Isolated vertices get the same colour, so a file written after write_isolated_vertices shows
    // both kinds alike.
    paint_salient_vertices(colours_, records_, diagnostic_colour);
    return write_coloured_mesh(mesh_.trimesh, colours_, path, reason, params_.threads);
}

}  // namespace moraquin
