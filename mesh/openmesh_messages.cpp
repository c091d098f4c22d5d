/*
 * Takes over OpenMesh's three message streams while an object lives and turns what they print into
 * notes. The constructor takes a process-wide lock and points the streams at said_; the destructor
 * points them back. The query methods flush the streams first, so that held-back text is counted.
 */
#include "mesh/openmesh_messages.h"

#include <algorithm>
#include <utility>

#include <OpenMesh/Core/System/omstream.hh>

namespace moraquin {

namespace {

std::mutex& openmesh_streams_mutex()
{
    // Not recursive: a thread that has one OpenMeshMessages alive must not create another.
    static std::mutex mutex;
    return mutex;
}

std::ostream* const* openmesh_streams()
{
    static std::ostream* const streams[3] = {&omerr(), &omlog(), &omout()};
    return streams;
}

}  // namespace

OpenMeshMessages::OpenMeshMessages() : lock_(openmesh_streams_mutex())
{
    for (size_t k = 0; k < 3; ++k) {
        // Flushed before the switch, so earlier text still goes to the old destination.
        openmesh_streams()[k]->flush();
        previous_[k] = openmesh_streams()[k]->rdbuf(&said_);
    }
}

OpenMeshMessages::~OpenMeshMessages()
{
    for (size_t k = 0; k < 3; ++k) {
        openmesh_streams()[k]->flush();
        // Restored before the members are destroyed: said_ goes next, and the lock last.
        openmesh_streams()[k]->rdbuf(previous_[k]);
    }
}

bool OpenMeshMessages::quiet()
{
    for (size_t k = 0; k < 3; ++k)
        openmesh_streams()[k]->flush();
    return said_.str().empty();
}

void OpenMeshMessages::forget()
{
    for (size_t k = 0; k < 3; ++k)
        openmesh_streams()[k]->flush();
    said_.str("");
}

std::vector<std::string> OpenMeshMessages::notes()
{
    for (size_t k = 0; k < 3; ++k)
        openmesh_streams()[k]->flush();
    std::vector<std::pair<std::string, size_t>> lines;
    std::istringstream text(said_.str());
    for (std::string line; std::getline(text, line);) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        // Compared after trimming, so lines differing only in outer blanks count together.
        auto seen = std::find_if(lines.begin(), lines.end(), [&](const auto& entry) { return entry.first == line; });
        if (seen == lines.end())
            lines.emplace_back(line, 1);
        else
            ++seen->second;
    }
    std::vector<std::string> notes;
    for (const auto& [line, count] : lines)
        notes.push_back(count == 1 ? line : line + " (" + std::to_string(count) + " times)");
    return notes;
}

}  // namespace moraquin
