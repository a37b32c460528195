#pragma once

#include "Platform/file/FileCalls.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sonkara {

// Walks the chunks of a RIFF file the way the multimedia chunk search does: the first
// top-level "RIFF" chunk of a given form type, then its sub-chunks in file order, each
// padded to an even length, the first match winning. Offsets are 64-bit: files up to 4 GiB
// and beyond are walked, and a lying size field can never wrap.
class RiffWalker final {
public:
    struct Chunk {
        std::int64_t start = 0; // offset of the chunk's first data byte
        std::uint32_t size = 0; // the chunk's size field
    };

    explicit RiffWalker(const std::string& path);
    ~RiffWalker();
    RiffWalker(const RiffWalker&) = delete;
    RiffWalker& operator=(const RiffWalker&) = delete;

    bool isOpen() const { return file_ != platform::INVALID_HANDLE_VALUE; }
    // Length of the file, so callers can tell how much of a chunk it really holds.
    std::int64_t fileSize() const { return size_; }

    // Finds the first top-level RIFF chunk whose form type is `form`, from the start of
    // the file, and makes it the parent of later findChunk calls.
    bool findRiff(const char form[4]);

    // Finds the first sub-chunk `id` of the parent; the search always starts at the first
    // sub-chunk, so one search never depends on another.
    std::optional<Chunk> findChunk(const char id[4]);

private:
    struct Header {
        std::array<char, 4> id{};
        std::uint32_t size = 0;
    };
    // Reads `n` (<= 12) bytes at `offset`; false when the file does not hold them all.
    bool readAt(std::int64_t offset, std::uint8_t* out, std::size_t n);
    std::optional<Header> headerAt(std::int64_t offset);
    static std::int64_t padded(std::uint32_t size) { return std::int64_t{size} + (size & 1u); }

    platform::HANDLE file_;
    std::int64_t size_ = 0;
    std::optional<std::int64_t> parentBody_; // first sub-chunk of the RIFF chunk found
    std::int64_t parentEnd_ = 0;             // end of the RIFF chunk's data

    // A read-ahead window: runs of small chunks cost one read per window, not per chunk.
    static constexpr std::size_t kWindow = 4096;
    std::array<std::uint8_t, kWindow> window_{};
    std::int64_t windowStart_ = -1;
    std::size_t windowLength_ = 0;
};

} // namespace sonkara
