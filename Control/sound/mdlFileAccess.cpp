#include "Control/sound/mdlFileAccess.h"

#include "Platform/file/FileCalls.h"

namespace sonkara::mdlFileAccess {

static_assert(GENERIC_READ == platform::GENERIC_READ && GENERIC_WRITE == platform::GENERIC_WRITE);
static_assert(FILE_SHARE_READ == platform::FILE_SHARE_READ &&
              FILE_SHARE_WRITE == platform::FILE_SHARE_WRITE);
static_assert(CREATE_ALWAYS == platform::CREATE_ALWAYS && OPEN_EXISTING == platform::OPEN_EXISTING);
static_assert(FILE_BEGIN == platform::FILE_BEGIN && FILE_CURRENT == platform::FILE_CURRENT &&
              FILE_END == platform::FILE_END);

bool FileExists(const std::string& path) {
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
    return record;
}

void CloseFileHandle(FileHandle& record) {
    platform::CloseHandle(record.Handle); // harmless for -1
    record.Handle = -1;
    record.Path.clear();
}

std::int32_t ReadBytes(FileHandle& record, void* address, std::int32_t count) {
    if (record.Handle == -1)
        return 0;
    std::int32_t done = 0;
    return platform::ReadFile(record.Handle, address, count, done) ? done : -1;
}

std::int32_t WriteBytes(FileHandle& record, const void* address, std::int32_t count) {
    if (record.Handle == -1)
        return 0;
    std::int32_t done = 0;
    return platform::WriteFile(record.Handle, address, count, done) ? done : -1;
}

std::int32_t SeekFile(FileHandle& record, std::int32_t distance, std::int32_t method) {
    return platform::SetFilePointer(record.Handle, distance, method);
}

std::int32_t FilePosition(FileHandle& record) {
    return SeekFile(record, 0, FILE_CURRENT);
}

std::int64_t SeekFile64(FileHandle& record, std::int64_t distance, std::int32_t method) {
    std::int64_t position = -1;
    return platform::SetFilePointerEx(record.Handle, distance, &position, method) ? position : -1;
}

std::int64_t FilePosition64(FileHandle& record) {
    return SeekFile64(record, 0, FILE_CURRENT);
}

} // namespace sonkara::mdlFileAccess
