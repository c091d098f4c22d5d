/*
 * Checks how decoded options become output paths for each mesh, and which combinations are refused
 * before anything is written. plan_outputs makes one entry per mesh, planned_files lists the files
 * of an entry under two switches, and output_conflict returns a message, or an empty string when
 * the plan can go ahead. The second half changes one options record step by step, so the order of
 * its steps matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/output_plan.h"

using namespace moraquin;

namespace {

// Keeps the order of the files, so the comparisons below check the order as well as the names.
std::vector<std::string> paths_of(const std::vector<PlannedFile>& files)
{
    std::vector<std::string> paths;
    for (const PlannedFile& file : files)
        paths.push_back(file.path);
    return paths;
}

}  // namespace

TEST(OutputPlan, EachMeshGetsItsOwnNamesInTheOutputDirectory)
{
    CommandLineOptions options;
    options.mesh_paths = {"meshes/bunny.off", "spot.obj"};
    options.output_dir = "out";
    options.saved_formats = {SavedFormat::Ply, SavedFormat::Csv, SavedFormat::Html, SavedFormat::Json,
                             SavedFormat::Boundary};
    const std::vector<MeshOutputs> plan = plan_outputs(options);
    ASSERT_EQ(plan.size(), 2u);
    // Both switches on add four files to the five saved formats. Those four append to the full
    // mesh name, while the saved files drop its extension.
    EXPECT_EQ(paths_of(planned_files(plan[0], true, true)),
              (std::vector<std::string>{"out/bunny_boundary.off", "out/bunny.off_isolated_vertices.off",
                                        "out/bunny.off_salient_vertices.off", "out/bunny.off_partial_results_0.vnb",
                                        "out/bunny.off_partial_results_0.vnb.key", "out/bunny.csv", "out/bunny.ply",
                                        "out/bunny.json", "out/bunny.html"}));
    EXPECT_EQ(paths_of(planned_files(plan[1], false, false)),
              (std::vector<std::string>{"out/spot_boundary.off", "out/spot.csv", "out/spot.ply", "out/spot.json",
                                        "out/spot.html"}));
    // The cache path is planned even though the list above, with both switches off, leaves it out.
    EXPECT_EQ(plan[1].cache, "out/spot.obj_partial_results_0.vnb");
    EXPECT_EQ(output_conflict(plan, true, true), "");

    // One explicit file, or standard output, serves one mesh only.
    CommandLineOptions explicit_files;
    explicit_files.mesh_paths = {"meshes/bunny.off"};
    explicit_files.csv_path = "-";
    explicit_files.ply_path = "b.ply";
    const std::vector<MeshOutputs> single = plan_outputs(explicit_files);
    // Only what was asked: no boundary file unless --save boundary or -d asks for it.
    EXPECT_EQ(paths_of(planned_files(single[0], false, false)), (std::vector<std::string>{"b.ply"}));
    EXPECT_EQ(output_conflict(single, false, false), "");
    // A summary or a page named like a mesh: a mesh was most likely meant.
    for (std::string* path : {&explicit_files.json_path, &explicit_files.html_path}) {
        *path = "b.off";
        EXPECT_NE(
            output_conflict(plan_outputs(explicit_files), false, false).find("'b.off' has the extension of a mesh"),
            std::string::npos);
        // Cleared so that the next pass tests its own path alone.
        path->clear();
    }
    explicit_files.json_path = explicit_files.html_path = "result.txt";
    EXPECT_NE(output_conflict(plan_outputs(explicit_files), false, false).find("would be written twice"),
              std::string::npos);
    explicit_files.json_path.clear();
    explicit_files.html_path.clear();
    explicit_files.mesh_paths.push_back("spot.obj");
    // csv_path is still "-", so two meshes now compete for standard output.
    EXPECT_EQ(output_conflict(plan_outputs(explicit_files), false, false),
              "standard output would take both the CSV of meshes/bunny.off and the CSV of spot.obj (--save csv gives "
              "each mesh a file of its own)");
}
