#pragma once

#include <set>
#include <string>

namespace sonkara::test {

// A fresh folder under the system temp dir, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // What the folder holds now, by name: a test of what a command leaves behind.
    std::set<std::string> names() const;

private:
    std::string path_;
};

} // namespace sonkara::test
