#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sonkara::platform {

// The system calls a save goes through; tests substitute one that fails (a full disk, an
// I/O error, a file system without unnamed files) where no real device would. Folders are
// descriptors (O_PATH), so that nothing a path names can change under the save.
class AtomicFileIo {
public:
    virtual ~AtomicFileIo() = default;
    virtual ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset);
    // Appends to a destination written straight through (a pipe, a device).
    virtual ssize_t write(int fd, const void* data, std::size_t n);
    virtual int fsync(int fd);
    // Starts writing back a range without waiting for it (advice: the result is ignored).
    virtual int startWriteback(int fd, off_t offset, off_t n);
    // Sets aside disk room for a range without changing the file's size (advice: the
    // result is ignored; the writes then fill room that is already there).
    virtual int allocate(int fd, off_t offset, off_t n);
    // Renames `from` to `to`, both in the folder open as `dir`.
    virtual int renameAt(int dir, const char* from, const char* to);
    // An unnamed regular file in the folder `dir`, open for writing (O_TMPFILE); -1 with
    // errno set where the file system has none.
    virtual int openUnnamed(int dir);
    // Gives the unnamed file open as `fd` the name `name` in `dir`, which must not exist.
    virtual int linkUnnamed(int fd, int dir, const char* name);
};

// A file written where the user named it, complete or not at all.
//
// A regular file is written beside its target and moved over the target only by
// commit(), once everything is written and flushed. Until then the target, if it exists,
// is untouched and stays readable; a file abandoned (or destroyed) before commit leaves
// nothing. A replaced file keeps its owner and group where the process may set them, and
// its permission bits without setuid, setgid and sticky; a new one gets 0666 less the
// umask. Where the file system has unnamed files the data goes to one, named only at
// commit: a process killed while writing leaves nothing behind. Elsewhere it goes to a
// hidden file named after the target, removed on abandon.
//
// A symbolic link is written at its target and stays a link, but only one the kernel's
// rule for shared folders lets this process follow: in a world-writable sticky folder, a
// link owned by the process's user or by the folder's owner. Any other link is refused,
// a link to a folder on the way as well.
//
// A pipe, a character device, or a descriptor of the process named through /proc
// (/dev/stdout) is written straight through, with no temporary file and no rename. Where
// that is a pipe or a device, or a file in append mode, it is written in order: streams()
// is then true and nothing sent can be changed again. A descriptor's regular file is
// written in place from where the descriptor stands, and left standing after the bytes.
// commit() then only flushes.
//
// Appends are gathered in memory and reach the file in large writes, made by a thread of
// the file's own while the caller goes on gathering. A write that fails is reported by a
// later call: write(), writeAt(), flush() or, at the latest, commit(). error() then says
// why.
class AtomicFile final {
public:
    // `io` is not owned and must outlive the file; null means the real system calls.
    explicit AtomicFile(AtomicFileIo* io = nullptr);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the file. False, with error() set, when the target cannot be written: a
    // folder that does not exist or may not be written, a target that is a folder or a
    // writable file of no kind above, a link that may not be followed.
    bool open(const std::string& target);
    bool isOpen() const { return fd_ >= 0; }
    // The destination is written straight through (see above).
    bool streams() const { return stream_; }
    // Whether open(target) would write straight through, found without opening anything
    // for writing (a FIFO's reader is not woken).
    static bool streamsTo(const std::string& target);
    // Why the last call failed, as an errno value; 0 when nothing failed.
    int error() const { return error_; }

    // Appends n bytes; false once any write has failed.
    bool write(const void* data, std::size_t n);
    // Overwrites n bytes at offset (within or at the end of what is written; of a stream,
    // only bytes still gathered).
    bool writeAt(std::int64_t offset, const void* data, std::size_t n);
    std::int64_t size() const { return size_; }
    // Appends n bytes straight from the caller's memory, in one write on the caller's
    // thread, once the gathered bytes are written; false once any write has failed (and
    // for a stream, which only the writer thread writes).
    bool writeFrom(const void* data, std::size_t n);
    // Asks the file system for room for the next n bytes, so that the writes that follow
    // do not allocate block by block: advice, so nothing fails and the size stays. Only
    // where the file ends; what is left over when it is committed or abandoned is given
    // back.
    void reserve(std::int64_t n);
    // Writes the gathered bytes and waits until they are in the file; false once any
    // write has failed.
    bool flush();

    // The descriptor written to, for a process that hands the file on by /proc/self/fd
    // (the bytes written there are the file's); -1 when not open.
    int descriptor() const { return fd_; }

    // Flushes, closes and moves over the target. False (and nothing left behind, the
    // target untouched) when any step fails.
    bool commit();
    // Closes and removes the file.
    void abandon() noexcept;

    // Bytes gathered before they are written. Half a megabyte: writes of a whole one make
    // ext4 ask for page-cache folios of that order, which now and then cost the kernel
    // twice the copy's own time to find and clear.
    static constexpr std::size_t kBatchBytes = std::size_t{1} << 19;

private:
    class Writer;

    bool fail(int error);
    bool handOver();
    bool drain();
    void releaseRoom() noexcept;
    bool createNamed();
    bool linkNamed();
    void closeFolder() noexcept;

    AtomicFileIo* io_;
    int fd_ = -1;
    int dir_ = -1; // the target's folder (O_PATH)
    bool failed_ = false;
    bool stream_ = false;
    bool inPlace_ = false; // a descriptor's regular file, written from base_
    off_t base_ = 0;
    bool replaces_ = false; // the target existed at open
    int error_ = 0;

    std::int64_t size_ = 0;     // including the gathered bytes
    std::int64_t flushed_ = 0;  // bytes handed to the writer
    std::int64_t queued_ = 0;   // bytes written by writeFrom and handed to writeback
    std::int64_t reserved_ = 0; // where the room that reserve() set aside ends
    std::vector<std::uint8_t> batch_;
    std::unique_ptr<Writer> writer_; // started by the first hand-over
    std::string name_;               // the target's name in its folder
    std::string tempName_;           // the hidden name in that folder, while there is one
};

} // namespace sonkara::platform
