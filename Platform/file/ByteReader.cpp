#include "Platform/file/ByteReader.h"

#include "Platform/base/RuntimeError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonkara::platform {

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
    for (auto& p : *cache_)
        p.index = -1;
}

void ByteReader::close() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pos_ = 1;
}

void ByteReader::seek(std::int32_t position) {
    if (!isOpen())
        raise(RuntimeError::BadFileMode);
    if (position < 1)
        raise(RuntimeError::InvalidCall);
    pos_ = position;
}

const ByteReader::Page& ByteReader::page(std::int64_t index) {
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

void ByteReader::read(std::uint8_t* out, std::size_t n) {
    if (!isOpen())
        raise(RuntimeError::BadFileMode);
    const std::int64_t start = static_cast<std::int64_t>(pos_) - 1;
    if (start + static_cast<std::int64_t>(n) > INT32_MAX)
        raise(RuntimeError::InputPastEnd);
    std::size_t done = 0;
    while (done < n) {
        const std::int64_t off = start + static_cast<std::int64_t>(done);
        const Page& p = page(off / static_cast<std::int64_t>(kPageSize));
        const std::size_t inPage = static_cast<std::size_t>(off % kPageSize);
        if (inPage >= p.length)
            raise(RuntimeError::InputPastEnd);
        const std::size_t take = std::min(n - done, p.length - inPage);
        std::memcpy(out + done, p.bytes.data() + inPage, take);
        done += take;
    }
    pos_ = static_cast<std::int32_t>(start + static_cast<std::int64_t>(n) + 1);
}

void ByteReader::readAt(std::int32_t position, std::uint8_t* out, std::size_t n) {
    const std::int32_t saved = pos_;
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
    return static_cast<std::int16_t>(b[0] | (b[1] << 8));
}

std::int32_t ByteReader::readInt32() {
    std::uint8_t b[4];
    read(b, 4);
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

} // namespace sonkara::platform
