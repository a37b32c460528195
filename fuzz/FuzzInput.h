#pragma once

// What the file readers' fuzzers share: the input written as a file, and a check that
// stops the run where it fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sonkara::fuzz {

inline void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

inline void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace sonkara::fuzz
