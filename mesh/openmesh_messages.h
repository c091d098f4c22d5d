#pragma once

#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace moraquin {

// OpenMesh's readers and writers report on its own message streams (omerr, omlog, omout), which
// go to the process's console. For its lifetime those streams write here instead, and what they
// said is handed over as notes: each distinct line once, with its count. The streams are shared by
// the whole process, so only one OpenMesh file operation runs at a time while one is alive.
class OpenMeshMessages {
public:
    OpenMeshMessages();
    ~OpenMeshMessages();
    OpenMeshMessages(const OpenMeshMessages&) = delete;
    OpenMeshMessages& operator=(const OpenMeshMessages&) = delete;

    // The lines said so far, in the order they first came, "<line> (<n> times)" for repeats.
    std::vector<std::string> notes();
    // Whether nothing has been said so far.
    bool quiet();
    // What was said so far is dropped, as if never said.
    void forget();

private:
    std::unique_lock<std::mutex> lock_;
    std::stringbuf said_;
    std::streambuf* previous_[3];
};

}  // namespace moraquin
