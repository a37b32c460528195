#include "Platform/file/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonkara::platform {

ssize_t AtomicFileIo::pwrite(int fd, const void* data, std::size_t n, off_t offset) {
    return ::pwrite(fd, data, n, offset);
}

int AtomicFileIo::fsync(int fd) {
    return ::fsync(fd);
}

int AtomicFileIo::startWriteback(int fd, off_t offset, off_t n) {
    return ::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
}

int AtomicFileIo::rename(const char* from, const char* to) {
    return ::rename(from, to);
}

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link is replaced through: the file it points at gets the new contents, as
// when the file is written in place.
std::string resolveTarget(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) != nullptr)
            return resolved;
    }
    return target;
}

// Makes the rename itself durable. Through the file calls like the file's own flush, so
// that leaving the flush out leaves this one out too.
void syncFolder(AtomicFileIo& io, const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        io.fsync(dir);
        ::close(dir);
    }
}

AtomicFileIo& systemIo() {
    static AtomicFileIo io;
    return io;
}

} // namespace

AtomicFile::AtomicFile(AtomicFileIo* io) : io_(io != nullptr ? io : &systemIo()) {}

AtomicFile::~AtomicFile() {
    abandon();
}

bool AtomicFile::open(const std::string& target) {
    abandon();
    if (target.empty() || target.back() == '/')
        return false;
    target_ = resolveTarget(target);
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || ::access(target_.c_str(), W_OK) != 0))
        return false;

    const std::string folder = folderOf(target_);
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const std::string candidate = folder + "/." + nameOf(target_) + suffix;
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempPath_ = candidate;
            break;
        }
        if (errno != EEXIST)
            return false;
    }
    if (fd_ < 0)
        return false;
    // A replaced file keeps its permission bits.
    if (exists)
        ::fchmod(fd_, st.st_mode & 07777);
    size_ = 0;
    queued_ = 0;
    return true;
}

bool AtomicFile::writeAt(std::int64_t offset, const void* data, std::size_t n) {
    if (fd_ < 0 || offset < 0 || offset > size_)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = io_->pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<std::size_t>(r);
    }
    if (offset + static_cast<std::int64_t>(n) > size_)
        size_ = offset + static_cast<std::int64_t>(n);
    // Start writing back what has piled up, so that the flush in commit() waits only for
    // the tail instead of the whole file. Advice only: a failure here changes nothing.
    if (size_ - queued_ >= kWritebackStep) {
        io_->startWriteback(fd_, static_cast<off_t>(queued_), static_cast<off_t>(size_ - queued_));
        queued_ = size_;
    }
    return true;
}

bool AtomicFile::write(const void* data, std::size_t n) {
    return writeAt(size_, data, n);
}

bool AtomicFile::commit() {
    if (fd_ < 0)
        return false;
    const bool flushed = io_->fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!flushed || !closed || io_->rename(tempPath_.c_str(), target_.c_str()) != 0) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    tempPath_.clear();
    syncFolder(*io_, folderOf(target_));
    return true;
}

void AtomicFile::abandon() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    size_ = 0;
}

} // namespace sonkara::platform
