#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The file calls the control is written against, over POSIX descriptors. Only regular
// files are ever opened: a directory, device, FIFO or socket fails the open, and the open
// never blocks on one. Offsets are signed 32-bit, a position that does not fit failing,
// except in SetFilePointerEx.
namespace sonkara::platform {

using HANDLE = std::int32_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;
inline constexpr std::int32_t INVALID_SET_FILE_POINTER = -1;

// Access rights.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
// Share modes: accepted and ignored (POSIX has no mandatory sharing).
inline constexpr std::uint32_t FILE_SHARE_READ = 0x1u;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2u;
// Dispositions.
inline constexpr std::uint32_t CREATE_NEW = 1u;
inline constexpr std::uint32_t CREATE_ALWAYS = 2u; // creates, or empties an existing file
inline constexpr std::uint32_t OPEN_EXISTING = 3u;
inline constexpr std::uint32_t OPEN_ALWAYS = 4u;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5u;
// Seek origins.
inline constexpr std::int32_t FILE_BEGIN = 0;
inline constexpr std::int32_t FILE_CURRENT = 1;
inline constexpr std::int32_t FILE_END = 2;

// Opens a regular file; INVALID_HANDLE_VALUE on any failure.
HANDLE CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition);

// Reads up to `count` bytes, stopping early only at the end of the file; `done` is the
// number read (0 at the end). False for a bad handle, a negative count, a null buffer
// or an I/O error (then `done` holds what was read before it).
bool ReadFile(HANDLE file, void* buffer, std::int32_t count, std::int32_t& done);

// One stretch of memory for ReadFileScatter.
struct FileSpan {
    void* buffer;
    std::int32_t count;
};

// ReadFile into several buffers in turn, as if they were one, in as few system calls as
// the spans allow (one readv for up to 64 of them): `done` counts the bytes of all spans
// together. False as ReadFile is, also for a span with a negative count or a null buffer,
// or a total past INT32_MAX.
bool ReadFileScatter(HANDLE file, const FileSpan* spans, std::size_t count, std::int32_t& done);

// Writes all `count` bytes; false (with `done` short) when that fails.
bool WriteFile(HANDLE file, const void* buffer, std::int32_t count, std::int32_t& done);

// Moves the position and returns it; INVALID_SET_FILE_POINTER, leaving the position
// unchanged, for a bad handle or origin, or a target below 0 or above INT32_MAX.
std::int32_t SetFilePointer(HANDLE file, std::int32_t distance, std::int32_t method);

// The same with 64-bit offsets, for files past 2 GiB: false, leaving the position
// unchanged, for a bad handle or origin or a target below 0; `newPosition` may be null.
bool SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                      std::int32_t method);

// Closes a handle this layer opened; false for any other value, which is left alone.
bool CloseHandle(HANDLE file);

} // namespace sonkara::platform
