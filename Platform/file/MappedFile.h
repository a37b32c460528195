#pragma once

#include <cstddef>
#include <cstdint>

namespace sonkara::platform {

// A read-only shared mapping of a byte range of an open file, for readers that take a
// file's bytes in place instead of copying them out through read().
//
// Another process may cut the file short while it is mapped; touching a page past the new
// end raises SIGBUS. Every access to the mapped bytes therefore goes through run() or
// copy(), which turn that fault into a false result, so such a read fails as a failed
// pread does. (A write() or pwrite() whose source is the mapping needs no guard: the
// kernel fails it with EFAULT or a short count instead of a signal.)
//
// open() fails (nothing mapped, nothing else changed) for an empty range, a range past
// the file's present end, or when the system refuses the mapping: the caller keeps pread.
class MappedFile final {
public:
    MappedFile() = default;
    ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    // Maps `length` bytes of `fd` from byte `offset` (0-based, any alignment), replacing
    // what was mapped before. The fd may be closed afterwards.
    bool open(int fd, std::int64_t offset, std::size_t length) noexcept;
    void close() noexcept;
    bool isOpen() const noexcept { return base_ != nullptr; }

    // The range's first byte; read it only inside run().
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    // Hints for bytes [from, from + n) of the range (clipped to it). PopulateRead maps the
    // pages in now, reading them from the disk if needed, so later reads take no page
    // faults; where the kernel lacks it, it asks for them to be read ahead instead. False
    // when the kernel took nothing, which changes nothing else: hints never fault.
    enum class Advice { Sequential, WillNeed, PopulateRead, DontNeed };
    bool advise(Advice advice, std::size_t from, std::size_t n) const noexcept;

    // Calls fn(context), which may read this mapping's bytes; false when one of them is
    // gone from the file (fn is then abandoned midway). fn must be a plain loop: the stack
    // is left by siglongjmp, so nothing in it may own a resource, take a lock or allocate.
    // Guards nest; a fault outside every guarded range goes to the handler that was there
    // before this class.
    bool run(void (*fn)(void*), void* context) const noexcept;
    // Copies n bytes from offset `from` of the range; false when they are not all there.
    bool copy(std::size_t from, std::uint8_t* out, std::size_t n) const noexcept;

private:
    void* base_ = nullptr; // page-aligned start of the mapping
    std::size_t mapped_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace sonkara::platform
