/*
 * Scans the text of an OBJ file and returns the first thing that rules it out, or an empty string
 * when it finds none. obj_content_problem goes line by line and keeps running counts of the
 * vertices, texture coordinates and normals defined; a face line goes to obj_face_problem, which
 * tests its corners against those counts through resolve_obj_index. Since the counts stand as they
 * are at the face's own line, a face may name only items defined above it. Lines with a keyword
 * not handled here pass unchecked.
 */
#include "mesh/format_checks.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/file_scanning.h"

namespace moraquin {

namespace mesh_checks {
namespace {

// How many of each item the lines read so far define: what a face corner may name.
struct ObjCounts {
    uint64_t vertices = 0;
    uint64_t texture_coordinates = 0;
    uint64_t normals = 0;
};

// Resolves an OBJ index (1-based, or negative counted back from the latest) against the `count`
// items read so far; false when it names none of them.
bool resolve_obj_index(std::string_view token, uint64_t count)
{
    int64_t index = 0;
    if (!parse_integer(token, index) || index == 0)
        return false;
    // With 8 items read, 8 names the latest and -8 the first, while 9 and -9 are refused.
    return index > 0 ? static_cast<uint64_t>(index) <= count : static_cast<uint64_t>(-index) <= count;
}

// The face line `tokens` ("f" and its corners), `where` naming it in the refusal.
std::string obj_face_problem(const std::vector<std::string_view>& tokens, const ObjCounts& counts,
                             const std::string& where)
{
    if (tokens.size() < 4)
        return where + " is a face with fewer than three vertices";
    size_t form = 0;
    for (size_t k = 1; k < tokens.size(); ++k) {
        // v, v/t, v//n or v/t/n, the same form for every corner of the face.
        const std::string_view corner = tokens[k];
        const size_t first_slash = corner.find('/');
        const size_t second_slash =
            first_slash == std::string_view::npos ? std::string_view::npos : corner.find('/', first_slash + 1);
        const std::string_view vertex = corner.substr(0, first_slash);
        std::string_view texture, normal;
        if (first_slash != std::string_view::npos) {
            // In "5/7/2" the slashes are at 1 and 3, so one character from position 2 gives "7".
            // In "5//2" they are at 1 and 2, which leaves the texture empty.
            texture =
                corner.substr(first_slash + 1, second_slash == std::string_view::npos ? std::string_view::npos
                                                                                      : second_slash - first_slash - 1);
            if (second_slash != std::string_view::npos)
                normal = corner.substr(second_slash + 1);
        }
        // One bit for each part: v gives 0, v/t gives 1 + 2 = 3, v//n gives 1 + 4 = 5 and v/t/n
        // gives 7. The first corner sets the form and the later ones must equal it.
        const size_t corner_form = (first_slash != std::string_view::npos ? 1 : 0) + (texture.empty() ? 0 : 2) +
                                   (second_slash != std::string_view::npos ? 4 : 0);
        if (k == 1)
            form = corner_form;
        else if (corner_form != form)
            return where + " mixes corner forms in one face";
        if (!resolve_obj_index(vertex, counts.vertices))
            return where + " names a vertex that has not been defined";
        if (!texture.empty() && !resolve_obj_index(texture, counts.texture_coordinates))
            return where + " names a texture coordinate that has not been defined";
        // Catches a corner such as "5/". The empty texture in "5//2" is legal, because a second
        // slash follows it.
        if (first_slash != std::string_view::npos && texture.empty() && second_slash == std::string_view::npos)
            return where + " has an empty texture coordinate index";
        if (second_slash != std::string_view::npos && !resolve_obj_index(normal, counts.normals))
            return where + " names a normal that has not been defined";
    }
    return "";
}

}  // namespace

// Names go into `material_libraries` as their lines are met, so a refusal further down leaves the
// earlier ones in it. With a null pointer, mtllib lines are passed over.
std::string obj_content_problem(std::string_view bytes, std::vector<std::string>* material_libraries)
{
    ObjCounts counts;
    uint64_t line_number = 0;
    TextCursor lines(bytes, 0);
    for (std::string_view line; lines.next_line(line);) {
        ++line_number;
        const std::vector<std::string_view> tokens = split_tokens(line);
        if (tokens.empty())
            continue;
        const std::string where = "line " + to_text(line_number);
        const std::string_view keyword = tokens[0];
        if (keyword == "v" || keyword == "vt" || keyword == "vn") {
            // A texture coordinate needs one number, a vertex or normal three; further numbers on
            // the line are not looked at.
            const size_t needed = keyword == "vt" ? 1 : 3;
            double value = 0.0;
            if (tokens.size() < needed + 1)
                return where + " has too few numbers";
            for (size_t k = 1; k <= needed; ++k)
                if (!parse_real(tokens[k], value))
                    return where + " has a value that is not a finite number";
            // Counted once its numbers have passed. The reference picks the counter that later
            // face lines are tested against.
            uint64_t& count = keyword == "v"    ? counts.vertices
                              : keyword == "vt" ? counts.texture_coordinates
                                                : counts.normals;
            ++count;
        } else if (keyword == "f") {
            const std::string problem = obj_face_problem(tokens, counts, where);
            if (!problem.empty())
                return problem;
        } else if (keyword == "mtllib" && material_libraries != nullptr) {
            // The reader takes the rest of the line, trimmed, as one file name.
            std::string_view name = line.substr(line.find("mtllib") + 6);
            while (!name.empty() && is_blank(name.front()))
                name.remove_prefix(1);
            while (!name.empty() && is_blank(name.back()))
                name.remove_suffix(1);
            material_libraries->emplace_back(name);
        }
    }
    return "";
}

}  // namespace mesh_checks

}  // namespace moraquin
