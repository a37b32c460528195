#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sonkara::platform {

// The system calls a save goes through; tests substitute one that fails (a full disk, an
// I/O error, a file system without unnamed files) where no real device would.
class AtomicFileIo {
public:
    virtual ~AtomicFileIo() = default;
    virtual ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset);
    virtual int fsync(int fd);
    // Starts writing back a range without waiting for it (advice: the result is ignored).
    virtual int startWriteback(int fd, off_t offset, off_t n);
    virtual int rename(const char* from, const char* to);
    // An unnamed regular file in `folder`, open for writing (O_TMPFILE); -1 with errno set
    // where the file system has none.
    virtual int openUnnamed(const char* folder);
    // Gives the unnamed file open as `fd` the name `path`, which must not exist.
    virtual int linkUnnamed(int fd, const char* path);
};

// A file written beside its target and moved over the target only by commit(), once
// everything is written and flushed. Until then the target, if it exists, is untouched and
// stays readable; a file abandoned (or destroyed) before commit leaves nothing.
//
// Where the file system has unnamed files the data goes to one, named only at commit: a
// process killed while writing leaves nothing behind. Elsewhere it goes to a hidden file
// named after the target, shortened so the name always fits, removed on abandon.
//
// Appends are gathered in memory and reach the file in large writes, made by a thread of
// the file's own while the caller goes on gathering. A write that fails is reported by a
// later call: write(), writeAt(), flush() or, at the latest, commit().
class AtomicFile final {
public:
    // `io` is not owned and must outlive the file; null means the real system calls.
    explicit AtomicFile(AtomicFileIo* io = nullptr);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the file. False when the folder does not exist or cannot be written, or
    // when the target exists but is not a writable regular file.
    bool open(const std::string& target);
    bool isOpen() const { return fd_ >= 0; }

    // Appends n bytes; false once any write has failed.
    bool write(const void* data, std::size_t n);
    // Overwrites n bytes at offset (within or at the end of what is written).
    bool writeAt(std::int64_t offset, const void* data, std::size_t n);
    std::int64_t size() const { return size_; }
    // Writes the gathered bytes and waits until they are in the file; false once any
    // write has failed.
    bool flush();

    // Flushes, closes and moves over the target. False (and nothing left behind, the
    // target untouched) when any step fails.
    bool commit();
    // Closes and removes the file.
    void abandon() noexcept;

    // Bytes gathered before they are written.
    static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

private:
    class Writer;

    bool handOver();
    bool drain();
    bool createNamed(const std::string& folder);
    bool linkNamed(const std::string& folder);

    AtomicFileIo* io_;
    int fd_ = -1;
    bool failed_ = false;

    std::int64_t size_ = 0;    // including the gathered bytes
    std::int64_t flushed_ = 0; // bytes handed to the writer
    std::vector<std::uint8_t> batch_;
    std::unique_ptr<Writer> writer_; // started by the first hand-over
    std::string target_;
    std::string tempPath_; // the hidden name, while there is one
};

} // namespace sonkara::platform
