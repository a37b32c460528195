#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sonkara::platform {
struct FileSpan;
}

// Thin wrappers over the platform's file calls: a handle of -1 when opening fails,
// the byte count done or -1 from a read or write, the new offset or -1 from a seek.
// Offsets and counts are 32-bit (files up to 2 GiB - 1 bytes), except the 64-bit seeks.
//
// The record keeps the file's position as the calls move it, so asking for the position
// costs no system call (readers ask once per block). A record and its copies must not
// both be used on one file: each keeps its own count.
namespace sonkara::mdlFileAccess {

struct FileHandle {
    std::int32_t Handle = -1; // -1: no file open
    std::string Path;         // empty after closing
    // Where the calls left the file; -1: unknown, the system is asked (and the answer kept).
    mutable std::int64_t Position = -1;
};

inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t FILE_SHARE_READ = 0x1u;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2u;
inline constexpr std::uint32_t CREATE_ALWAYS = 2u;
inline constexpr std::uint32_t OPEN_EXISTING = 3u;
inline constexpr std::int32_t FILE_BEGIN = 0;
inline constexpr std::int32_t FILE_CURRENT = 1;
inline constexpr std::int32_t FILE_END = 2;

bool FileExists(const std::string& path);
FileHandle OpenFileHandle(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition);
void CloseFileHandle(FileHandle& record);
std::int32_t ReadBytes(FileHandle& record, void* address, std::int32_t count);
// ReadBytes into several buffers in turn, in one system call where it can.
std::int32_t ReadBytesScatter(FileHandle& record, const platform::FileSpan* spans,
                              std::size_t count);
std::int32_t WriteBytes(FileHandle& record, const void* address, std::int32_t count);
std::int32_t SeekFile(FileHandle& record, std::int32_t distance, std::int32_t method);
std::int32_t FilePosition(const FileHandle& record);
// The same with 64-bit offsets, for files past 2 GiB; -1 on failure.
std::int64_t SeekFile64(FileHandle& record, std::int64_t distance, std::int32_t method);
std::int64_t FilePosition64(const FileHandle& record);

} // namespace sonkara::mdlFileAccess
