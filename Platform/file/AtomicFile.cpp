#include "Platform/file/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace sonkara::platform {

ssize_t AtomicFileIo::pwrite(int fd, const void* data, std::size_t n, off_t offset) {
    return ::pwrite(fd, data, n, offset);
}

ssize_t AtomicFileIo::write(int fd, const void* data, std::size_t n) {
    return ::write(fd, data, n);
}

int AtomicFileIo::fsync(int fd) {
    return ::fsync(fd);
}

int AtomicFileIo::startWriteback(int fd, off_t offset, off_t n) {
    return ::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
}

int AtomicFileIo::allocate(int fd, off_t offset, off_t n) {
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, n);
}

int AtomicFileIo::renameAt(int dir, const char* from, const char* to) {
    return ::renameat(dir, from, dir, to);
}

int AtomicFileIo::openUnnamed(int dir) {
    return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int AtomicFileIo::linkUnnamed(int fd, int dir, const char* name) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    // AT_EMPTY_PATH may need a capability; the descriptor's /proc entry does not.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW);
}

namespace {

// A descriptor closed when it goes out of scope.
class Fd final {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Where a target leads: a folder and a name in it (a regular file or none), or a
// destination already open for writing straight through.
struct Destination {
    Fd dir;
    std::string name;
    bool exists = false;
    struct stat st {};
    Fd stream;
    bool streams = false; // written in order, or (a probe) would be
    off_t base = -1;      // a descriptor's regular file, written in place from here
};

constexpr int kMaxLinks = 40; // as the kernel's own limit

// The kernel's rule for links in shared folders (fs.protected_symlinks): in a sticky
// folder that anyone may write, follow only links of our own user or of the folder's owner.
bool mayFollow(int dir, const struct stat& link) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool onProc(int dir) {
    struct statfs fs {};
    return ::fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The descriptor number a name in this process's /proc/self/fd stands for, or -1.
int ownDescriptor(int dir, const std::string& name) {
    struct stat a {
    }, b{};
    if (::fstat(dir, &a) != 0 || ::stat("/proc/self/fd", &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino || name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(name.c_str());
}

// Opens a folder (relative to `start`, or the working folder when it is -1) one name at a
// time, so that a link on the way, such as another user's link to a folder planted in a
// shared one, is checked by the same rule as the target's own before it is followed: the
// kernel checks it only where fs.protected_symlinks is set. `links` counts every link
// followed. 0, or the errno that stops it.
// Reads the link's text; 0 or an errno (an empty or PATH_MAX-long text is refused).
int readLink(int dir, const std::string& name, std::string& out) {
    char to[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, name.c_str(), to, sizeof to);
    if (n < 0)
        return errno;
    if (n == 0 || static_cast<std::size_t>(n) == sizeof to)
        return n == 0 ? ENOENT : ENAMETOOLONG;
    out.assign(to, static_cast<std::size_t>(n));
    return 0;
}

int openFolder(int start, const std::string& folder, int& links, Fd& out) {
    std::string rest = folder;
    const bool absolute = rest[0] == '/';
    Fd dir(::openat(absolute || start < 0 ? AT_FDCWD : start, absolute ? "/" : ".",
                    O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errno;
    std::size_t pos = 0;
    for (;;) {
        pos = rest.find_first_not_of('/', pos);
        if (pos == std::string::npos)
            break;
        const std::size_t end = std::min(rest.find('/', pos), rest.size());
        const std::string name = rest.substr(pos, end - pos);
        pos = end;
        if (name == ".")
            continue;
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks)
                return ELOOP;
            if (!mayFollow(dir.get(), st))
                return EACCES;
            if (!onProc(dir.get())) {
                std::string to;
                if (const int e = readLink(dir.get(), name, to))
                    return e;
                rest = to + "/" + rest.substr(pos);
                pos = 0;
                if (to[0] == '/') {
                    dir = Fd(::openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (dir.get() < 0)
                        return errno;
                }
                continue;
            }
            // A process's own links (/proc/self, its cwd): only the kernel knows them.
        }
        Fd next(
            ::openat(dir.get(), name.c_str(),
                     O_PATH | O_DIRECTORY | O_CLOEXEC | (S_ISLNK(st.st_mode) ? 0 : O_NOFOLLOW)));
        if (next.get() < 0)
            return errno;
        dir = std::move(next);
    }
    out = std::move(dir);
    return 0;
}

// Where a descriptor of a regular file stands, when it can be written in place from there:
// not in append mode, which would send every write to the end. -1 otherwise.
off_t inPlaceFrom(int fd) {
    struct stat st {};
    const int mode = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || mode < 0 || (mode & O_APPEND) != 0)
        return -1;
    return ::lseek(fd, 0, SEEK_CUR);
}

// Takes a descriptor open for writing straight through; its errno when it cannot be.
int takeStream(int fd, Destination& d) {
    if (fd < 0)
        return errno;
    Fd held(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY)
        return EBADF;
    d.base = inPlaceFrom(fd);
    d.streams = d.base < 0;
    d.stream = std::move(held);
    return 0;
}

// Walks the target one link at a time, so that every link is checked before it is
// followed, and pins the last folder as a descriptor. 0, or the errno that stops it. A
// probe opens nothing for writing: it only tells whether the destination streams.
int resolve(const std::string& target, Destination& d, bool probe = false) {
    if (target.empty())
        return ENOENT;
    if (target.find('\0') != std::string::npos)
        return EINVAL;
    std::string path = target;
    Fd base; // the folder a relative link starts from; none: the working folder
    for (int links = 0;;) {
        const auto slash = path.find_last_of('/');
        const std::string folder =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        Fd dir;
        if (const int e = openFolder(base.get(), folder, links, dir); e != 0)
            return e;
        if (name.empty() || name == "." || name == "..")
            return EISDIR;
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return errno;
            d.dir = std::move(dir);
            d.name = name;
            return 0;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks)
                return ELOOP;
            if (!mayFollow(dir.get(), st))
                return EACCES;
            if (onProc(dir.get())) {
                // A process's descriptor (/dev/stdout): only the kernel knows where it
                // leads. Our own is written through as it stands, at its offset and mode;
                // a regular file not in append mode is written in place from there.
                const int own = ownDescriptor(dir.get(), name);
                if (probe) {
                    struct stat there {};
                    d.streams = own >= 0 ? inPlaceFrom(own) < 0
                                         : ::fstatat(dir.get(), name.c_str(), &there, 0) != 0 ||
                                               !S_ISREG(there.st_mode);
                    return 0;
                }
                return takeStream(
                    own >= 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, 0)
                             : ::openat(dir.get(), name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC),
                    d);
            }
            if (const int e = readLink(dir.get(), name, path))
                return e;
            if (path[0] == '/')
                base.reset();
            else
                base = std::move(dir);
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (S_ISREG(st.st_mode)) {
            if (::faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS) != 0)
                return errno;
            d.dir = std::move(dir);
            d.name = name;
            d.exists = true;
            d.st = st;
            return 0;
        }
        if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
            return EOPNOTSUPP; // a block device or a socket
        if (probe) {
            d.streams = true;
            return 0;
        }
        // A FIFO waits here for its reader, as any writer of one does.
        Fd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0)
            return errno;
        struct stat now {};
        if (::fstat(fd.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
            return EAGAIN; // replaced in between
        return takeStream(fd.release(), d);
    }
}

// ".<target name>.<12 hex digits>.tmp", the target's name cut short (never inside a
// UTF-8 sequence) so that the whole name fits the folder's limit.
std::string hiddenName(int dir, const std::string& target, std::mt19937_64& random) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    long limit = ::fpathconf(dir, _PC_NAME_MAX);
    if (limit <= 0 || limit > NAME_MAX)
        limit = NAME_MAX;
    std::string name = target;
    const std::size_t room = static_cast<std::size_t>(limit) - 1 - std::strlen(suffix);
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return "." + name + suffix;
}

// Makes the rename itself durable. Through the file calls like the file's own flush, so
// that leaving the flush out leaves this one out too.
void syncFolder(AtomicFileIo& io, int dir) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        io.fsync(fd);
        ::close(fd);
    }
}

AtomicFileIo& systemIo() {
    static AtomicFileIo io;
    return io;
}

constexpr int kNameAttempts = 16;

// A file system without unnamed files (or a kernel older than them).
bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace

AtomicFile::AtomicFile(AtomicFileIo* io) : io_(io != nullptr ? io : &systemIo()) {}

AtomicFile::~AtomicFile() {
    abandon();
}

bool AtomicFile::streamsTo(const std::string& target) {
    Destination d;
    return resolve(target, d, true) == 0 && d.streams;
}

bool AtomicFile::fail(int error) {
    error_ = error != 0 ? error : EIO;
    return false;
}

bool AtomicFile::createNamed() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = hiddenName(dir_, name_, random);
        fd_ = ::openat(dir_, candidate.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = candidate;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

// Names the unnamed file beside the target, so that a rename can replace the target.
bool AtomicFile::linkNamed() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = hiddenName(dir_, name_, random);
        if (io_->linkUnnamed(fd_, dir_, candidate.c_str()) == 0) {
            tempName_ = candidate;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

void AtomicFile::closeFolder() noexcept {
    if (dir_ >= 0)
        ::close(dir_);
    dir_ = -1;
}

bool AtomicFile::open(const std::string& target) {
    abandon();
    error_ = 0;
    Destination d;
    if (const int e = resolve(target, d); e != 0)
        return fail(e);
    batch_.reserve(kBatchBytes);
    if (d.stream.get() >= 0) {
        fd_ = d.stream.release();
        stream_ = d.streams;
        base_ = std::max<off_t>(d.base, 0);
        inPlace_ = !stream_;
        return true;
    }
    dir_ = d.dir.release();
    name_ = d.name;
    replaces_ = d.exists;
    fd_ = io_->openUnnamed(dir_);
    if (fd_ < 0 && (!noUnnamedFiles(errno) || !createNamed())) {
        const int e = error_ != 0 ? error_ : errno;
        closeFolder();
        return fail(e);
    }
    if (replaces_) {
        // The owner and group stay where the process may set them; the permission bits
        // stay without setuid, setgid and sticky, which a new file should not inherit.
        if (::fchown(fd_, d.st.st_uid, d.st.st_gid) != 0 &&
            ::fchown(fd_, static_cast<uid_t>(-1), d.st.st_gid) != 0) {
            // Not ours to give away: the file becomes the process's.
        }
        ::fchmod(fd_, d.st.st_mode & 0777);
    }
    return true;
}

namespace {

// Writes all n bytes at offset, or in order for a stream; 0, or the errno of the write
// that failed or made no progress.
int writeAll(AtomicFileIo& io, int fd, bool stream, std::int64_t offset, const std::uint8_t* p,
             std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        errno = 0;
        const ssize_t r =
            stream ? io.write(fd, p + done, n - done)
                   : io.pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r == 0 || errno == 0 ? EIO : errno;
        done += static_cast<std::size_t>(r);
    }
    return 0;
}

// A reader that went away is a failed write (EPIPE), not the end of the host process:
// the writer thread blocks SIGPIPE and takes back the one its write raised.
void blockBrokenPipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void dropBrokenPipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
    }
}

constexpr std::int64_t kWritebackStep = 8 << 20;

} // namespace

// Writes one batch at a time while the caller gathers the next, and starts writing back
// what has piled up, so that the flush in commit() waits only for the tail.
class AtomicFile::Writer final {
public:
    Writer(AtomicFileIo& io, int fd, bool stream)
        : io_(io), fd_(fd), stream_(stream), thread_([this] { run(); }) {}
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
        if (error_ != 0)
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
        return error_ == 0;
    }

    // The errno of the batch that failed.
    int error() {
        std::lock_guard lock(m_);
        return error_;
    }

private:
    void run() {
        if (stream_)
            blockBrokenPipe();
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return busy_ || stop_; });
            if (!busy_)
                return;
            lock.unlock();
            const int e = writeAll(io_, fd_, stream_, offset_, job_.data(), job_.size());
            if (e == EPIPE)
                dropBrokenPipe();
            const std::int64_t end = offset_ + static_cast<std::int64_t>(job_.size());
            // Advice only: a failure here changes nothing.
            if (e == 0 && !stream_ && end - queued_ >= kWritebackStep) {
                io_.startWriteback(fd_, static_cast<off_t>(queued_),
                                   static_cast<off_t>(end - queued_));
                queued_ = end;
            }
            lock.lock();
            if (error_ == 0)
                error_ = e;
            busy_ = false;
            cv_.notify_all();
        }
    }

    AtomicFileIo& io_;
    const int fd_;
    const bool stream_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::uint8_t> job_;
    std::int64_t offset_ = 0;
    std::int64_t queued_ = 0; // bytes already handed to writeback
    bool busy_ = false;
    int error_ = 0;
    bool stop_ = false;
    std::thread thread_; // last: starts once the members above are ready
};

bool AtomicFile::handOver() {
    if (failed_)
        return false;
    if (batch_.empty())
        return true;
    if (!writer_)
        writer_ = std::make_unique<Writer>(*io_, fd_, stream_);
    const auto n = static_cast<std::int64_t>(batch_.size());
    if (!writer_->take(batch_, base_ + flushed_)) {
        failed_ = true;
        return fail(writer_->error());
    }
    flushed_ += n;
    if (batch_.capacity() < kBatchBytes)
        batch_.reserve(kBatchBytes);
    return true;
}

bool AtomicFile::drain() {
    if (!failed_ && writer_ && !writer_->idle()) {
        failed_ = true;
        fail(writer_->error());
    }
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

bool AtomicFile::writeFrom(const void* data, std::size_t n) {
    if (fd_ < 0 || failed_)
        return false;
    // Written on the caller's thread, where a stream's closed reader would raise SIGPIPE.
    if (stream_)
        return fail(EINVAL);
    if (!flush())
        return false;
    if (const int e =
            writeAll(*io_, fd_, false, base_ + size_, static_cast<const std::uint8_t*>(data), n);
        e != 0) {
        failed_ = true;
        return fail(e);
    }
    size_ += static_cast<std::int64_t>(n);
    flushed_ = size_;
    // Writeback starts while the save goes on, so that commit's flush waits only for the
    // tail, as with the writer thread's batches.
    if (size_ - queued_ >= kWritebackStep) {
        io_->startWriteback(fd_, static_cast<off_t>(base_ + queued_),
                            static_cast<off_t>(size_ - queued_));
        queued_ = size_;
    }
    return true;
}

void AtomicFile::reserve(std::int64_t n) {
    if (fd_ < 0 || failed_ || stream_ || n <= 0)
        return;
    // Only past the file's end: room left over is given back by cutting the file to its
    // own length, which must never cut another writer's bytes.
    const std::int64_t at = base_ + size_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size > at)
        return;
    if (io_->allocate(fd_, static_cast<off_t>(at), static_cast<off_t>(n)) == 0)
        reserved_ = std::max(reserved_, at + n);
}

// Blocks set aside past a file's end stay allocated until the file is cut to its length:
// a save that wrote less than it reserved (cancelled, failed) gives the rest back, when
// the file ends within what this one wrote.
void AtomicFile::releaseRoom() noexcept {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size < reserved_ && st.st_size >= base_ &&
        st.st_size <= base_ + size_)
        ::ftruncate(fd_, st.st_size);
    reserved_ = 0;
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
    if (stream_)
        return false; // already on its way: a stream cannot be taken back
    if (!flush())
        return false;
    if (const int e = writeAll(*io_, fd_, false, base_ + offset, p, n); e != 0) {
        failed_ = true;
        return fail(e);
    }
    flushed_ = std::max(flushed_, end);
    size_ = flushed_;
    return true;
}

bool AtomicFile::commit() {
    if (fd_ < 0)
        return false;
    if (stream_ || inPlace_) {
        // Nothing to move: what is written stays where it went, and a shared descriptor
        // is left just past it, as a writer in order would leave it.
        bool ok = flush();
        writer_.reset();
        releaseRoom();
        if (ok && inPlace_ && ::lseek(fd_, base_ + size_, SEEK_SET) < 0)
            ok = fail(errno);
        if (::close(fd_) != 0 && ok)
            ok = fail(errno);
        fd_ = -1;
        abandon();
        return ok;
    }
    bool ok = flush();
    if (ok)
        releaseRoom();
    if (ok && io_->fsync(fd_) != 0)
        ok = fail(errno);
    writer_.reset();
    bool named = !tempName_.empty();
    if (ok && !named && !replaces_) {
        // A new file gets its name at once; one made meanwhile is replaced as any other.
        if (io_->linkUnnamed(fd_, dir_, name_.c_str()) != 0) {
            if (errno != EEXIST)
                ok = fail(errno);
        } else {
            named = true;
            ::close(fd_);
            fd_ = -1;
            syncFolder(*io_, dir_);
            abandon();
            return true;
        }
    }
    if (ok && !named)
        ok = linkNamed();
    if (::close(fd_) != 0 && ok)
        ok = fail(errno);
    fd_ = -1;
    if (ok && io_->renameAt(dir_, tempName_.c_str(), name_.c_str()) != 0)
        ok = fail(errno);
    if (!ok) {
        abandon();
        return false;
    }
    tempName_.clear();
    syncFolder(*io_, dir_);
    abandon();
    return true;
}

void AtomicFile::abandon() noexcept {
    writer_.reset(); // waits for the batch in hand
    if (fd_ >= 0) {
        if (inPlace_)
            releaseRoom(); // a temporary file goes with its room
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty() && dir_ >= 0)
        ::unlinkat(dir_, tempName_.c_str(), 0);
    tempName_.clear();
    closeFolder();
    name_.clear();
    batch_.clear();
    failed_ = false;
    stream_ = false;
    inPlace_ = false;
    base_ = 0;
    replaces_ = false;
    size_ = flushed_ = queued_ = reserved_ = 0;
}

} // namespace sonkara::platform
