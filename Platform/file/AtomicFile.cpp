#include "Platform/file/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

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

int AtomicFileIo::openUnnamed(const char* folder) {
    return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int AtomicFileIo::linkUnnamed(int fd, const char* path) {
    if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0)
        return 0;
    // AT_EMPTY_PATH may need a capability; the descriptor's /proc entry does not.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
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

// ".<target name>.<12 hex digits>.tmp" in the target's folder, the target's name cut
// short (never inside a UTF-8 sequence) so that the whole name fits the folder's limit.
std::string hiddenName(const std::string& folder, const std::string& target,
                       std::mt19937_64& random) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0 || limit > NAME_MAX)
        limit = NAME_MAX;
    std::string name = nameOf(target);
    const std::size_t room = static_cast<std::size_t>(limit) - 1 - std::strlen(suffix);
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return folder + "/." + name + suffix;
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

constexpr int kNameAttempts = 16;

} // namespace

AtomicFile::AtomicFile(AtomicFileIo* io) : io_(io != nullptr ? io : &systemIo()) {}

AtomicFile::~AtomicFile() {
    abandon();
}

bool AtomicFile::createNamed(const std::string& folder) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = hiddenName(folder, target_, random);
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempPath_ = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Names the unnamed file beside the target, so that a rename can replace the target.
bool AtomicFile::linkNamed(const std::string& folder) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = hiddenName(folder, target_, random);
        if (io_->linkUnnamed(fd_, candidate.c_str()) == 0) {
            tempPath_ = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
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
    fd_ = io_->openUnnamed(folder.c_str());
    if (fd_ < 0 && !createNamed(folder))
        return false;
    // A replaced file keeps its permission bits.
    if (exists)
        ::fchmod(fd_, st.st_mode & 07777);
    batch_.reserve(kBatchBytes);
    return true;
}

namespace {

// Writes all n bytes at offset; false on any failure or a write that makes no progress.
bool writeAll(AtomicFileIo& io, int fd, std::int64_t offset, const std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = io.pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

constexpr std::int64_t kWritebackStep = 8 << 20;

} // namespace

// Writes one batch at a time while the caller gathers the next, and starts writing back
// what has piled up, so that the flush in commit() waits only for the tail.
class AtomicFile::Writer final {
public:
    Writer(AtomicFileIo& io, int fd) : io_(io), fd_(fd), thread_([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Waits for the batch before; false when any batch failed. Else takes `batch` to be
    // written at `offset`, leaving an empty buffer in its place.
    bool take(std::vector<std::uint8_t>& batch, std::int64_t offset) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !busy_; });
        if (failed_)
            return false;
        job_.swap(batch);
        batch.clear();
        offset_ = offset;
        busy_ = true;
        lock.unlock();
        cv_.notify_all();
        return true;
    }

    // Waits until nothing is being written; false when any batch failed.
    bool idle() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !busy_; });
        return !failed_;
    }

private:
    void run() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return busy_ || stop_; });
            if (!busy_)
                return;
            lock.unlock();
            const bool ok = writeAll(io_, fd_, offset_, job_.data(), job_.size());
            const std::int64_t end = offset_ + static_cast<std::int64_t>(job_.size());
            // Advice only: a failure here changes nothing.
            if (ok && end - queued_ >= kWritebackStep) {
                io_.startWriteback(fd_, static_cast<off_t>(queued_),
                                   static_cast<off_t>(end - queued_));
                queued_ = end;
            }
            lock.lock();
            failed_ = failed_ || !ok;
            busy_ = false;
            cv_.notify_all();
        }
    }

    AtomicFileIo& io_;
    const int fd_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::uint8_t> job_;
    std::int64_t offset_ = 0;
    std::int64_t queued_ = 0; // bytes already handed to writeback
    bool busy_ = false;
    bool failed_ = false;
    bool stop_ = false;
    std::thread thread_; // last: starts once the members above are ready
};

bool AtomicFile::handOver() {
    if (failed_)
        return false;
    if (batch_.empty())
        return true;
    if (!writer_)
        writer_ = std::make_unique<Writer>(*io_, fd_);
    const auto n = static_cast<std::int64_t>(batch_.size());
    if (!writer_->take(batch_, flushed_)) {
        failed_ = true;
        return false;
    }
    flushed_ += n;
    if (batch_.capacity() < kBatchBytes)
        batch_.reserve(kBatchBytes);
    return true;
}

bool AtomicFile::drain() {
    if (!failed_ && writer_ && !writer_->idle())
        failed_ = true;
    return !failed_;
}

bool AtomicFile::flush() {
    return fd_ >= 0 && handOver() && drain();
}

bool AtomicFile::write(const void* data, std::size_t n) {
    if (fd_ < 0 || failed_)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Each batch ends where the file reaches a multiple of the batch size, so that the
    // writes cover whole pages of the file.
    while (n > 0) {
        const auto room = kBatchBytes - static_cast<std::size_t>(size_ % kBatchBytes);
        const std::size_t take = std::min(room, n);
        batch_.insert(batch_.end(), p, p + take);
        size_ += static_cast<std::int64_t>(take);
        p += take;
        n -= take;
        if (take == room && !handOver())
            return false;
    }
    return true;
}

bool AtomicFile::writeAt(std::int64_t offset, const void* data, std::size_t n) {
    if (fd_ < 0 || failed_ || offset < 0 || offset > size_)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    const auto end = offset + static_cast<std::int64_t>(n);
    if (offset >= flushed_) {
        // Within the gathered bytes: change them in place, append what runs past the end.
        const auto inside = static_cast<std::size_t>(std::min(end, size_) - offset);
        std::copy(p, p + inside, batch_.begin() + (offset - flushed_));
        return write(p + inside, n - inside);
    }
    if (!flush() || !writeAll(*io_, fd_, offset, p, n)) {
        failed_ = true;
        return false;
    }
    flushed_ = std::max(flushed_, end);
    size_ = flushed_;
    return true;
}

bool AtomicFile::commit() {
    if (fd_ < 0)
        return false;
    bool ok = flush() && io_->fsync(fd_) == 0;
    writer_.reset();
    if (ok && tempPath_.empty())
        ok = linkNamed(folderOf(target_));
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    ok = ok && io_->rename(tempPath_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        abandon();
        return false;
    }
    tempPath_.clear();
    abandon();
    syncFolder(*io_, folderOf(target_));
    return true;
}

void AtomicFile::abandon() noexcept {
    writer_.reset(); // waits for the batch in hand
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    batch_.clear();
    failed_ = false;
    size_ = flushed_ = 0;
}

} // namespace sonkara::platform
