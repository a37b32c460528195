/*
 * Creates a uniquely named folder for a test, lists it and deletes it at the end.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace sonkara::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sonkara-test-XXXXXX").string();
    // Overwrites the X's in tmpl's own buffer with the name chosen.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

std::set<std::string> TempDir::names() const {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(path_))
        found.insert(e.path().filename().string());
    return found;
}

TempDir::~TempDir() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace sonkara::test
