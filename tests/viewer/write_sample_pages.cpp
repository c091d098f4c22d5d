// Writes the pages that the browser check opens into the directory given (made when missing):
// STEM.html and STEM.json for each of sample_pages::browser_pages(), and manifest.json listing
// each page's file with the title and counts the page must show. Exits 1 with a message when a
// file cannot be written.
#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "sample_pages.h"
#include "viewer/summary_json.h"
#include "viewer/viewer_page.h"

using namespace moraquin;

// Whether the page must say that the boundary zone holds values above the strongest pick.
static bool zone_above_picks(const viewer::PageData& data)
{
    const float strongest_pick = data.salient.empty() ? 0.0f : data.saliency[data.salient.front()];
    for (size_t vertex = 0; vertex < data.boundary.size(); ++vertex)
        if (data.boundary[vertex] && data.saliency[vertex] > strongest_pick)
            return true;
    return false;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: write_sample_pages DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    nlohmann::ordered_json manifest = nlohmann::ordered_json::array();
    for (const auto& [stem, data] : sample_pages::browser_pages()) {
        std::string error;
        if (!viewer::write_viewer_page(data, directory + "/" + stem + ".html", error) ||
            !viewer::write_summary_json(data, directory + "/" + stem + ".json", error)) {
            std::cerr << error << "\n";
            return 1;
        }
        manifest.push_back({{"name", stem},
                            {"file", stem + ".html"},
                            {"title", "Moraquin - " + data.mesh_name},
                            {"vertices", viewer::vertex_count(data)},
                            {"faces", data.faces.size() / 3},
                            {"salient", data.salient.size()},
                            {"zone_note", zone_above_picks(data)}});
    }
    std::ofstream out(directory + "/manifest.json");
    out << manifest.dump(2) << "\n";
    out.close();
    if (!out) {
        std::cerr << "write_sample_pages: cannot write " << directory << "/manifest.json\n";
        return 1;
    }
    return 0;
}
