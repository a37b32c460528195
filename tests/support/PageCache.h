#pragma once

// The system's page cache as tests of reads that steer it see it: which pages of a file it
// holds, and a file dropped from it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace sonkara::test {

// Pages of the file's bytes [from, to) that the page cache holds.
inline std::size_t residentPages(const std::string& path, std::size_t from, std::size_t to) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
    void* m = size ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (m == MAP_FAILED)
        return 0;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size + page - 1) / page);
    std::size_t n = 0;
    if (::mincore(m, size, in.data()) == 0)
        for (std::size_t p = from / page; p < std::min(in.size(), (to + page - 1) / page); ++p)
            n += in[p] & 1;
    ::munmap(m, size);
    return n;
}

// Writes the file back and lets the cache drop it; false when it is still cached (a file
// system that keeps its files in memory).
inline bool dropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
    ::close(fd);
    return residentPages(path, 0, size) == 0;
}

// Whether this system tells a reader how much of a file it caches (cachestat, Linux 6.5).
inline bool cacheCountable(const std::string& path) {
#if defined(SYS_cachestat) || (defined(__linux__) && !defined(__alpha__))
#if !defined(SYS_cachestat)
    constexpr long kCachestat = 451;
#else
    constexpr long kCachestat = SYS_cachestat;
#endif
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::uint64_t range[2] = {0, 4096}, stat[5] = {};
    const bool ok = ::syscall(kCachestat, fd, range, stat, 0) == 0;
    ::close(fd);
    return ok;
#else
    (void)path;
    return false;
#endif
}

} // namespace sonkara::test
