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

#include "cli/result_output.h"
#include "common/DetectionParams.h"
#include "common/parameter_defaults.h"
#include "mesh/MeshView.h"
#include "mesh/mesh_loading.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "pipeline/MyMesh.h"
#include "pipeline/parameter_vector.h"
#include "python_console.h"
#ifdef MORAQUIN_WITH_VIEWER
#include "viewer/summary_json.h"
#include "viewer/viewer_page.h"
#endif
#include "saliency/vertex_stage.h"
#include "selection/boundary_inhibition.h"
#include "selection/inhibition.h"
#include "selection/non_maximum_suppression.h"
#include "selection/scale_normalisation.h"
#include "selection/union_of_scales.h"

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using IndexArray = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;
using ByteArray = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>;

// Vertices between two progress reports, as on the command line.
constexpr size_t record_report_interval = 500;
constexpr size_t inhibition_report_interval = 1024;

[[noreturn]] void raise_os_error(const std::string& message)
{
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// A stream buffer that drops everything.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type character) override { return traits_type::not_eof(character); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// A mesh as the stages read it, read-only once made: shared by every detection and stage call
// on it, from any thread.
struct LoadedMesh {
    TriMesh trimesh;
    MeshView view;
    MeshMeasures measures;  // epsilon stays 0: it follows each detection's epsilon factor
    std::string read_line;  // what the loader printed on success
    std::string resolution_line;
};

// Reads (from `path`) or builds (from arrays) the mesh and measures it, what the loader prints
// on standard output kept for the detections, what goes to standard error written to `err`.
// Raises OSError with the reason on failure.
template <class Load>
std::shared_ptr<LoadedMesh> load(py::object err, const std::string& failure, Load&& load_into)
{
    auto mesh = std::make_shared<LoadedMesh>();
    PythonConsoleBuffer err_buffer(std::move(err));
    std::string reason;
    bool loaded = false;
    {
        py::gil_scoped_release release;
        std::stringbuf out;
        const ConsoleRoute route(&out, &err_buffer);
        loaded = load_into(mesh->trimesh, reason);
        if (loaded) {
            mesh->read_line = out.str();
            out.str("");
            compute_bounding_box(mesh->trimesh, 0.0f, mesh->measures);
            out.str("");
            compute_mesh_resolution(mesh->trimesh, mesh->measures);
            mesh->resolution_line = out.str();
            mesh->view = build_mesh_view(mesh->trimesh);
        }
    }
    if (!loaded)
        raise_os_error(failure + reason);
    return mesh;
}

std::shared_ptr<LoadedMesh> read_mesh(const std::string& path, py::object err)
{
    return load(std::move(err), "cannot read mesh '" + path + "': ", [&](TriMesh& trimesh, std::string& reason) {
        return read_mesh_file(path, trimesh, &reason);
    });
}

void require_shape(const py::array& array, const char* name, py::ssize_t columns)
{
    const bool fits = columns == 0 ? array.ndim() == 1 : array.ndim() == 2 && array.shape(1) == columns;
    if (!fits)
        throw py::value_error(std::string(name) + " must have shape (n" +
                              (columns == 0 ? std::string() : ", " + std::to_string(columns)) + ")");
}

void require_rows(const py::array& array, const char* name, py::ssize_t rows)
{
    if (array.shape(0) != rows)
        throw py::value_error(std::string(name) + " must have " + std::to_string(rows) + " rows, not " +
                              std::to_string(array.shape(0)));
}

std::shared_ptr<LoadedMesh> build_mesh_from_arrays(const FloatArray& vertices, const IndexArray& faces, py::object err)
{
    require_shape(vertices, "vertices", 3);
    require_shape(faces, "faces", 3);
    const size_t vertex_count = static_cast<size_t>(vertices.shape(0));
    const int32_t* corners = faces.data();
    for (py::ssize_t k = 0; k < faces.size(); ++k)
        if (corners[k] < 0 || static_cast<size_t>(corners[k]) >= vertex_count)
            throw py::value_error("face " + std::to_string(k / 3) + " names vertex " + std::to_string(corners[k]) +
                                  ", which does not exist");
    return load(std::move(err), "cannot build a mesh from the arrays: ", [&](TriMesh& trimesh, std::string& reason) {
        return build_mesh(vertices.data(), vertex_count, corners, static_cast<size_t>(faces.shape(0)), trimesh,
                          &reason);
    });
}

template <class T>
py::array_t<T> new_array(std::vector<py::ssize_t> shape)
{
    return py::array_t<T>(shape);
}

py::array_t<int32_t> mesh_faces(const LoadedMesh& mesh)
{
    const TriMesh& trimesh = mesh.trimesh;
    auto faces = new_array<int32_t>({static_cast<py::ssize_t>(trimesh.n_faces()), 3});
    int32_t* out = faces.mutable_data();
    for (size_t f = 0; f < trimesh.n_faces(); ++f) {
        const auto corners = face_vertex_indices(trimesh, static_cast<int32_t>(f)).second;
        for (size_t k = 0; k < 3; ++k)
            out[3 * f + k] = k < corners.size() ? corners[k] : -1;
    }
    return faces;
}

py::array_t<float> view_points(const LoadedMesh& mesh, bool normals)
{
    const int32_t count = mesh.view.vertex_count();
    auto points = new_array<float>({count, 3});
    float* out = points.mutable_data();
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
    if (values.size() != parameter_count || !apply_parameter_vector(params, values.data(), values.size(), error))
        throw py::value_error(error.empty() ? "seven parameter values are needed" : error);
    if (threads < 0)
        throw py::value_error("threads must be 0 (every core) or more");
    params.threads = threads;
}

// The parameters of a stage call away from its detection (a worker's): the settings and the
// filter table from the mesh's epsilon, the table's lines dropped.
void configure_for_stage(DetectionParams& params, const LoadedMesh& mesh, const std::vector<double>& values,
                         int threads)
{
    configure(params, values, threads);
    py::gil_scoped_release release;
    NullBuffer null;
    const ConsoleRoute route(&null, &null);
    params.set_epsilon(mesh.measures.bbox_diagonal * params.epsilon_factor);
}

// The arrays of records [0, count) of a block of the per-vertex stage.
py::dict record_arrays(const VertexNeighbour* records, size_t count, const std::vector<float>& responses, size_t scales)
{
    const auto rows = static_cast<py::ssize_t>(count);
    auto points = new_array<float>({rows, 3});
    auto normals = new_array<float>({rows, 3});
    auto colours = new_array<uint8_t>({rows, 3});
    auto stage_responses = new_array<float>({rows, static_cast<py::ssize_t>(scales)});
    auto single_point = new_array<bool>({rows});
    for (size_t i = 0; i < count; ++i) {
        const VertexSeed& seed = records[i].seed;
        for (size_t axis = 0; axis < 3; ++axis) {
            points.mutable_data()[3 * i + axis] = seed.point[axis];
            normals.mutable_data()[3 * i + axis] = seed.normals[axis];
            colours.mutable_data()[3 * i + axis] = static_cast<uint8_t>(seed.color[axis]);
        }
        single_point.mutable_data()[i] = records[i].is_singlepoint;
    }
    std::copy(responses.begin(), responses.end(), stage_responses.mutable_data());
    py::dict arrays;
    arrays["points"] = points;
    arrays["normals"] = normals;
    arrays["colours"] = colours;
    arrays["responses"] = stage_responses;
    arrays["single_point"] = single_point;
    return arrays;
}

std::vector<float> responses_of(const VertexNeighbour* records, size_t count, size_t scales)
{
    std::vector<float> responses(count * scales, 0.0f);
    for (size_t i = 0; i < count; ++i)
        for (size_t k = 0; k < scales && k < records[i].ScaleMap.size(); ++k)
            responses[i * scales + k] = records[i].ScaleMap[k];
    return responses;
}

// The records of vertices [begin, end) on a worker: the block's arrays and its console text.
py::dict vertex_records(std::shared_ptr<LoadedMesh> mesh, const std::vector<double>& values, int threads, int32_t begin,
                        int32_t end, py::object progress)
{
    if (begin < 0 || end < begin || end > mesh->view.vertex_count())
        throw py::value_error("vertex range [" + std::to_string(begin) + ", " + std::to_string(end) +
                              ") is not inside the mesh");
    DetectionParams params;
    configure_for_stage(params, *mesh, values, threads);
    const size_t count = static_cast<size_t>(end - begin);
    VertexNeighbourVector records(count);
    std::ostringstream console;
    {
        StageWatch watch(std::move(progress), "vertex_records", record_report_interval, count, begin);
        py::gil_scoped_release release;
        compute_vertex_records(mesh->view, params, begin, end, records.data(), console, watch.observer());
    }
    const size_t scales = static_cast<size_t>(params.num_scales);
    py::dict block = record_arrays(records.data(), count, responses_of(records.data(), count, scales), scales);
    block["begin"] = begin;
    block["end"] = end;
    block["console"] = console.str();
    return block;
}

InhibitionInput inhibition_input_from(const FloatArray& responses, const ByteArray& processed, const ByteArray& active,
                                      py::ssize_t vertex_count, size_t scales)
{
    require_shape(responses, "responses", static_cast<py::ssize_t>(scales));
    require_shape(processed, "processed", 0);
    require_shape(active, "active", 0);
    for (const py::array* array : {static_cast<const py::array*>(&responses), static_cast<const py::array*>(&processed),
                                   static_cast<const py::array*>(&active)})
        require_rows(*array, "the inhibition input", vertex_count);
    return inhibition_input(scales, responses.data(), processed.data(), active.data(),
                            static_cast<size_t>(vertex_count));
}

// The votes of vertices [begin, end) on a worker, from the responses before the stage.
py::tuple inhibit_range_of(std::shared_ptr<LoadedMesh> mesh, const std::vector<double>& values, int threads,
                           const FloatArray& responses, const ByteArray& processed, const ByteArray& active,
                           int32_t begin, int32_t end, py::object progress)
{
    const int32_t vertex_count = mesh->view.vertex_count();
    if (begin < 0 || end < begin || end > vertex_count)
        throw py::value_error("vertex range [" + std::to_string(begin) + ", " + std::to_string(end) +
                              ") is not inside the mesh");
    DetectionParams params;
    configure(params, values, threads);
    const size_t scales = static_cast<size_t>(params.num_scales);
    const InhibitionInput input = inhibition_input_from(responses, processed, active, vertex_count, scales);
    InhibitionRows rows;
    {
        StageWatch watch(std::move(progress), "inhibition", inhibition_report_interval,
                         static_cast<size_t>(end - begin), begin);
        py::gil_scoped_release release;
        rows = inhibit_range(mesh->view, params, mesh->measures.bbox_diagonal, input, begin, end, watch.observer());
    }
    const py::ssize_t count = end - begin;
    auto row_responses = new_array<float>({count, static_cast<py::ssize_t>(scales)});
    auto kept = new_array<bool>({count, static_cast<py::ssize_t>(scales)});
    std::copy(rows.responses.begin(), rows.responses.end(), row_responses.mutable_data());
    std::transform(rows.kept.begin(), rows.kept.end(), kept.mutable_data(), [](uint8_t bit) { return bit != 0; });
    return py::make_tuple(row_responses, kept);
}

// One detection on a loaded mesh, step by step, with its records in this process. The steps
// must come in order: records (computed, read from the cache or set from blocks), select,
// inhibition (whole, or begun and applied from rows), finish.
class Detection {
public:
    // Sets up the parameters and prints what the loader and the measures print on the command
    // line, the filter table included.
    Detection(std::shared_ptr<LoadedMesh> mesh, const std::vector<double>& values, int threads, py::object out,
              py::object err)
        : mesh_(std::move(mesh))
    {
        configure(params_, values, threads);
        measures_ = mesh_->measures;
        run_printing(std::move(out), std::move(err), [&] {
            std::cout << mesh_->read_line;
            compute_bounding_box(mesh_->trimesh, params_.epsilon_factor, measures_);
            std::cout << mesh_->resolution_line << std::flush;
            params_.set_epsilon(measures_.epsilon);
        });
    }

    // The cache file <prefix><name>_partial_results_0.vnb, read twice as the command line
    // does. False when there is none or it is refused; OSError when it changes between reads.
    bool read_cache(const std::string& prefix, const std::string& name, py::object out, py::object err)
    {
        require_step(Step::Records, "read_cache");
        params_.set_cache_prefix(prefix);
        VertexNeighbourVector records(vertex_count());
        int accepted = 0;
        run_printing(std::move(out), std::move(err), [&] {
            VertexNeighbourFile cache;
            if (cache.read_neighbour_vector(records, params_, 0, name + "_partial_results"))
                accepted = cache.read_neighbour_vector(records, params_, 0, name + "_partial_results") ? 2 : 1;
        });
        if (accepted == 1)
            raise_os_error("the cache file " + VertexNeighbourFile::file_name(params_, 0, name + "_partial_results") +
                           " changed while it was read");
        if (accepted == 2)
            take_records(std::move(records));
        return accepted == 2;
    }

    void write_cache(const std::string& prefix, const std::string& name, py::object out, py::object err)
    {
        require_step(Step::Select, "write_cache");
        params_.set_cache_prefix(prefix);
        bool written = false;
        run_printing(std::move(out), std::move(err), [&] {
            written = VertexNeighbourFile().write_neighbour_vector(records_, params_, 0, name + "_partial_results");
        });
        if (!written)
            raise_os_error("cannot write the cache file " +
                           VertexNeighbourFile::file_name(params_, 0, name + "_partial_results"));
    }

    void compute_records(py::object progress, py::object out)
    {
        require_step(Step::Records, "compute_records");
        VertexNeighbourVector records(vertex_count());
        {
            PythonConsoleBuffer out_buffer(std::move(out));
            StageWatch watch(std::move(progress), "vertex_records", record_report_interval, records.size());
            py::gil_scoped_release release;
            std::ostream console(&out_buffer);
            compute_vertex_records(mesh_->view, params_, 0, mesh_->view.vertex_count(), records.data(), console,
                                   watch.observer());
            console.flush();
        }
        take_records(std::move(records));
    }

    // The records from the joined blocks of vertex_records.
    void set_records(const FloatArray& points, const FloatArray& normals, const ByteArray& colours,
                     const FloatArray& responses,
                     const py::array_t<bool, py::array::c_style | py::array::forcecast>& single_point)
    {
        require_step(Step::Records, "set_records");
        const auto count = static_cast<py::ssize_t>(vertex_count());
        const size_t scales = static_cast<size_t>(params_.num_scales);
        require_shape(points, "points", 3);
        require_shape(normals, "normals", 3);
        require_shape(colours, "colours", 3);
        require_shape(responses, "responses", static_cast<py::ssize_t>(scales));
        require_shape(single_point, "single_point", 0);
        for (const py::array* array :
             {static_cast<const py::array*>(&points), static_cast<const py::array*>(&normals),
              static_cast<const py::array*>(&colours), static_cast<const py::array*>(&responses),
              static_cast<const py::array*>(&single_point)})
            require_rows(*array, "the records", count);
        VertexNeighbourVector records(vertex_count(), VertexNeighbour(params_));
        for (size_t i = 0; i < records.size(); ++i) {
            VertexNeighbour& record = records[i];
            for (size_t axis = 0; axis < 3; ++axis) {
                record.seed.point[axis] = points.data()[3 * i + axis];
                record.seed.normals[axis] = normals.data()[3 * i + axis];
                record.seed.color[axis] = colours.data()[3 * i + axis];
            }
            std::copy(responses.data() + i * scales, responses.data() + (i + 1) * scales, record.ScaleMap.begin());
            record.is_singlepoint = single_point.data()[i];
            record.is_processed = true;
        }
        take_records(std::move(records));
    }

    // The steps between the records and the inhibition: the scale maxima, normalisation and
    // weighting, after the "Suppression.." line.
    void select(py::object out, py::object err)
    {
        require_step(Step::Select, "select");
        run_printing(std::move(out), std::move(err), [&] {
            std::cout << "Suppression.." << std::endl;
            const std::vector<float> maxima = compute_scale_maxima(params_, records_);
            normalize_scale_maps(params_, maxima, records_);
            weight_scale_maps(mesh_->view, params_, records_);
        });
        step_ = Step::Inhibition;
    }

    void inhibit(py::object progress, py::object out, py::object err)
    {
        require_step(Step::Inhibition, "inhibit");
        {
            StageWatch watch(std::move(progress), "inhibition", inhibition_report_interval, records_.size());
            run_printing(std::move(out), std::move(err), [&] {
                inhibit_scales(mesh_->view, params_, measures_.bbox_diagonal, records_, watch.observer());
            });
        }
        step_ = Step::Finish;
    }

    // The inhibition's input for inhibit_range on workers, after inhibit_scales's first line.
    py::tuple begin_inhibition(py::object out, py::object err)
    {
        require_step(Step::Inhibition, "begin_inhibition");
        run_printing(std::move(out), std::move(err), [&] { std::cout << "Inibition..." << std::flush; });
        inhibition_started_ = std::chrono::steady_clock::now();
        input_ = inhibition_input(params_, records_);
        const auto count = static_cast<py::ssize_t>(records_.size());
        auto responses = new_array<float>({count, static_cast<py::ssize_t>(input_.scales)});
        auto processed = new_array<uint8_t>({count});
        auto active = new_array<uint8_t>({count});
        const std::vector<float> packed = packed_responses(input_);
        std::copy(packed.begin(), packed.end(), responses.mutable_data());
        std::copy(input_.processed.begin(), input_.processed.end(), processed.mutable_data());
        std::copy(input_.active.begin(), input_.active.end(), active.mutable_data());
        step_ = Step::ApplyInhibition;
        return py::make_tuple(responses, processed, active);
    }

    // Applies rows (begin, responses, kept) that cover every vertex once, then prints the rest
    // of inhibit_scales's line.
    void apply_inhibition(const std::vector<std::tuple<int32_t, FloatArray, ByteArray>>& row_blocks, py::object out,
                          py::object err)
    {
        require_step(Step::ApplyInhibition, "apply_inhibition");
        std::vector<InhibitionRows> blocks;
        for (const auto& [begin, responses, kept] : row_blocks) {
            require_shape(responses, "inhibition responses", static_cast<py::ssize_t>(input_.scales));
            require_shape(kept, "inhibition kept", static_cast<py::ssize_t>(input_.scales));
            require_rows(kept, "inhibition kept", responses.shape(0));
            InhibitionRows rows;
            rows.begin = begin;
            rows.end = begin + static_cast<int32_t>(responses.shape(0));
            rows.responses.assign(responses.data(), responses.data() + responses.size());
            rows.kept.assign(kept.data(), kept.data() + kept.size());
            blocks.push_back(std::move(rows));
        }
        std::sort(blocks.begin(), blocks.end(),
                  [](const InhibitionRows& a, const InhibitionRows& b) { return a.begin < b.begin; });
        int32_t covered = 0;
        for (const InhibitionRows& rows : blocks) {
            if (rows.begin != covered)
                throw py::value_error("the inhibition rows do not cover vertex " + std::to_string(covered) +
                                      " exactly once");
            covered = rows.end;
        }
        if (covered != static_cast<int32_t>(records_.size()))
            throw py::value_error("the inhibition rows end at vertex " + std::to_string(covered) + " of " +
                                  std::to_string(records_.size()));
        for (const InhibitionRows& rows : blocks)
            ::apply_inhibition(rows, input_, records_);
        input_ = InhibitionInput();
        const float seconds =
            std::chrono::duration<float>(std::chrono::steady_clock::now() - inhibition_started_).count();
        run_printing(std::move(out), std::move(err),
                     [&] { std::cout << "  time elapsed : " << seconds << " sec" << std::endl; });
        step_ = Step::Finish;
    }

    // The union of the scales, the boundary zone and the non-maximum suppression.
    void finish(py::object out, py::object err)
    {
        require_step(Step::Finish, "finish");
        run_printing(std::move(out), std::move(err), [&] {
            unite_scales(params_, records_);
            boundary_zone_ = inhibit_boundary(mesh_->view, params_, measures_.resolution_median, records_);
            salient_order_ = non_maximum_suppression(mesh_->view, params_, measures_.bbox_diagonal, records_);
        });
        step_ = Step::Done;
    }

    py::dict records() const
    {
        if (step_ == Step::Records)
            throw py::value_error("the records are not there yet");
        const size_t scales = static_cast<size_t>(params_.num_scales);
        return record_arrays(records_.data(), records_.size(), stage_responses_, scales);
    }

    py::dict outcome() const
    {
        require_step(Step::Done, "outcome");
        const auto count = static_cast<py::ssize_t>(records_.size());
        auto saliency = new_array<float>({count});
        auto salient = new_array<bool>({count});
        auto boundary = new_array<bool>({count});
        auto order = new_array<int64_t>({static_cast<py::ssize_t>(salient_order_.size())});
        for (size_t i = 0; i < records_.size(); ++i) {
            saliency.mutable_data()[i] = records_[i].United_scalevalue;
            salient.mutable_data()[i] = records_[i].is_salientvertex;
            boundary.mutable_data()[i] = i < boundary_zone_.size() && boundary_zone_[i] != 0;
        }
        std::copy(salient_order_.begin(), salient_order_.end(), order.mutable_data());
        py::dict arrays;
        arrays["saliency"] = saliency;
        arrays["salient"] = salient;
        arrays["salient_order"] = order;
        arrays["boundary"] = boundary;
        return arrays;
    }

    // The settings as the detector holds them, by their DetectionParams names, and the measures.
    py::dict settings() const
    {
        py::dict values;
        values["epsilon_factor"] = params_.epsilon_factor;
        values["inhibition_ratio"] = params_.inhibition_ratio;
        values["inhibition_radius_factor"] = params_.inhibition_radius_factor;
        values["max_salient_vertices"] = params_.max_salient_vertices;
        values["nms_ratio"] = params_.nms_ratio;
        values["nms_radius_factor"] = params_.nms_radius_factor;
        values["boundary_radius_factor"] = params_.boundary_radius_factor;
        values["bbox_diagonal"] = measures_.bbox_diagonal;
        values["epsilon"] = measures_.epsilon;
        values["resolution_average"] = measures_.resolution_average;
        values["resolution_median"] = measures_.resolution_median;
        return values;
    }

private:
    enum class Step { Records, Select, Inhibition, ApplyInhibition, Finish, Done };

    size_t vertex_count() const { return static_cast<size_t>(mesh_->view.vertex_count()); }

    void require_step(Step step, const char* what) const
    {
        if (step_ != step)
            throw py::value_error(std::string(what) + " does not follow the step before it in this detection");
    }

    void take_records(VertexNeighbourVector records)
    {
        records_ = std::move(records);
        stage_responses_ = responses_of(records_.data(), records_.size(), static_cast<size_t>(params_.num_scales));
        step_ = Step::Select;
    }

    // Runs `work` with the GIL released and the detector's console going to `out` and `err`.
    template <class Work>
    void run_printing(py::object out, py::object err, Work&& work)
    {
        PythonConsoleBuffer out_buffer(std::move(out));
        PythonConsoleBuffer err_buffer(std::move(err));
        py::gil_scoped_release release;
        const ConsoleRoute route(&out_buffer, &err_buffer);
        work();
    }

    std::shared_ptr<const LoadedMesh> mesh_;
    DetectionParams params_;
    MeshMeasures measures_;
    VertexNeighbourVector records_;
    std::vector<float> stage_responses_;
    InhibitionInput input_;
    std::chrono::steady_clock::time_point inhibition_started_;
    std::vector<uint8_t> boundary_zone_;
    std::vector<int32_t> salient_order_;
    Step step_ = Step::Records;
};

// Records carrying what the result writers read.
VertexNeighbourVector result_records(const FloatArray& points, const FloatArray& normals, const ByteArray& colours,
                                     const FloatArray& saliency, const ByteArray& salient)
{
    require_shape(points, "points", 3);
    require_shape(normals, "normals", 3);
    require_shape(colours, "colours", 3);
    require_shape(saliency, "saliency", 0);
    require_shape(salient, "salient", 0);
    const py::ssize_t count = points.shape(0);
    for (const py::array* array : {static_cast<const py::array*>(&normals), static_cast<const py::array*>(&colours),
                                   static_cast<const py::array*>(&saliency), static_cast<const py::array*>(&salient)})
        require_rows(*array, "the result arrays", count);
    VertexNeighbourVector records(static_cast<size_t>(count));
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t axis = 0; axis < 3; ++axis) {
            records[i].seed.point[axis] = points.data()[3 * i + axis];
            records[i].seed.normals[axis] = normals.data()[3 * i + axis];
            records[i].seed.color[axis] = colours.data()[3 * i + axis];
        }
        records[i].United_scalevalue = saliency.data()[i];
        records[i].is_salientvertex = salient.data()[i] != 0;
    }
    return records;
}

// The command line's messages name it; a Python caller knows where the error comes from.
std::string without_program_name(const std::string& error)
{
    const std::string prefix = "moraquin: ";
    return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

std::vector<uint8_t> zone_of(const ByteArray& boundary)
{
    return std::vector<uint8_t>(boundary.data(), boundary.data() + boundary.size());
}

void write_csv(const std::string& path, const FloatArray& points, const FloatArray& normals, const ByteArray& colours,
               const FloatArray& saliency, const ByteArray& salient, const ByteArray& boundary)
{
    const VertexNeighbourVector records = result_records(points, normals, colours, saliency, salient);
    const std::vector<uint8_t> zone = zone_of(boundary);
    std::string error;
    bool written = false;
    {
        py::gil_scoped_release release;
        written = write_results_csv(records, zone, path, error);
    }
    if (!written)
        raise_os_error(without_program_name(error));
}

void write_ply(const std::string& path, const FloatArray& points, const FloatArray& normals, const IndexArray& faces,
               const FloatArray& saliency, const ByteArray& salient, const ByteArray& boundary)
{
    const std::vector<uint8_t> zone = zone_of(boundary);
    require_shape(faces, "faces", 3);
    require_shape(points, "points", 3);
    ByteArray colours({points.shape(0), py::ssize_t{3}});
    std::fill(colours.mutable_data(), colours.mutable_data() + colours.size(), uint8_t{0});
    MyMesh mesh;
    mesh.vnv = result_records(points, normals, colours, saliency, salient);
    std::string error;
    bool written = false;
    {
        py::gil_scoped_release release;
        NullBuffer null;
        const ConsoleRoute route(&null, &null);
        std::string reason;
        if (!build_mesh(points.data(), static_cast<size_t>(points.shape(0)), faces.data(),
                        static_cast<size_t>(faces.shape(0)), mesh.trimesh, &reason))
            error = "cannot write '" + path + "': " + reason;
        else
            written = write_saliency_ply(mesh, zone, path, error);
    }
    if (!written)
        raise_os_error(without_program_name(error));
}

#ifdef MORAQUIN_WITH_VIEWER
// A result as the viewer's page and summary take it.
viewer::PageData page_data(const std::string& name, const FloatArray& points, const FloatArray& normals,
                           const IndexArray& faces, const FloatArray& saliency, const FloatArray& responses,
                           const ByteArray& boundary, const IndexArray& salient_indices,
                           const std::vector<std::pair<std::string, double>>& parameters, float bbox_diagonal,
                           float epsilon, float resolution_mean, float resolution_median)
{
    viewer::PageData data;
    data.mesh_name = name;
    data.points.assign(points.data(), points.data() + points.size());
    data.normals.assign(normals.data(), normals.data() + normals.size());
    data.faces.assign(faces.data(), faces.data() + faces.size());
    data.saliency.assign(saliency.data(), saliency.data() + saliency.size());
    data.responses.assign(responses.data(), responses.data() + responses.size());
    data.boundary.assign(boundary.data(), boundary.data() + boundary.size());
    data.salient.assign(salient_indices.data(), salient_indices.data() + salient_indices.size());
    data.parameters = parameters;
    data.bbox_diagonal = bbox_diagonal;
    data.epsilon = epsilon;
    data.resolution_mean = resolution_mean;
    data.resolution_median = resolution_median;
    return data;
}

template <bool (*Write)(const viewer::PageData&, const std::string&, std::string&)>
void write_viewer_file(const std::string& path, const std::string& name, const FloatArray& points,
                       const FloatArray& normals, const IndexArray& faces, const FloatArray& saliency,
                       const FloatArray& responses, const ByteArray& boundary, const IndexArray& salient_indices,
                       const std::vector<std::pair<std::string, double>>& parameters, float bbox_diagonal,
                       float epsilon, float resolution_mean, float resolution_median)
{
    const viewer::PageData data =
        page_data(name, points, normals, faces, saliency, responses, boundary, salient_indices, parameters,
                  bbox_diagonal, epsilon, resolution_mean, resolution_median);
    std::string error;
    bool written = false;
    {
        py::gil_scoped_release release;
        written = Write(data, path, error);
    }
    if (!written)
        raise_os_error(without_program_name(error));
}
#endif

py::list parameter_table()
{
    py::list table;
    for (const ParameterDefault& entry : parameter_defaults) {
        py::dict row;
        row["name"] = entry.name;
        row["option"] = entry.option;
        row["record_default"] = entry.record_default;
        row["without_vector"] = entry.without_vector;
        row["whole_number"] = entry.whole_number;
        row["meaning"] = entry.meaning;
        table.append(row);
    }
    return table;
}

}  // namespace

PYBIND11_MODULE(_moraquin, module)
{
    module.doc() = "The Moraquin detector's loading and stage functions (see the moraquin package).";

    py::class_<LoadedMesh, std::shared_ptr<LoadedMesh>>(module, "LoadedMesh")
        .def_property_readonly("vertex_count", [](const LoadedMesh& mesh) { return mesh.view.vertex_count(); })
        .def_property_readonly("face_count", [](const LoadedMesh& mesh) { return mesh.trimesh.n_faces(); })
        .def_property_readonly("bbox_diagonal", [](const LoadedMesh& mesh) { return mesh.measures.bbox_diagonal; })
        .def_property_readonly("resolution_average",
                               [](const LoadedMesh& mesh) { return mesh.measures.resolution_average; })
        .def_property_readonly("resolution_median",
                               [](const LoadedMesh& mesh) { return mesh.measures.resolution_median; })
        .def("points", [](const LoadedMesh& mesh) { return view_points(mesh, false); })
        .def("normals", [](const LoadedMesh& mesh) { return view_points(mesh, true); })
        .def("faces", &mesh_faces);

    module.def("read_mesh", &read_mesh, py::arg("path"), py::arg("err") = py::none());
    module.def("build_mesh", &build_mesh_from_arrays, py::arg("vertices"), py::arg("faces"),
               py::arg("err") = py::none());
    module.def("vertex_records", &vertex_records, py::arg("mesh"), py::arg("values"), py::arg("threads"),
               py::arg("begin"), py::arg("end"), py::arg("progress") = py::none());
    module.def("inhibit_range", &inhibit_range_of, py::arg("mesh"), py::arg("values"), py::arg("threads"),
               py::arg("responses"), py::arg("processed"), py::arg("active"), py::arg("begin"), py::arg("end"),
               py::arg("progress") = py::none());
    module.def("write_results_csv", &write_csv);
    module.def("write_saliency_ply", &write_ply);
    module.def("meaningless_parameter", [](const std::vector<double>& values) {
        DetectionParams params;
        std::string error;
        if (!apply_parameter_vector(params, values.data(), values.size(), error))
            return error;
        return meaningless_parameter(params);
    });
#ifdef MORAQUIN_WITH_VIEWER
    module.def("viewer_available", [] { return viewer::viewer_available(); });
    module.def("write_viewer_page", &write_viewer_file<viewer::write_viewer_page>);
    module.def("write_summary_json", &write_viewer_file<viewer::write_summary_json>);
#else
    module.def("viewer_available", [] { return false; });
#endif
    module.def("parameter_table", &parameter_table);

    py::class_<Detection>(module, "Detection")
        .def(py::init<std::shared_ptr<LoadedMesh>, const std::vector<double>&, int, py::object, py::object>(),
             py::arg("mesh"), py::arg("values"), py::arg("threads"), py::arg("out") = py::none(),
             py::arg("err") = py::none())
        .def("read_cache", &Detection::read_cache)
        .def("write_cache", &Detection::write_cache)
        .def("compute_records", &Detection::compute_records)
        .def("set_records", &Detection::set_records)
        .def("select", &Detection::select)
        .def("inhibit", &Detection::inhibit)
        .def("begin_inhibition", &Detection::begin_inhibition)
        .def("apply_inhibition", &Detection::apply_inhibition)
        .def("finish", &Detection::finish)
        .def("records", &Detection::records)
        .def("outcome", &Detection::outcome)
        .def("settings", &Detection::settings);
}
