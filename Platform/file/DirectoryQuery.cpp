#include "Platform/file/DirectoryQuery.h"

#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

namespace sonkara::platform {

namespace {

bool isNormalFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

} // namespace

bool FindNormalFile(const std::string& pattern) {
    if (pattern.empty() || pattern.find('\0') != std::string::npos)
        return false;
    const std::size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : pattern.substr(0, slash);
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty() || name.front() == '.')
        return false;

    // The name as it stands first: a file called "take [2].wav" is found although its
    // name also reads as a pattern, and a folder that may be searched but not listed
    // still answers for plain names.
    if (isNormalFile(pattern))
        return true;
    if (name.find_first_of("*?[") == std::string::npos)
        return false;

    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    const std::string prefix = slash == std::string::npos ? std::string() : folder + "/";
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* entryName = entry->d_name;
        if (entryName[0] == '.')
            continue;
        if (::fnmatch(name.c_str(), entryName, FNM_NOESCAPE) != 0)
            continue;
        if (isNormalFile(prefix + entryName))
            return true;
    }
    return false;
}

} // namespace sonkara::platform
