#include "Platform/file/ByteReader.h"

#include "Platform/base/LittleEndian.h"
#include "Platform/base/RuntimeError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace sonkara::platform {

namespace {

// Fewer cached pages than one in this many of a range are strays, not a warm part.
constexpr std::uint64_t kStrayShare = 8;
// The start of a range looked at first.
constexpr std::uint64_t kHeadBytes = std::uint64_t{1} << 20;

#if !defined(SYS_cachestat) && defined(__linux__) && !defined(__alpha__)
#define SYS_cachestat 451 // the same on every architecture but alpha
#endif

// Pages of the file's [from, from + n) that the page cache holds, without touching them;
// false where the system cannot tell (a kernel before 6.5, or a file it keeps from us).
bool cachedPages(int fd, std::uint64_t from, std::uint64_t n, std::uint64_t& cached) noexcept {
#if defined(SYS_cachestat)
    struct {
        std::uint64_t off, len;
    } range{from, n};
    struct {
        std::uint64_t nrCache, nrDirty, nrWriteback, nrEvicted, nrRecentlyEvicted;
    } stat{};
    if (::syscall(SYS_cachestat, fd, &range, &stat, 0) != 0)
        return false;
    cached = stat.nrCache;
    return true;
#else
    (void)fd, (void)from, (void)n, (void)cached;
    return false;
#endif
}

} // namespace

ByteReader::ByteReader() : cache_(std::make_unique<std::array<Page, kPages>>()) {}

ByteReader::~ByteReader() {
    close();
}

void ByteReader::open(const std::string& path) {
    close();
    // Non-blocking, so that a FIFO or a device never stalls the open; only regular files
    // are readable here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        raise(RuntimeError::FileNotFound);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        raise(RuntimeError::FileNotFound);
    }
    fd_ = fd;
    pos_ = 1;
    size_ = static_cast<std::int64_t>(st.st_size);
    for (auto& p : *cache_)
        p.index = -1;
}

void ByteReader::close() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pos_ = 1;
    size_ = 0;
}

void ByteReader::seek(std::int64_t position) {
    if (!isOpen())
        raise(RuntimeError::BadFileMode);
    if (position < 1)
        raise(RuntimeError::InvalidCall);
    pos_ = position;
}

bool ByteReader::preadAll(std::int64_t offset, std::uint8_t* out, std::size_t n) noexcept {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset) + got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

const ByteReader::Page& ByteReader::page(std::int64_t index) noexcept {
    Page& p = (*cache_)[static_cast<std::size_t>(index) % kPages];
    if (p.index == index)
        return p;
    p.index = -1;
    std::size_t got = 0;
    const off_t base = static_cast<off_t>(index) * static_cast<off_t>(kPageSize);
    while (got < kPageSize) {
        const ssize_t r =
            ::pread(fd_, p.bytes.data() + got, kPageSize - got, base + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    p.length = got;
    p.index = index;
    return p;
}

bool ByteReader::copyOut(std::int64_t offset, std::uint8_t* out, std::size_t n) noexcept {
    std::size_t done = 0;
    while (done < n) {
        const std::int64_t off = offset + static_cast<std::int64_t>(done);
        const Page& p = page(off / static_cast<std::int64_t>(kPageSize));
        const std::size_t inPage = static_cast<std::size_t>(off % kPageSize);
        if (inPage >= p.length)
            return false;
        const std::size_t take = std::min(n - done, p.length - inPage);
        std::memcpy(out + done, p.bytes.data() + inPage, take);
        done += take;
    }
    return true;
}

void ByteReader::read(std::uint8_t* out, std::size_t n) {
    if (!isOpen())
        raise(RuntimeError::BadFileMode);
    if (!copyOut(pos_ - 1, out, n))
        raise(RuntimeError::InputPastEnd);
    pos_ += static_cast<std::int64_t>(n);
}

void ByteReader::readAt(std::int64_t position, std::uint8_t* out, std::size_t n) {
    const std::int64_t saved = pos_;
    seek(position);
    try {
        read(out, n);
    } catch (...) {
        pos_ = saved;
        throw;
    }
}

std::uint8_t ByteReader::readByte() {
    std::uint8_t b = 0;
    read(&b, 1);
    return b;
}

std::int16_t ByteReader::readInt16() {
    std::uint8_t b[2];
    read(b, 2);
    return readLE16s(b);
}

std::int32_t ByteReader::readInt32() {
    std::uint8_t b[4];
    read(b, 4);
    return readLE32s(b);
}

bool ByteReader::tryReadAt(std::int64_t position, std::uint8_t* out, std::size_t n,
                           Access access) noexcept {
    if (!isOpen() || position < 1)
        return false;
    const std::int64_t offset = position - 1;
    if (access == Access::Sequential)
        return copyOut(offset, out, n);
    // Past the length known since the last prefetch nothing is asked of the file: half
    // of a sampled range may lie there.
    if (offset + static_cast<std::int64_t>(n) > size_)
        return false;
    const std::int64_t index = offset / static_cast<std::int64_t>(kPageSize);
    const Page& p = (*cache_)[static_cast<std::size_t>(index) % kPages];
    const std::size_t inPage = static_cast<std::size_t>(offset % kPageSize);
    if (p.index == index && inPage + n <= p.length) {
        std::memcpy(out, p.bytes.data() + inPage, n);
        return true;
    }
    return preadAll(offset, out, n);
}

void ByteReader::willRead(std::int64_t position, std::size_t n) noexcept {
    if (!isOpen() || position < 1 || n == 0)
        return;
    const auto from = static_cast<std::uint64_t>(position - 1);
    // A range that starts warm is taken as warm: the count walks every cached page, some
    // milliseconds for a long file held in small pages, and a cold range has few to walk.
    // The cache counts the system's pages, whatever size they are.
    static const auto systemPage = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t head = std::min<std::uint64_t>(n, kHeadBytes);
    std::uint64_t cached = 0;
    if (!cachedPages(fd_, from, head, cached) || cached * 2 >= head / systemPage)
        return;
    if (head < n && !cachedPages(fd_, from, n, cached))
        return;
    if (cached == 0 || cached * kStrayShare >= n / systemPage)
        return;
    ::posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
}

void ByteReader::prefetch(const std::int64_t* positions, std::size_t count,
                          std::size_t n) noexcept {
    if (!isOpen())
        return;
    struct stat st {};
    if (::fstat(fd_, &st) == 0)
        size_ = static_cast<std::int64_t>(st.st_size);
    // Each position is probed without waiting, and only those the cache does not hold
    // are asked for: a few cached pages (the header's, the end's) say nothing about the
    // rest of the file.
    for (std::size_t i = 0; i < count; ++i) {
        if (positions[i] < 1 || positions[i] > size_)
            continue;
        std::uint8_t probe[16];
        iovec v{probe, std::min(n, sizeof probe)};
        const off_t at = static_cast<off_t>(positions[i] - 1);
        if (::preadv2(fd_, &v, 1, at, RWF_NOWAIT) < 0 && errno == EAGAIN)
            ::posix_fadvise(fd_, at, static_cast<off_t>(n), POSIX_FADV_WILLNEED);
    }
}

} // namespace sonkara::platform
