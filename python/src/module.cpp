// moraquin._moraquin: the detector's loading and stage functions for Python. Arrays in and out,
// the GIL released while the detector works, the detector's bool results raised as Python
// exceptions here. The friendly interface is the pure-Python package around it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/DetectionParams.h"
#include "common/null_stream.h"
#include "common/parallel.h"
#include "common/parameter_defaults.h"
#include "mesh/MeshView.h"
#include "mesh/mesh_loading.h"
#include "mesh/vertex_count_estimate.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "neighbourhood/cache_key.h"
#include "output/result_files.h"
#include "pipeline/detection.h"
#include "pipeline/parameter_vector.h"
#include "pipeline/result.h"
#include "python_console.h"
#include "saliency/vertex_stage.h"
#include "selection/inhibition.h"

using namespace moraquin;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using IndexArray = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;
using ByteArray = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

// Vertices between two progress reports, as on the command line.
constexpr size_t record_report_interval = 500;
// Counted over all ranges of one inhibit_ranges call together, not afresh for each range.
constexpr size_t inhibition_report_interval = 1024;

// Must be called with the GIL held, because it touches Python's error state; its callers therefore
// close their release scope first and raise afterwards.
[[noreturn]] void raise_os_error(const std::string& message)
{
    // The order matters: error_already_set takes over the error that is pending when it is
    // constructed, so the OSError has to be set before the throw.
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// Reads (from `path`) or builds (from arrays) the mesh with the GIL released; OSError with the
// reason on failure.
template <class Load>
std::shared_ptr<LoadedMesh> load(const std::string& failure, Load&& load_mesh)
{
    // Declared outside the release scope so that the mesh and the reason outlive it and can be
    // used once the GIL is held again.
    std::shared_ptr<LoadedMesh> mesh;
    std::string reason;
    {
        // While this object lives, `load_mesh` may only do plain C++ work: no Python object may be
        // created, copied or raised from inside it.
        py::gil_scoped_release release;
        mesh = load_mesh(reason);
    }
    // A null pointer is the failure signal. The text is the caller's prefix followed by the
    // loader's own reason, for example "cannot read mesh 'a.ply': " and then the reason.
    if (!mesh)
        raise_os_error(failure + reason);
    return mesh;
}

// The lambda runs inside `load` without the GIL; it uses only the path and two plain values, and
// everything it captures by reference outlives the call.
std::shared_ptr<LoadedMesh> read_mesh(const std::string& path, bool weld, int threads)
{
    return load("cannot read mesh '" + path + "': ",
                [&](std::string& reason) { return load_mesh_file(path, reason, weld, threads); });
}

// A `columns` of 0 stands for a one-dimensional array. With 3, an array of shape (10, 3) passes
// and one of (10, 4) or (30) is refused with "must have shape (n, 3)"; with 0 the text ends in
// "(n)".
void require_shape(const py::array& array, const char* name, py::ssize_t columns)
{
    // The number of dimensions is tested before shape(1) is read, since asking a one-dimensional
    // array for its second extent throws an index error instead of the message below.
    const bool fits = columns == 0 ? array.ndim() == 1 : array.ndim() == 2 && array.shape(1) == columns;
    if (!fits)
        throw py::value_error(std::string(name) + " must have shape (n" +
                              (columns == 0 ? std::string() : ", " + std::to_string(columns)) + ")");
}

// Reads shape(0), so the array needs at least one dimension; callers run require_shape on it
// first.
void require_rows(const py::array& array, const char* name, py::ssize_t rows)
{
    if (array.shape(0) != rows)
        throw py::value_error(std::string(name) + " must have " + std::to_string(rows) + " rows, not " +
                              std::to_string(array.shape(0)));
}

// Every one of `arrays` has `rows` rows; ValueError naming `what` otherwise.
template <class... Arrays>
void require_rows_of(const char* what, py::ssize_t rows, const Arrays&... arrays)
{
    (require_rows(arrays, what, rows), ...);
}

// Stops at the first bad corner, and lets an empty face array through. Expects `faces` to have
// passed require_shape with 3 columns, because it turns a flat position back into a face number.
void require_faces_inside(const IndexArray& faces, size_t vertex_count)
{
    // IndexArray forces C order without gaps, so one pointer can walk the corners row by row.
    const int32_t* corners = faces.data();
    // Position k belongs to face k / 3: a bad corner at k = 7 is reported as face 2. The sign is
    // tested before the cast, which would turn -1 into a huge unsigned number and hide what was
    // passed.
    for (py::ssize_t k = 0; k < faces.size(); ++k)
        if (corners[k] < 0 || static_cast<size_t>(corners[k]) >= vertex_count)
            throw py::value_error("face " + std::to_string(k / 3) + " names vertex " + std::to_string(corners[k]) +
                                  ", which does not exist");
}

// The checks run first and with the GIL held, since they raise ValueError; only then does `load`
// release it. The builder gets bare pointers and counts, so shapes and corner indices must be
// settled by then.
std::shared_ptr<LoadedMesh> build_mesh_from(const FloatArray& vertices, const IndexArray& faces, bool weld, int threads)
{
    require_shape(vertices, "vertices", 3);
    require_shape(faces, "faces", 3);
    // Read only after require_shape has confirmed that there is a first dimension to count.
    const size_t vertex_count = static_cast<size_t>(vertices.shape(0));
    require_faces_inside(faces, vertex_count);
    return load("cannot build a mesh from the arrays: ", [&](std::string& reason) {
        return build_mesh_from_arrays(vertices.data(), vertex_count, faces.data(), static_cast<size_t>(faces.shape(0)),
                                      reason, weld, threads);
    });
}

// The memory is not initialised, so each caller has to fill every element. The layout is C order,
// which is what the flat indexing and the std::copy calls in the functions below depend on.
template <class T>
py::array_t<T> new_array(std::vector<py::ssize_t> shape)
{
    return py::array_t<T>(shape);
}

// Returns a copy that Python owns, with one row of three vertex indices per triangle.
py::array_t<int32_t> mesh_faces(const LoadedMesh& mesh)
{
    const TriMesh& trimesh = mesh.trimesh;
    auto faces = new_array<int32_t>({static_cast<py::ssize_t>(trimesh.n_faces()), 3});
    // Has to hold three values per face, because the copy goes by the length of this vector and
    // not by the size of the array.
    const std::vector<int32_t> corners = triangle_corners(trimesh);
    std::copy(corners.begin(), corners.end(), faces.mutable_data());
    return faces;
}

// Copies the coordinates out vertex by vertex, so the array stays valid after the mesh is gone.
// `normals` picks which of the view's two per-vertex triples is copied.
py::array_t<float> view_points(const LoadedMesh& mesh, bool normals)
{
    const int32_t count = mesh.view.vertex_count();
    auto points = new_array<float>({count, 3});
    float* out = points.mutable_data();
    // The index is widened before it is multiplied: 3 * v would no longer fit in 32 bits from
    // vertex 715,827,883 on.
    for (int32_t v = 0; v < count; ++v)
        std::memcpy(out + 3 * static_cast<size_t>(v), normals ? mesh.view.normal(v) : mesh.view.point(v),
                    3 * sizeof(float));
    return points;
}

// The seven settings in parameter-vector order, as the parameter vector sets them, and the
// worker count. Raises ValueError when the vector refuses a value.
void configure(DetectionParams& params, const std::vector<double>& values, int threads)
{
    std::string error;
    // The length is tested first, so the shorter 1- and 4-value forms of the vector are refused
    // here and `error` is still empty, which selects the general message. When the length is right
    // but a value is not, the vector's own text is raised.
    if (values.size() != parameter_count || !apply_parameter_vector(params, values.data(), values.size(), error))
        throw py::value_error(error.empty() ? "seven parameter values are needed" : error);
    // The seven values are already stored when this throws; each caller passes a local record,
    // which goes away with the exception.
    if (threads < 0)
        throw py::value_error("threads must be 0 (every core) or more");
    params.threads = threads;
}

// The parameters of a stage call away from its detection (a worker's): the settings and the
// filter table from the mesh's epsilon, the table's lines dropped.
void configure_for_stage(DetectionParams& params, const LoadedMesh& mesh, const std::vector<double>& values,
                         int threads)
{
    // Must come before set_epsilon, which is given a product with the epsilon factor that this
    // call stores.
    configure(params, values, threads);
    NullStream ignored;
    // Epsilon is a share of the bounding box diagonal: a diagonal of 200 and a factor of 0.003
    // give 0.6. A worker starts from a fresh record, so this has to be repeated in each call of
    // the per-vertex stage.
    params.set_epsilon(mesh.measures.bbox_diagonal * params.epsilon_factor, ignored);
}

// The arrays of records [0, count) of a block of the per-vertex stage.
py::dict record_arrays(const VertexNeighbour* records, size_t count, const std::vector<float>& responses, size_t scales)
{
    // Each array has one row per record, in record order. `responses` is passed separately from
    // the records because the callers take it from different places: a worker from the records
    // themselves, a Detection from its stored stage responses.
    const auto rows = static_cast<py::ssize_t>(count);
    auto points = new_array<float>({rows, 3});
    auto normals = new_array<float>({rows, 3});
    auto colours = new_array<uint8_t>({rows, 3});
    auto stage_responses = new_array<float>({rows, static_cast<py::ssize_t>(scales)});
    auto single_point = new_array<bool>({rows});
    for (size_t i = 0; i < count; ++i) {
        // Arrays with three columns are filled by flat position: axis 1 of record 4 goes to
        // element 13.
        const VertexSeed& seed = records[i].seed;
        for (size_t axis = 0; axis < 3; ++axis) {
            points.mutable_data()[3 * i + axis] = seed.point[axis];
            normals.mutable_data()[3 * i + axis] = seed.normals[axis];
            colours.mutable_data()[3 * i + axis] = static_cast<uint8_t>(seed.color[axis]);
        }
        single_point.mutable_data()[i] = records[i].is_singlepoint;
    }
    // Copies by the length of `responses`, so that vector must hold exactly count * scales values,
    // all scales of one record next to each other.
    std::copy(responses.begin(), responses.end(), stage_responses.mutable_data());
    py::dict arrays;
    arrays["points"] = points;
    arrays["normals"] = normals;
    arrays["colours"] = colours;
    arrays["responses"] = stage_responses;
    arrays["single_point"] = single_point;
    return arrays;
}

// Flattens the per-record responses into rows of `scales` values, the layout record_arrays copies
// from.
std::vector<float> responses_of(const VertexNeighbour* records, size_t count, size_t scales)
{
    // Starts at zero, so a record with fewer stored scales than `scales` gets zeros for the rest;
    // values beyond `scales` are left out.
    std::vector<float> responses(count * scales, 0.0f);
    // With 5 scales, scale 3 of record 2 lands at position 2 * 5 + 3 = 13.
    for (size_t i = 0; i < count; ++i)
        for (size_t k = 0; k < scales && k < records[i].ScaleMap.size(); ++k)
            responses[i * scales + k] = records[i].ScaleMap[k];
    return responses;
}

// The range is half open: `end` may equal the vertex count, and an empty range with begin == end
// passes. After this check end - begin is not negative, so callers may cast it to size_t.
void require_range_inside(const LoadedMesh& mesh, int32_t begin, int32_t end)
{
    if (begin < 0 || end < begin || end > mesh.view.vertex_count())
        throw py::value_error("vertex range [" + std::to_string(begin) + ", " + std::to_string(end) +
                              ") is not inside the mesh");
}

// The records of vertices [begin, end) on a worker: the block's arrays and its console text.
py::dict vertex_records(std::shared_ptr<LoadedMesh> mesh, const std::vector<double>& values, int threads, int32_t begin,
                        int32_t end, py::object progress)
{
    // Comes before anything is sized from the range, because a negative length would become an
    // enormous count.
    require_range_inside(*mesh, begin, end);
    DetectionParams params;
    configure_for_stage(params, *mesh, values, threads);
    const size_t count = static_cast<size_t>(end - begin);
    VertexNeighbourVector records;
    // Made on this thread: the workers take the pages' first faults.
    assign_touched(records, count, params.threads);
    // The stage writes its lines here without the GIL, which a plain string stream allows; they go
    // back to the caller with the block.
    std::ostringstream console;
    {
        // Built before the GIL is released, as it takes over a Python object, and declared before
        // the release so that the GIL is held again when it is destroyed. `begin` is handed over
        // as well, unlike in inhibit_ranges_of, whose count starts at 0.
        StageWatch watch(std::move(progress), "vertex_records", record_report_interval, count, begin);
        py::gil_scoped_release release;
        compute_vertex_records(mesh->view, params, begin, end, records.data(), console, watch.observer());
    }
    const size_t scales = static_cast<size_t>(params.num_scales);
    py::dict block = record_arrays(records.data(), count, responses_of(records.data(), count, scales), scales);
    // Row i of the arrays is vertex begin + i. The caller needs this to join blocks in vertex
    // order before set_records.
    block["begin"] = begin;
    block["end"] = end;
    block["console"] = console.str();
    return block;
}

// The checks have to precede inhibition_input, which receives bare pointers with a single row
// count and cannot tell a short array itself.
InhibitionInput inhibition_input_from(const FloatArray& responses, const ByteArray& processed, const ByteArray& active,
                                      py::ssize_t vertex_count, size_t scales)
{
    require_shape(responses, "responses", static_cast<py::ssize_t>(scales));
    require_shape(processed, "processed", 0);
    require_shape(active, "active", 0);
    require_rows_of("the inhibition input", vertex_count, responses, processed, active);
    return inhibition_input(scales, responses.data(), processed.data(), active.data(),
                            static_cast<size_t>(vertex_count));
}

// `rows` must hold (end - begin) * scales values in both of its vectors, as both copies go by the
// vectors' lengths.
py::tuple rows_arrays(const InhibitionRows& rows, size_t scales)
{
    const py::ssize_t count = rows.end - rows.begin;
    auto row_responses = new_array<float>({count, static_cast<py::ssize_t>(scales)});
    auto kept = new_array<bool>({count, static_cast<py::ssize_t>(scales)});
    std::copy(rows.responses.begin(), rows.responses.end(), row_responses.mutable_data());
    // Any non-zero byte becomes true, so the bool array holds only proper truth values.
    std::transform(rows.kept.begin(), rows.kept.end(), kept.mutable_data(), [](uint8_t bit) { return bit != 0; });
    return py::make_tuple(row_responses, kept);
}

// The votes of a worker's share of vertex ranges, from the responses before the stage, in one
// pass with the input converted once: one (responses, kept) pair per range, in the order given;
// `progress` counts the vertices done over all of them.
py::list inhibit_ranges_of(std::shared_ptr<LoadedMesh> mesh, const std::vector<double>& values, int threads,
                           const FloatArray& responses, const ByteArray& processed, const ByteArray& active,
                           const std::vector<std::pair<int32_t, int32_t>>& ranges, py::object progress)
{
    // Used for the progress total only: ranges [0, 100) and [300, 350) give 150. Vertices in two
    // overlapping ranges count twice, as they are worked on twice.
    size_t total = 0;
    for (const auto& [begin, end] : ranges) {
        // All ranges are checked before the input is converted and the votes begin, so one bad
        // range stops the call without any work done.
        require_range_inside(*mesh, begin, end);
        total += static_cast<size_t>(end - begin);
    }
    DetectionParams params;
    // The filter table of configure_for_stage is not set up here: this stage starts from finished
    // responses and gets the mesh's diagonal as an argument.
    configure(params, values, threads);
    const size_t scales = static_cast<size_t>(params.num_scales);
    // Converted with the GIL still held, since the shape checks may raise.
    const InhibitionInput input =
        inhibition_input_from(responses, processed, active, mesh->view.vertex_count(), scales);
    std::vector<InhibitionRows> all;
    {
        StageWatch watch(std::move(progress), "inhibition", inhibition_report_interval, total);
        const IndexObserver seen = watch.observer();
        // A running count replaces the vertex index that the observer is given, because ranges may
        // lie apart and their indices would not show how much is done. It is a plain integer, so
        // calls to the observer must not overlap.
        int32_t done = 0;
        py::gil_scoped_release release;
        all = inhibit_ranges(mesh->view, params, mesh->measures.bbox_diagonal, input, ranges,
                             [&](int32_t) { seen(done++); });
    }
    py::list arrays;
    // Python objects are made only here, after the release scope has ended.
    for (const InhibitionRows& rows : all)
        arrays.append(rows_arrays(rows, scales));
    return arrays;
}

// The votes of vertices [begin, end) alone.
py::tuple inhibit_range_of(std::shared_ptr<LoadedMesh> mesh, const std::vector<double>& values, int threads,
                           const FloatArray& responses, const ByteArray& processed, const ByteArray& active,
                           int32_t begin, int32_t end, py::object progress)
{
    // One range in gives a list of one pair, so element 0 is the whole answer; range checks and
    // progress are those of inhibit_ranges_of.
    return inhibit_ranges_of(std::move(mesh), values, threads, responses, processed, active, {{begin, end}},
                             std::move(progress))[0]
        .cast<py::tuple>();
}

// One detection on a loaded mesh, step by step, with its records in this process: the
// pipeline's Detection, its console lines going to `out` (a Python callable, or None).
class PythonDetection {
public:
    // Configures and measures at once, so a Detection that Python gets hold of has valid settings
    // and its measures. A refused value raises ValueError and leaves no object behind.
    PythonDetection(std::shared_ptr<LoadedMesh> mesh, const std::vector<double>& values, int threads,
                    const std::string& name, py::object out)
        : mesh_(std::move(mesh)), console_(std::move(out)), name_(name)
    {
        DetectionParams params;
        configure(params, values, threads);
        // Created in the body because the settings must be checked first. It is given the member
        // console_, as `out` has already been moved from.
        detection_ = std::make_unique<Detection>(*mesh_, std::move(params), name, console_);
        run([&] { detection_->measure(); });
    }

    // The cache <prefix><name>_partial_results_0.vnb, read with its key checked; false when
    // there is none or it is refused (the notes say why). A cache replaced between its two reads
    // is not read.
    bool read_cache(const std::string& prefix, bool will_write)
    {
        detection_->set_cache_prefix(prefix);
        // Stays NotRead unless the step sets it; every outcome other than Read is returned as
        // false, not raised.
        CacheRead read = CacheRead::NotRead;
        CacheUse use;
        use.write = will_write;
        run([&] { read = detection_->read_cache(use); });
        return read == CacheRead::Read;
    }

    // A failed write raises OSError, whereas a cache that cannot be used for reading only gives
    // false.
    void write_cache(const std::string& prefix)
    {
        detection_->set_cache_prefix(prefix);
        std::string reason;
        bool written = false;
        run([&] { written = detection_->write_cache(reason); });
        // Raised after `run` has returned, when the GIL is held again.
        if (!written)
            raise_os_error(reason);
    }

    void compute_records(py::object progress)
    {
        // The interval is 1 because the detection calls its callback only every few hundred
        // vertices, so each of those calls can be passed on. The worker functions observe single
        // vertices and use the wider intervals.
        StageWatch watch(std::move(progress), "vertex_records", 1, vertex_count());
        run([&] { detection_->compute_records(watch.callback()); });
    }

    // The records from the joined blocks of vertex_records.
    void set_records(const FloatArray& points, const FloatArray& normals, const ByteArray& colours,
                     const FloatArray& responses,
                     const py::array_t<bool, py::array::c_style | py::array::forcecast>& single_point)
    {
        const auto count = static_cast<py::ssize_t>(vertex_count());
        // Taken from the settings this detection holds, so blocks computed with another number of
        // scales are refused by the shape check.
        const size_t scales = static_cast<size_t>(detection_->params().num_scales);
        require_shape(points, "points", 3);
        require_shape(normals, "normals", 3);
        require_shape(colours, "colours", 3);
        require_shape(responses, "responses", static_cast<py::ssize_t>(scales));
        require_shape(single_point, "single_point", 0);
        require_rows_of("the records", count, points, normals, colours, responses, single_point);
        // Each record is built from the settings, which must give its ScaleMap room for `scales`
        // values: the copy below writes into it without resizing.
        VertexNeighbourVector records(vertex_count(), VertexNeighbour(detection_->params()));
        for (size_t i = 0; i < records.size(); ++i) {
            VertexNeighbour& record = records[i];
            for (size_t axis = 0; axis < 3; ++axis) {
                record.seed.point[axis] = points.data()[3 * i + axis];
                record.seed.normals[axis] = normals.data()[3 * i + axis];
                record.seed.color[axis] = colours.data()[3 * i + axis];
            }
            // With 5 scales, record 2 takes values 10 to 14.
            std::copy(responses.data() + i * scales, responses.data() + (i + 1) * scales, record.ScaleMap.begin());
            record.is_singlepoint = single_point.data()[i];
            // The arrays carry no such flag; records that come from finished blocks are marked as
            // processed here.
            record.is_processed = true;
        }
        // By now all values are copied out of the arrays, so the step can take the records over
        // without the GIL.
        run([&] { detection_->set_records(std::move(records)); });
    }

    // Takes no progress callable: only the vertex records and the inhibition count as long stages.
    void select()
    {
        run([&] { detection_->select(); });
    }

    // The whole stage in this process. begin_inhibition, inhibit_ranges on workers and
    // apply_inhibition are the same stage in three parts.
    void inhibit(py::object progress)
    {
        StageWatch watch(std::move(progress), "inhibition", 1, vertex_count());
        run([&] { detection_->inhibit(watch.callback()); });
    }

    // The inhibition's input for inhibit_range on workers.
    py::tuple begin_inhibition()
    {
        InhibitionInput input;
        run([&] { input = detection_->begin_inhibition(); });
        // Remembered so that apply_inhibition can check the width of the rows that come back.
        scales_ = input.scales;
        const auto count = static_cast<py::ssize_t>(vertex_count());
        auto responses = new_array<float>({count, static_cast<py::ssize_t>(input.scales)});
        auto processed = new_array<uint8_t>({count});
        auto active = new_array<uint8_t>({count});
        // Laid out as one row of scales per vertex, the form inhibition_input_from takes again on
        // a worker.
        const std::vector<float> packed = packed_responses(input);
        std::copy(packed.begin(), packed.end(), responses.mutable_data());
        std::copy(input.processed.begin(), input.processed.end(), processed.mutable_data());
        std::copy(input.active.begin(), input.active.end(), active.mutable_data());
        return py::make_tuple(responses, processed, active);
    }

    // Applies rows (begin, responses, kept) that cover every vertex once.
    void apply_inhibition(const std::vector<std::tuple<int32_t, FloatArray, ByteArray>>& row_blocks)
    {
        // The blocks are copied into plain C++ rows while the GIL is held, so the step that
        // applies them touches no Python data.
        std::vector<InhibitionRows> blocks;
        for (const auto& [begin, responses, kept] : row_blocks) {
            require_shape(responses, "inhibition responses", static_cast<py::ssize_t>(scales_));
            require_shape(kept, "inhibition kept", static_cast<py::ssize_t>(scales_));
            // Both arrays of a block must have the same number of rows, because `end` below is
            // derived from the responses alone.
            require_rows(kept, "inhibition kept", responses.shape(0));
            InhibitionRows rows;
            rows.begin = begin;
            // A block that begins at 500 with 250 rows covers [500, 750).
            rows.end = begin + static_cast<int32_t>(responses.shape(0));
            rows.responses.assign(responses.data(), responses.data() + responses.size());
            rows.kept.assign(kept.data(), kept.data() + kept.size());
            blocks.push_back(std::move(rows));
        }
        run([&] { detection_->apply_inhibition(blocks); });
    }

    void finish()
    {
        run([&] { detection_->finish(); });
    }

    // Copies the records as they stand. The responses come from the detection's stored stage
    // responses, not from each record's ScaleMap as in vertex_records.
    py::dict records() const
    {
        const size_t scales = static_cast<size_t>(detection_->params().num_scales);
        const VertexNeighbourVector& records = detection_->records();
        return record_arrays(records.data(), records.size(), detection_->stage_responses(), scales);
    }

    py::dict outcome() const
    {
        const VertexNeighbourVector& records = detection_->records();
        const std::vector<uint8_t>& zone = detection_->boundary_zone();
        // Has one entry per selected vertex and is therefore sized by its own length; the other
        // three arrays have one entry per record.
        const std::vector<int32_t>& order = detection_->salient_order();
        const auto count = static_cast<py::ssize_t>(records.size());
        auto saliency = new_array<float>({count});
        auto salient = new_array<bool>({count});
        auto boundary = new_array<bool>({count});
        auto salient_order = new_array<int64_t>({static_cast<py::ssize_t>(order.size())});
        for (size_t i = 0; i < records.size(); ++i) {
            saliency.mutable_data()[i] = records[i].United_scalevalue;
            salient.mutable_data()[i] = records[i].is_salientvertex;
            // The zone may be shorter than the records or empty; vertices beyond its end are
            // reported as not in the boundary.
            boundary.mutable_data()[i] = i < zone.size() && zone[i] != 0;
        }
        std::copy(order.begin(), order.end(), salient_order.mutable_data());
        py::dict arrays;
        arrays["saliency"] = saliency;
        arrays["salient"] = salient;
        arrays["salient_order"] = salient_order;
        arrays["boundary"] = boundary;
        return arrays;
    }

    // The settings as the detector holds them, by their DetectionParams names, and the measures.
    py::dict settings() const
    {
        const DetectionParams& params = detection_->params();
        const MeshMeasures& measures = detection_->measures();
        py::dict values;
        // Going through Options gives the values in parameter-vector order, so position i matches
        // entry i of parameter_defaults.
        const std::vector<double> held = parameter_values(options_of(params));
        for (size_t i = 0; i < parameter_count; ++i) {
            const ParameterDefault& entry = parameter_defaults[i];
            // Whole-number settings reach Python as int and the others as float. Both branches are
            // wrapped in py::object because the conditional needs one common type.
            values[entry.name] = entry.whole_number ? py::object(py::int_(static_cast<long long>(held[i])))
                                                    : py::object(py::float_(held[i]));
        }
        values["bbox_diagonal"] = measures.bbox_diagonal;
        values["epsilon"] = measures.epsilon;
        values["resolution_average"] = measures.resolution_average;
        values["resolution_median"] = measures.resolution_median;
        return values;
    }

    std::vector<std::string> notes() const { return detection_->notes(); }

private:
    // Counted from the mesh and not from the records, so it can be used before there are any
    // records.
    size_t vertex_count() const { return static_cast<size_t>(mesh_->view.vertex_count()); }
    const std::string& name() const { return name_; }

    // Runs a step with the GIL released; its console lines reach Python as they are flushed.
    // A step out of order is a ValueError.
    template <class Step>
    void run(Step&& step)
    {
        // The release object lives inside the try block, so unwinding takes the GIL back before a
        // handler runs.
        try {
            py::gil_scoped_release release;
            step();
            // Reached only when the step returns normally. It runs without the GIL, as the step
            // does.
            console_.flush();
        } catch (const std::logic_error& error) {
            // Both types derive from logic_error but have Python translations of their own in
            // pybind11 (ValueError and IndexError). A plain logic_error would surface as
            // RuntimeError, so only that kind is turned into a ValueError here.
            if (dynamic_cast<const std::invalid_argument*>(&error) == nullptr &&
                dynamic_cast<const std::out_of_range*>(&error) == nullptr)
                throw py::value_error(error.what());
            // Rethrows the original object, so its exact type still decides the Python exception.
            throw;
        }
    }

    // Shared with Python's LoadedMesh object, so the mesh lives on when the caller drops its own
    // reference.
    std::shared_ptr<const LoadedMesh> mesh_;
    PythonConsole console_;
    std::string name_;
    // Declared after mesh_ and console_, which it is built from; members are destroyed in reverse
    // order, so it goes first.
    std::unique_ptr<Detection> detection_;
    size_t scales_ = 0;
};

// A result as the output library takes it, from the arrays of a Python Result.
Result result_from(const FloatArray& points, const FloatArray& normals, const ByteArray& colours,
                   const IndexArray& faces, const FloatArray& saliency, const ByteArray& salient,
                   const ByteArray& boundary)
{
    // Copies everything into a Result that owns its data, which lets the writers run without the
    // GIL. The shapes are checked first because the row count below is read from `points`.
    require_shape(points, "points", 3);
    require_shape(normals, "normals", 3);
    require_shape(colours, "colours", 3);
    require_shape(faces, "faces", 3);
    require_shape(saliency, "saliency", 0);
    require_shape(salient, "salient", 0);
    require_shape(boundary, "boundary", 0);
    // `points` sets the number of vertices; the other per-vertex arrays must match it, and the
    // faces may only name vertices below it.
    const py::ssize_t count = points.shape(0);
    require_rows_of("the result arrays", count, normals, colours, saliency, salient, boundary);
    require_faces_inside(faces, static_cast<size_t>(count));
    Result result;
    // Arrays are stored flat: size() counts elements, so n points give 3 * n floats.
    result.points.assign(points.data(), points.data() + points.size());
    result.normals.assign(normals.data(), normals.data() + normals.size());
    result.colours.assign(colours.data(), colours.data() + colours.size());
    result.faces.assign(faces.data(), faces.data() + faces.size());
    result.saliency.assign(saliency.data(), saliency.data() + saliency.size());
    result.salient.assign(salient.data(), salient.data() + salient.size());
    result.boundary.assign(boundary.data(), boundary.data() + boundary.size());
    return result;
}

// Follows the same pattern as `load`: the writer reports through a bool and a text, and the
// OSError is raised only after the release scope has ended.
template <class Write>
void write_output(Write&& write)
{
    std::string error;
    bool written = false;
    {
        py::gil_scoped_release release;
        written = write(error);
    }
    if (!written)
        raise_os_error(error);
}

void write_csv(const std::string& path, const FloatArray& points, const FloatArray& normals, const ByteArray& colours,
               const IndexArray& faces, const FloatArray& saliency, const ByteArray& salient, const ByteArray& boundary)
{
    // Built and checked before the file is touched, so arrays that do not fit raise ValueError and
    // nothing is written.
    const Result result = result_from(points, normals, colours, faces, saliency, salient, boundary);
    write_output([&](std::string& error) { return write_results_csv(result, path, error); });
}

void write_ply(const std::string& path, const FloatArray& points, const FloatArray& normals, const ByteArray& colours,
               const IndexArray& faces, const FloatArray& saliency, const ByteArray& salient, const ByteArray& boundary)
{
    const Result result = result_from(points, normals, colours, faces, saliency, salient, boundary);
    write_output([&](std::string& error) { return write_saliency_ply(result, path, error); });
}

// The page and the summary: the result's arrays, the responses, the selection order, the
// parameters in parameter-vector order and the measures.
template <bool (*Write)(const Result&, const std::string&, const std::string&, std::string&)>
void write_viewer_file(const std::string& path, const std::string& name, const FloatArray& points,
                       const FloatArray& normals, const ByteArray& colours, const IndexArray& faces,
                       const FloatArray& saliency, const ByteArray& salient, const ByteArray& boundary,
                       const FloatArray& responses, const IndexArray& salient_indices,
                       const std::vector<double>& values, float bbox_diagonal, float epsilon, float resolution_mean,
                       float resolution_median)
{
    // Starts from the arrays that all writers share and adds what only the page and the summary
    // use. The writer is a template argument, so both keep one body and one Python signature.
    Result result = result_from(points, normals, colours, faces, saliency, salient, boundary);
    result.responses.assign(responses.data(), responses.data() + responses.size());
    result.salient_order.assign(salient_indices.data(), salient_indices.data() + salient_indices.size());
    DetectionParams params;
    // The values pass the same check as for a detection and must be seven. No work is done with
    // these settings, so the worker count is given as 0.
    configure(params, values, 0);
    result.settings = options_of(params);
    // The measures are taken as passed, since there is no mesh here to derive them from.
    result.bbox_diagonal = bbox_diagonal;
    result.epsilon = epsilon;
    result.resolution_mean = resolution_mean;
    result.resolution_median = resolution_median;
    write_output([&](std::string& error) { return Write(result, name, path, error); });
}

// Reads the same table that settings() takes its names from, so Python code can match the two by
// name.
py::list parameter_table()
{
    py::list table;
    for (const ParameterDefault& entry : parameter_defaults) {
        py::dict row;
        row["name"] = entry.name;
        row["option"] = entry.option;
        // The two defaults can differ: without a parameter vector the boundary radius factor is 2,
        // whatever the record default says.
        row["record_default"] = entry.record_default;
        row["without_vector"] = entry.without_vector;
        row["whole_number"] = entry.whole_number;
        row["meaning"] = entry.meaning;
        table.append(row);
    }
    return table;
}

}  // namespace

// The name here must equal the extension module's file name, because Python looks for an init
// function built from it. The mesh class is registered before the functions that use it, so their
// generated signatures show its Python name.
PYBIND11_MODULE(_moraquin, module)
{
    module.doc() = "The Moraquin detector's loading and stage functions (see the moraquin package).";

    // The shared_ptr holder is needed because `load` returns one and the stage functions and
    // Detection take one: Python and C++ then own the same mesh together.
    py::class_<LoadedMesh, std::shared_ptr<LoadedMesh>>(module, "LoadedMesh")
        .def_property_readonly("vertex_count", [](const LoadedMesh& mesh) { return mesh.view.vertex_count(); })
        .def_property_readonly("face_count", [](const LoadedMesh& mesh) { return mesh.trimesh.n_faces(); })
        .def_property_readonly("bbox_diagonal", [](const LoadedMesh& mesh) { return mesh.measures.bbox_diagonal; })
        .def_property_readonly("resolution_average",
                               [](const LoadedMesh& mesh) { return mesh.measures.resolution_average; })
        .def_property_readonly("resolution_median",
                               [](const LoadedMesh& mesh) { return mesh.measures.resolution_median; })
        .def_property_readonly("reader_notes", [](const LoadedMesh& mesh) { return mesh.reader_notes; })
        .def_property_readonly("welded", [](const LoadedMesh& mesh) { return mesh.welded; })
        .def_property_readonly("content",
                               [](const LoadedMesh& mesh) -> py::object {
                                   // None tells the caller that there is no content to compare;
                                   // the byte count and hash are not given as zeros.
                                   if (!mesh.content_known)
                                       return py::none();
                                   // The same pair in the same order as file_content returns, so
                                   // the two can be compared directly.
                                   return py::make_tuple(mesh.content_bytes, mesh.content_hash);
                               })
        .def("points", [](const LoadedMesh& mesh) { return view_points(mesh, false); })
        .def("normals", [](const LoadedMesh& mesh) { return view_points(mesh, true); })
        .def("faces", &mesh_faces);

    module.def("read_mesh", &read_mesh, py::arg("path"), py::arg("weld") = false, py::arg("threads") = 1);
    module.def("build_mesh", &build_mesh_from, py::arg("vertices"), py::arg("faces"), py::arg("weld") = false,
               py::arg("threads") = 1);
    // `values` must be all seven parameters, and neither it nor `threads` has a default, so a
    // worker cannot silently run with other settings than its detection.
    module.def("vertex_records", &vertex_records, py::arg("mesh"), py::arg("values"), py::arg("threads"),
               py::arg("begin"), py::arg("end"), py::arg("progress") = py::none());
    module.def("inhibit_range", &inhibit_range_of, py::arg("mesh"), py::arg("values"), py::arg("threads"),
               py::arg("responses"), py::arg("processed"), py::arg("active"), py::arg("begin"), py::arg("end"),
               py::arg("progress") = py::none());
    module.def("inhibit_ranges", &inhibit_ranges_of, py::arg("mesh"), py::arg("values"), py::arg("threads"),
               py::arg("responses"), py::arg("processed"), py::arg("active"), py::arg("ranges"),
               py::arg("progress") = py::none());
    // A file's content as a loaded mesh's `content` gives it, without reading the mesh: None when
    // the file cannot be read.
    module.def("file_content", [](const std::string& path) -> py::object {
        // Plain variables outside the release scope: they are filled without the GIL and turned
        // into Python integers after it is held again.
        uint64_t bytes = 0;
        uint64_t hash = 0;
        std::string ignored;
        bool read = false;
        {
            py::gil_scoped_release release;
            // The reason for a failure is dropped, as None is all the caller learns.
            read = hash_file_content(path, bytes, hash, ignored);
        }
        if (!read)
            return py::none();
        return py::make_tuple(bytes, hash);
    });
    module.def(
        "estimated_vertex_count",
        [](const std::string& path) {
            // The estimate is computed while the GIL is released; its conversion to a Python
            // object follows after this object is gone.
            py::gil_scoped_release release;
            return estimated_vertex_count(path);
        },
        py::arg("path"));
    module.def("write_results_csv", &write_csv);
    module.def("write_saliency_ply", &write_ply);
    // Returns text and does not raise: first the reason a vector cannot be applied, then the
    // reason its settings give no meaningful detection, and empty text when neither holds. Unlike
    // `configure` it takes vectors of 1 or 4 values too.
    module.def("meaningless_parameter", [](const std::vector<double>& values) {
        DetectionParams params;
        std::string error;
        if (!apply_parameter_vector(params, values.data(), values.size(), error))
            return error;
        return meaningless_parameter(params);
    });
    module.def("viewer_available", [] { return viewer_pages_available(); });
    // Two instances of one template, so the page and the summary take the same arguments in the
    // same order.
    module.def("write_viewer_page", &write_viewer_file<write_result_page>);
    module.def("write_summary_json", &write_viewer_file<write_result_json>);
    module.def("parameter_table", &parameter_table);

    // Python owns each Detection alone, through pybind11's default holder, while the mesh given to
    // it stays shared.
    py::class_<PythonDetection>(module, "Detection")
        .def(py::init<std::shared_ptr<LoadedMesh>, const std::vector<double>&, int, const std::string&, py::object>(),
             py::arg("mesh"), py::arg("values"), py::arg("threads"), py::arg("name"), py::arg("out") = py::none())
        .def("read_cache", &PythonDetection::read_cache, py::arg("prefix"), py::arg("will_write"))
        .def("write_cache", &PythonDetection::write_cache, py::arg("prefix"))
        .def("compute_records", &PythonDetection::compute_records, py::arg("progress") = py::none())
        .def("set_records", &PythonDetection::set_records)
        .def("select", &PythonDetection::select)
        .def("inhibit", &PythonDetection::inhibit, py::arg("progress") = py::none())
        .def("begin_inhibition", &PythonDetection::begin_inhibition)
        .def("apply_inhibition", &PythonDetection::apply_inhibition)
        .def("finish", &PythonDetection::finish)
        .def("records", &PythonDetection::records)
        .def("outcome", &PythonDetection::outcome)
        .def("settings", &PythonDetection::settings)
        .def("notes", &PythonDetection::notes);
}
