#include "Platform/file/FileCalls.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_set>

namespace sonkara::platform {

namespace {

// The descriptors this layer opened. A stale or foreign value (a handle closed twice, a
// number that is some other component's socket) then fails instead of acting on
// whatever descriptor happens to carry that number.
class HandleTable final {
public:
    void add(int fd) {
        std::lock_guard lock(mutex_);
        open_.insert(fd);
    }
    bool contains(int fd) {
        std::lock_guard lock(mutex_);
        return open_.count(fd) != 0;
    }
    bool remove(int fd) {
        std::lock_guard lock(mutex_);
        return open_.erase(fd) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_set<int> open_;
};

HandleTable& handles() {
    static HandleTable table;
    return table;
}

bool known(HANDLE file) {
    return file >= 0 && handles().contains(file);
}

} // namespace

HANDLE CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t /*share*/,
                   std::uint32_t disposition) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return INVALID_HANDLE_VALUE;

    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;

    bool truncate = false;
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT;
        truncate = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write)
            return INVALID_HANDLE_VALUE;
        truncate = true;
        break;
    default:
        return INVALID_HANDLE_VALUE;
    }

    // Refuse what is there and not a regular file before opening it, so a device never
    // sees an open; the check after opening covers a swap in between. O_NONBLOCK keeps
    // that open from waiting on a FIFO. Truncation waits for the check, so it only ever
    // reaches a regular file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return INVALID_HANDLE_VALUE;

    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;

    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (truncate && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    handles().add(fd);
    return static_cast<HANDLE>(fd);
}

bool ReadFile(HANDLE file, void* buffer, std::int32_t count, std::int32_t& done) {
    done = 0;
    if (!known(file) || count < 0 || (buffer == nullptr && count > 0))
        return false;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const ssize_t r = ::read(file, out + done, static_cast<std::size_t>(count - done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break; // end of file
        done += static_cast<std::int32_t>(r);
    }
    return true;
}

bool ReadFileScatter(HANDLE file, const FileSpan* spans, std::size_t count, std::int32_t& done) {
    done = 0;
    if (!known(file) || (spans == nullptr && count > 0))
        return false;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (spans[i].count < 0 || (spans[i].buffer == nullptr && spans[i].count > 0))
            return false;
        total += spans[i].count;
    }
    if (total > INT32_MAX)
        return false;
    constexpr std::size_t kMost = 64;
    iovec iov[kMost];
    std::size_t next = 0;  // the first span not wholly read
    std::int32_t into = 0; // bytes of that span already read
    while (next < count) {
        std::size_t n = 0;
        for (std::size_t i = next; i < count && n < kMost; ++i) {
            const std::int32_t skip = i == next ? into : 0;
            iov[n++] = {static_cast<unsigned char*>(spans[i].buffer) + skip,
                        static_cast<std::size_t>(spans[i].count - skip)};
        }
        const ssize_t r = ::readv(file, iov, static_cast<int>(n));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break; // end of file
        done += static_cast<std::int32_t>(r);
        // Moves past what was read: whole spans, then into the one it ended in.
        auto left = static_cast<std::int64_t>(r);
        while (next < count && left >= spans[next].count - into) {
            left -= spans[next].count - into;
            into = 0;
            ++next;
        }
        into += static_cast<std::int32_t>(left);
    }
    return true;
}

bool WriteFile(HANDLE file, const void* buffer, std::int32_t count, std::int32_t& done) {
    done = 0;
    if (!known(file) || count < 0 || (buffer == nullptr && count > 0))
        return false;
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (done < count) {
        const ssize_t r = ::write(file, in + done, static_cast<std::size_t>(count - done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<std::int32_t>(r);
    }
    return true;
}

namespace {

// The target of a seek, or -1 for a bad handle or origin.
std::int64_t seekTarget(HANDLE file, std::int64_t distance, std::int32_t method) {
    if (!known(file))
        return -1;
    std::int64_t base = 0;
    switch (method) {
    case FILE_BEGIN:
        break;
    case FILE_CURRENT: {
        const off_t cur = ::lseek(file, 0, SEEK_CUR);
        if (cur < 0)
            return -1;
        base = cur;
        break;
    }
    case FILE_END: {
        struct stat st {};
        if (::fstat(file, &st) != 0)
            return -1;
        base = st.st_size;
        break;
    }
    default:
        return -1;
    }
    if (distance > INT64_MAX - base)
        return -1;
    return base + distance;
}

} // namespace

std::int32_t SetFilePointer(HANDLE file, std::int32_t distance, std::int32_t method) {
    if (method == FILE_CURRENT && distance == 0 && known(file)) {
        // A position query: nothing to move.
        const off_t cur = ::lseek(file, 0, SEEK_CUR);
        return cur < 0 || cur > INT32_MAX ? INVALID_SET_FILE_POINTER
                                          : static_cast<std::int32_t>(cur);
    }
    const std::int64_t target = seekTarget(file, distance, method);
    if (target < 0 || target > INT32_MAX)
        return INVALID_SET_FILE_POINTER;
    if (::lseek(file, static_cast<off_t>(target), SEEK_SET) < 0)
        return INVALID_SET_FILE_POINTER;
    return static_cast<std::int32_t>(target);
}

bool SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                      std::int32_t method) {
    const std::int64_t target = seekTarget(file, distance, method);
    if (target < 0 || ::lseek(file, static_cast<off_t>(target), SEEK_SET) < 0)
        return false;
    if (newPosition != nullptr)
        *newPosition = target;
    return true;
}

bool CloseHandle(HANDLE file) {
    if (file < 0 || !handles().remove(file))
        return false;
    // On Linux the descriptor is released even when close reports an error; never retry.
    return ::close(file) == 0;
}

} // namespace sonkara::platform
