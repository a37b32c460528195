#include "Control/sound/RiffWalker.h"

#include "Platform/base/LittleEndian.h"

#include <cstring>

namespace sonkara {

namespace {

constexpr std::uint32_t kRf64Size = 0xFFFFFFFFu; // "the size stands in ds64"
// The ds64 body: RIFF size, data size, sample count (8 bytes each), table length.
constexpr std::uint32_t kDs64Fixed = 28;
// Table entries beyond this many are not looked at: no real file has more than a few.
constexpr std::uint32_t kDs64MaxEntries = 64;

bool printable(const std::array<char, 4>& id) {
    for (const char c : id)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

std::int64_t readLE64(const std::uint8_t* b) {
    const std::uint64_t v = std::uint64_t{readLE32(b)} | std::uint64_t{readLE32(b + 4)} << 32;
    // Sizes past 2^63 are no sizes a file can have; they count as "past the end".
    return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

} // namespace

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
    if (!isOpen() || offset < 0 || offset > size_ || static_cast<std::int64_t>(n) > size_ - offset)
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

std::int64_t RiffWalker::sizeOf(const Header& h) const {
    if (!rf64_ || h.size != kRf64Size)
        return h.size;
    if (std::memcmp(h.id.data(), "data", 4) == 0 && ds64Data_ >= 0)
        return ds64Data_;
    for (const auto& [id, size] : ds64Table_)
        if (id == h.id)
            return size;
    return h.size;
}

bool RiffWalker::readDs64(std::int64_t body, std::uint32_t size) {
    std::uint8_t b[kDs64Fixed];
    if (size < kDs64Fixed || !readAt(body, b, sizeof b))
        return false;
    const std::int64_t riffSize = readLE64(b);
    ds64Data_ = readLE64(b + 8);
    const std::uint32_t entries = readLE32(b + 24);
    for (std::uint32_t i = 0; i < entries && i < kDs64MaxEntries; ++i) {
        const std::int64_t at = body + kDs64Fixed + std::int64_t{12} * i;
        if (at + 12 > body + size)
            break;
        std::uint8_t e[12];
        if (!readAt(at, e, sizeof e))
            break;
        std::array<char, 4> id{};
        std::memcpy(id.data(), e, 4);
        ds64Table_.emplace_back(id, readLE64(e + 4));
    }
    parentEnd_ = riffSize > INT64_MAX - 8 ? INT64_MAX : 8 + riffSize;
    return true;
}

bool RiffWalker::findRiff(const char form[4]) {
    parentBody_.reset();
    rf64_ = false;
    ds64Data_ = -1;
    ds64Table_.clear();
    const auto h = headerAt(0);
    std::uint8_t type[4];
    if (!h || !readAt(8, type, 4) || std::memcmp(type, form, 4) != 0)
        return false;
    if (std::memcmp(h->id.data(), "RIFF", 4) == 0) {
        parentEnd_ = 8 + std::int64_t{h->size};
    } else if (std::memcmp(h->id.data(), "RF64", 4) == 0) {
        // The first sub-chunk is "ds64", with the sizes that do not fit 32 bits.
        rf64_ = true;
        const auto ds64 = headerAt(12);
        if (!ds64 || std::memcmp(ds64->id.data(), "ds64", 4) != 0 || !readDs64(20, ds64->size))
            return false;
        if (h->size != kRf64Size)
            parentEnd_ = 8 + std::int64_t{h->size};
    } else {
        return false;
    }
    parentBody_ = 12;
    return true;
}

std::optional<RiffWalker::Chunk> RiffWalker::findChunk(const char id[4]) {
    if (!parentBody_)
        return std::nullopt;
    // Each step moves forward by at least the 8-byte header, so the walk ends; it ends at
    // once where the bytes stop looking like chunk ids.
    for (std::int64_t pos = *parentBody_; pos <= parentEnd_ - 8;) {
        const auto h = headerAt(pos);
        if (!h || !printable(h->id))
            return std::nullopt;
        const std::int64_t size = sizeOf(*h);
        if (std::memcmp(h->id.data(), id, 4) == 0)
            return Chunk{pos + 8, size};
        if (size > size_)
            return std::nullopt; // runs past the end of the file: nothing follows it
        pos += 8 + padded(size);
    }
    return std::nullopt;
}

} // namespace sonkara
