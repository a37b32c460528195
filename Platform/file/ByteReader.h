#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sonkara::platform {

// Byte-level reading of a file by path, with 1-based positions: the file slot the graph
// reads headers and frames through. Failures are RuntimeErrors: FileNotFound for a path
// that cannot be opened as a regular file, InputPastEnd for a read that the file cannot
// serve in full (the position then stays where it was), BadFileMode when nothing is open.
//
// A small page cache sits behind the reads: the renderer reads one frame at a time, and
// a system call per frame would dominate its cost. pread is used rather than a mapping,
// so a file truncated while it is read fails the read instead of crashing the process.
class ByteReader final {
public:
    ByteReader();
    ~ByteReader();
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    void open(const std::string& path);
    void close() noexcept;
    bool isOpen() const noexcept { return fd_ >= 0; }

    // 1-based position of the next byte read.
    std::int32_t position() const noexcept { return pos_; }
    void seek(std::int32_t position);

    // Reads n bytes at the current position and moves past them.
    void read(std::uint8_t* out, std::size_t n);
    // Reads at a given 1-based position, then continues from there.
    void readAt(std::int32_t position, std::uint8_t* out, std::size_t n);

    std::uint8_t readByte();
    std::int16_t readInt16();
    std::int32_t readInt32();

private:
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kPages = 16;
    struct Page {
        std::int64_t index = -1;
        std::size_t length = 0;
        std::array<std::uint8_t, kPageSize> bytes{};
    };

    const Page& page(std::int64_t index);

    int fd_ = -1;
    std::int32_t pos_ = 1;
    std::unique_ptr<std::array<Page, kPages>> cache_;
};

} // namespace sonkara::platform
