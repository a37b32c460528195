#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace sonkara::platform {

// The system calls a save goes through; tests substitute one that fails (a full disk, an
// I/O error) where no real device would.
class AtomicFileIo {
public:
    virtual ~AtomicFileIo() = default;
    virtual ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset);
    virtual int fsync(int fd);
    // Starts writing back a range without waiting for it (advice: the result is ignored).
    virtual int startWriteback(int fd, off_t offset, off_t n);
    virtual int rename(const char* from, const char* to);
};

// A file written under a temporary name in the target's folder and moved over the target
// only by commit(), once everything is written and flushed. Until then the target, if it
// exists, is untouched and stays readable; a file abandoned (or destroyed) before commit
// is removed. A crash leaves at most the hidden temporary file behind, never a partial
// target.
class AtomicFile final {
public:
    // `io` is not owned and must outlive the file; null means the real system calls.
    explicit AtomicFile(AtomicFileIo* io = nullptr);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. False when the folder does not exist or cannot be
    // written, or when the target exists but is not a writable regular file.
    bool open(const std::string& target);
    bool isOpen() const { return fd_ >= 0; }

    // Appends n bytes; false on any failure or short write.
    bool write(const void* data, std::size_t n);
    // Overwrites n bytes at offset (within or at the end of what is written).
    bool writeAt(std::int64_t offset, const void* data, std::size_t n);
    std::int64_t size() const { return size_; }

    // Flushes, closes and renames over the target. False (and the temporary file removed,
    // the target untouched) when any step fails.
    bool commit();
    // Closes and removes the temporary file.
    void abandon() noexcept;

    const std::string& temporaryPath() const { return tempPath_; }

private:
    AtomicFileIo* io_;
    int fd_ = -1;
    static constexpr std::int64_t kWritebackStep = 8 << 20;

    std::int64_t size_ = 0;
    std::int64_t queued_ = 0; // bytes already handed to writeback
    std::string target_;
    std::string tempPath_;
};

} // namespace sonkara::platform
