/*
 * Wraps the platform's file calls and keeps the file's offset in the record as bytes move. Opening
 * sets the offset to 0, and each transfer goes through one helper that adds the bytes done or
 * marks the offset unknown. Seeks store the offset the system reports, and the position queries
 * answer from the record, asking the system only when the kept value cannot be used.
 */
#include "Control/sound/mdlFileAccess.h"

#include "Platform/file/FileCalls.h"

#include <climits>

namespace sonkara::mdlFileAccess {

// The header repeats the platform's constants and the wrappers pass them straight through, so a
// value that differed would change what a call means. These checks stop the build instead.
static_assert(GENERIC_READ == platform::GENERIC_READ && GENERIC_WRITE == platform::GENERIC_WRITE);
static_assert(FILE_SHARE_READ == platform::FILE_SHARE_READ &&
              FILE_SHARE_WRITE == platform::FILE_SHARE_WRITE);
static_assert(CREATE_ALWAYS == platform::CREATE_ALWAYS && OPEN_EXISTING == platform::OPEN_EXISTING);
static_assert(FILE_BEGIN == platform::FILE_BEGIN && FILE_CURRENT == platform::FILE_CURRENT &&
              FILE_END == platform::FILE_END);

bool FileExists(const std::string& path) {
    // Existence is tested by opening for reading, so a file that is there but cannot be opened
    // counts as absent.
    const platform::HANDLE h =
        platform::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (h == platform::INVALID_HANDLE_VALUE)
        return false;
    platform::CloseHandle(h);
    return true;
}

FileHandle OpenFileHandle(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition) {
    FileHandle record;
    record.Handle = platform::CreateFileA(path, access, share, disposition);
    record.Path = path;
    record.Position = record.Handle == -1 ? -1 : 0;
    return record;
}

void CloseFileHandle(FileHandle& record) {
    platform::CloseHandle(record.Handle); // harmless for -1
    record.Handle = -1;
    record.Path.clear();
    record.Position = -1;
}

namespace {

// Moves the kept position by a transfer; after a failure the position is unknown.
std::int32_t advance(FileHandle& record, bool ok, std::int32_t done) {
    // An unknown position stays unknown after a good transfer: adding 100 bytes to -1 would give
    // 99, which looks like a real offset.
    if (ok && record.Position >= 0)
        record.Position += done;
    else
        record.Position = -1;
    return ok ? done : -1;
}

} // namespace

std::int32_t ReadBytes(FileHandle& record, void* address, std::int32_t count) {
    if (record.Handle == -1)
        return 0;
    std::int32_t done = 0;
    const bool ok = platform::ReadFile(record.Handle, address, count, done);
    return advance(record, ok, done);
}

std::int32_t ReadBytesScatter(FileHandle& record, const platform::FileSpan* spans,
                              std::size_t count) {
    if (record.Handle == -1)
        return 0;
    std::int32_t done = 0;
    const bool ok = platform::ReadFileScatter(record.Handle, spans, count, done);
    return advance(record, ok, done);
}

std::int32_t WriteBytes(FileHandle& record, const void* address, std::int32_t count) {
    if (record.Handle == -1)
        return 0;
    std::int32_t done = 0;
    const bool ok = platform::WriteFile(record.Handle, address, count, done);
    return advance(record, ok, done);
}

std::int32_t SeekFile(FileHandle& record, std::int32_t distance, std::int32_t method) {
    // A relative seek becomes an absolute one: from position 1000 a distance of -200 is sent as
    // 800 from the start. A target outside 0 to INT32_MAX is refused before the system is asked,
    // so the file stays where it was.
    if (method == FILE_CURRENT && record.Position >= 0 && record.Handle != -1) {
        // Relative to the kept position, so the system is asked to move only.
        const std::int64_t target = record.Position + distance;
        if (target < 0 || target > INT32_MAX)
            return -1;
        distance = static_cast<std::int32_t>(target);
        method = FILE_BEGIN;
    }
    const std::int32_t at = platform::SetFilePointer(record.Handle, distance, method);
    if (at != -1)
        record.Position = at;
    return at;
}

std::int32_t FilePosition(const FileHandle& record) {
    if (record.Handle == -1)
        return -1;
    // A kept position past INT32_MAX does not fit the result, so it is not returned from here.
    if (record.Position >= 0 && record.Position <= INT32_MAX)
        return static_cast<std::int32_t>(record.Position);
    const std::int32_t at = platform::SetFilePointer(record.Handle, 0, FILE_CURRENT);
    if (at != -1)
        record.Position = at;
    return at;
}

std::int64_t SeekFile64(FileHandle& record, std::int64_t distance, std::int32_t method) {
    if (method == FILE_CURRENT && record.Position >= 0 && record.Handle != -1) {
        // Both limits are tested without forming the sum, which could overflow. At position 100, a
        // distance of -100 reaches offset 0 and -101 is refused.
        if (distance < -record.Position || distance > INT64_MAX - record.Position)
            return -1;
        distance += record.Position;
        method = FILE_BEGIN;
    }
    std::int64_t position = -1;
    if (!platform::SetFilePointerEx(record.Handle, distance, &position, method))
        return -1;
    record.Position = position;
    return position;
}

std::int64_t FilePosition64(const FileHandle& record) {
    if (record.Handle == -1)
        return -1;
    if (record.Position >= 0)
        return record.Position;
    std::int64_t position = -1;
    if (!platform::SetFilePointerEx(record.Handle, 0, &position, FILE_CURRENT))
        return -1;
    // The record is const here, but its position is mutable, so the next query needs no system
    // call.
    record.Position = position;
    return position;
}

} // namespace sonkara::mdlFileAccess
