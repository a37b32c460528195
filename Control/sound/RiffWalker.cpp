#include "Control/sound/RiffWalker.h"

#include "Platform/base/LittleEndian.h"

#include <cstring>

namespace sonkara {

RiffWalker::RiffWalker(const std::string& path)
    : file_(platform::CreateFileA(path, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                  platform::OPEN_EXISTING)) {
    if (isOpen() && !platform::SetFilePointerEx(file_, 0, &size_, platform::FILE_END))
        size_ = 0;
}

RiffWalker::~RiffWalker() {
    if (isOpen())
        platform::CloseHandle(file_);
}

bool RiffWalker::readAt(std::int64_t offset, std::uint8_t* out, std::size_t n) {
    if (!isOpen() || offset < 0 || offset + static_cast<std::int64_t>(n) > size_)
        return false;
    const bool inWindow = windowStart_ >= 0 && offset >= windowStart_ &&
                          offset + static_cast<std::int64_t>(n) <=
                              windowStart_ + static_cast<std::int64_t>(windowLength_);
    if (!inWindow) {
        windowStart_ = -1;
        if (!platform::SetFilePointerEx(file_, offset, nullptr, platform::FILE_BEGIN))
            return false;
        std::int32_t done = 0;
        if (!platform::ReadFile(file_, window_.data(), static_cast<std::int32_t>(kWindow), done))
            return false;
        windowStart_ = offset;
        windowLength_ = static_cast<std::size_t>(done);
        if (windowLength_ < n)
            return false;
    }
    std::memcpy(out, window_.data() + (offset - windowStart_), n);
    return true;
}

std::optional<RiffWalker::Header> RiffWalker::headerAt(std::int64_t offset) {
    std::uint8_t b[8];
    if (!readAt(offset, b, sizeof b))
        return std::nullopt;
    Header h;
    std::memcpy(h.id.data(), b, 4);
    h.size = readLE32(b + 4);
    return h;
}

bool RiffWalker::findRiff(const char form[4]) {
    parentBody_.reset();
    // Top-level chunks run to the end of the file; each step moves forward by at least
    // the 8-byte header, so the walk ends.
    for (std::int64_t pos = 0;;) {
        const auto h = headerAt(pos);
        if (!h)
            return false;
        if (std::memcmp(h->id.data(), "RIFF", 4) == 0) {
            std::uint8_t type[4];
            if (!readAt(pos + 8, type, 4))
                return false;
            if (std::memcmp(type, form, 4) == 0) {
                parentBody_ = pos + 12;
                parentEnd_ = pos + 8 + std::int64_t{h->size};
                return true;
            }
        }
        pos += 8 + padded(h->size);
    }
}

std::optional<RiffWalker::Chunk> RiffWalker::findChunk(const char id[4]) {
    if (!parentBody_)
        return std::nullopt;
    for (std::int64_t pos = *parentBody_; pos + 8 <= parentEnd_;) {
        const auto h = headerAt(pos);
        if (!h)
            return std::nullopt;
        if (std::memcmp(h->id.data(), id, 4) == 0)
            return Chunk{pos + 8, h->size};
        pos += 8 + padded(h->size);
    }
    return std::nullopt;
}

} // namespace sonkara
