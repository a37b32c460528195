#pragma once

#include "Platform/file/FileCalls.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonkara {

// Walks the chunks of a RIFF file the way the multimedia chunk search does: the RIFF
// chunk of a given form type, then its sub-chunks in file order, each padded to an even
// length, the first match winning. Only a file that begins with that chunk is walked
// ("RIFF", or "RF64" whose sizes over 4 GiB stand in its "ds64" chunk), and the walk
// stops at the first chunk whose id is not printable text: what follows is no chunk, so
// a file of zeros or of noise ends the walk at once, whatever its length. Offsets and
// sizes are 64-bit, so a lying size field can never wrap.
class RiffWalker final {
public:
    struct Chunk {
        std::int64_t start = 0; // offset of the chunk's first data byte
        std::int64_t size = 0;  // the chunk's size (from "ds64" for an RF64 size of -1)
    };

    explicit RiffWalker(const std::string& path);
    ~RiffWalker();
    RiffWalker(const RiffWalker&) = delete;
    RiffWalker& operator=(const RiffWalker&) = delete;

    bool isOpen() const { return file_ != platform::INVALID_HANDLE_VALUE; }
    // Length of the file, so callers can tell how much of a chunk it really holds.
    std::int64_t fileSize() const { return size_; }

    // True when the file begins with a RIFF (or RF64) chunk whose form type is `form`;
    // that chunk becomes the parent of later findChunk calls.
    bool findRiff(const char form[4]);
    bool isRf64() const { return rf64_; }

    // Finds the first sub-chunk `id` of the parent; the search always starts at the first
    // sub-chunk, so one search never depends on another.
    std::optional<Chunk> findChunk(const char id[4]);

private:
    struct Header {
        std::array<char, 4> id{};
        std::uint32_t size = 0;
    };
    // Reads `n` (<= 64) bytes at `offset`; false when the file does not hold them all.
    bool readAt(std::int64_t offset, std::uint8_t* out, std::size_t n);
    std::optional<Header> headerAt(std::int64_t offset);
    // The size of a chunk with this header: an RF64 size of -1 stands in "ds64".
    std::int64_t sizeOf(const Header& h) const;
    bool readDs64(std::int64_t body, std::uint32_t size);
    static std::int64_t padded(std::int64_t size) { return size + (size & 1); }

    platform::HANDLE file_;
    std::int64_t size_ = 0;
    std::optional<std::int64_t> parentBody_; // first sub-chunk of the RIFF chunk found
    std::int64_t parentEnd_ = 0;             // end of the RIFF chunk's data
    bool rf64_ = false;
    // From "ds64": the data chunk's size, and the sizes of other chunks by id.
    std::int64_t ds64Data_ = -1;
    std::vector<std::pair<std::array<char, 4>, std::int64_t>> ds64Table_;

    // A read-ahead window: runs of small chunks cost one read per window, not per chunk.
    static constexpr std::size_t kWindow = 4096;
    std::array<std::uint8_t, kWindow> window_{};
    std::int64_t windowStart_ = -1;
    std::size_t windowLength_ = 0;
};

} // namespace sonkara
