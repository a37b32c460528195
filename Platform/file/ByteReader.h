#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sonkara::platform {

// Byte-level reading of a file by path, with 1-based 64-bit positions: the file slot the
// graph reads headers and frames through. The throwing reads fail with RuntimeErrors:
// FileNotFound for a path that cannot be opened as a regular file, InputPastEnd for a read
// that the file cannot serve in full (the position then stays where it was), BadFileMode
// when nothing is open. tryReadAt is the same read without the exception, for hot loops
// where a read past the end is an ordinary outcome.
//
// A small page cache serves the header scan, which reads a byte at a time; a frame read
// that misses it takes just its own bytes from the file. pread is used rather than a
// mapping, so a file truncated while it is read fails the read instead of crashing.
class ByteReader final {
public:
    ByteReader();
    ~ByteReader();
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    void open(const std::string& path);
    void close() noexcept;
    bool isOpen() const noexcept { return fd_ >= 0; }
    // Length of the file when it was opened or last prefetched.
    std::int64_t size() const noexcept { return size_; }

    // 1-based position of the next byte read.
    std::int64_t position() const noexcept { return pos_; }
    void seek(std::int64_t position);

    // Reads n bytes at the current position and moves past them.
    void read(std::uint8_t* out, std::size_t n);
    // Reads at a given 1-based position, then continues from there.
    void readAt(std::int64_t position, std::uint8_t* out, std::size_t n);

    std::uint8_t readByte();
    std::int16_t readInt16();
    std::int32_t readInt32();

    // How a run of reads moves through the file: Sequential reads share whole pages;
    // Sparse reads, far apart, take just their own bytes unless a page already holds them,
    // and fail at once past size().
    enum class Access { Sequential, Sparse };
    // Reads n bytes at a 1-based position without moving the read position; false, with
    // nothing else changed, when the file does not hold them all or nothing is open.
    bool tryReadAt(std::int64_t position, std::uint8_t* out, std::size_t n,
                   Access access = Access::Sequential) noexcept;

    // Tells the system that bytes at these 1-based positions are wanted soon, so that
    // reads from a cold cache are queued together instead of waiting one by one. Asks
    // only for those the cache does not already hold.
    void prefetch(const std::int64_t* positions, std::size_t count, std::size_t n) noexcept;
    // Tells the system that the n bytes from a 1-based position will be read in order soon.
    // Where the cache holds only a few scattered pages of them (as sparse reads leave), it
    // lets go of those first: the system's readahead, meeting a cached page, goes on in
    // small pieces and small reads, at half the rate on a cold file. A range the cache
    // holds in good part is left as it is, and so is everything where the system cannot
    // tell what it holds.
    void willRead(std::int64_t position, std::size_t n) noexcept;

private:
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kPages = 16;
    struct Page {
        std::int64_t index = -1;
        std::size_t length = 0;
        std::array<std::uint8_t, kPageSize> bytes{};
    };

    const Page& page(std::int64_t index) noexcept;
    // Copies n bytes at 0-based `offset` through the page cache; false when the file
    // ends first.
    bool copyOut(std::int64_t offset, std::uint8_t* out, std::size_t n) noexcept;
    bool preadAll(std::int64_t offset, std::uint8_t* out, std::size_t n) noexcept;

    int fd_ = -1;
    std::int64_t pos_ = 1;
    std::int64_t size_ = 0;
    std::unique_ptr<std::array<Page, kPages>> cache_;
};

} // namespace sonkara::platform
