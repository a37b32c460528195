#include "Tools/sonkara/OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonkara::tools {

namespace {

QString reason(int error, const char* otherwise) {
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString(otherwise);
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

bool writeFully(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::write(fd, data, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        data += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace

OutputFile::~OutputFile() {
    abandon();
}

bool OutputFile::open(const QByteArray& target, QString& error) {
    abandon();
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = reason(EISDIR, "");
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "not a regular file";
            return false;
        }
        if (::access(target.constData(), W_OK) != 0) {
            error = reason(errno, "not writable");
            return false;
        }
    }
    // The name does not depend on the target's, so it fits whatever the target's length.
    QByteArray pattern = folderOf(target) + "/.sonkara-XXXXXX";
    errno = 0;
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = reason(errno, "cannot make a file there");
        return false;
    }
    ::close(fd);
    target_ = target;
    temporary_ = pattern;
    return true;
}

bool OutputFile::write(const QByteArray& data, QString& error) {
    errno = 0;
    const int fd = ::open(temporary_.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool ok = fd >= 0 &&
                    writeFully(fd, data.constData(), static_cast<std::size_t>(data.size())) &&
                    ::fsync(fd) == 0;
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        error = reason(saved, "write failed");
    return ok;
}

bool OutputFile::commit(QString& error, bool mustHaveData) {
    struct stat st {};
    if (temporary_.isEmpty() || ::stat(temporary_.constData(), &st) != 0) {
        error = "nothing was written";
        abandon();
        return false;
    }
    if (mustHaveData && st.st_size == 0) {
        abandon();
        error = "nothing was written";
        return false;
    }
    // A file that replaces an earlier one keeps its permission bits.
    struct stat old {};
    if (::stat(target_.constData(), &old) == 0)
        ::chmod(temporary_.constData(), old.st_mode & 07777);
    else
        ::chmod(
            temporary_.constData(), 0666 & ~[] {
                const mode_t m = ::umask(0);
                ::umask(m);
                return m;
            }());
    errno = 0;
    if (::rename(temporary_.constData(), target_.constData()) != 0) {
        error = reason(errno, "cannot move the file into place");
        abandon();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::abandon() noexcept {
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
}

bool OutputFile::writeAll(const QByteArray& target, const QByteArray& data, QString& error) {
    OutputFile f;
    return f.open(target, error) && f.write(data, error) && f.commit(error);
}

} // namespace sonkara::tools
