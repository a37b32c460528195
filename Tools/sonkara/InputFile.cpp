/*
 * Turns an IN argument into a path that can be opened, and explains a path that could not be read.
 * For "-", open() copies standard input to a temporary file and notes its descriptor path both in
 * the object and in one process-wide variable. The static shownName() compares against that
 * variable to give "-" back. cause() shares none of this state: it opens the path afresh and
 * judges by its type and first twelve bytes.
 */
#include "Tools/sonkara/InputFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonkara::tools {

namespace {

QByteArray& spooledPath() {
    static QByteArray path;
    return path;
}

// An unnamed file in the temporary folder, gone when the process ends however it ends;
// where the file system has no O_TMPFILE, a named one removed at once.
int unnamedFile(QString& error) {
    const QByteArray dir = QFile::encodeName(QDir::tempPath());
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EISDIR comes from kernels that do not know O_TMPFILE and see a directory opened for writing.
    // Other errors, such as EACCES, go straight to the message.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray name = dir + "/sonkara-stdin-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0)
        error = "cannot make a temporary file in " + QDir::tempPath() + ": " +
                QString::fromLocal8Bit(std::strerror(errno));
    return fd;
}

// Leaves the offset of `to` at its end. Opening the /proc/self/fd path of a regular file starts a
// new offset at 0, so no rewind is needed.
bool copyAll(int from, int to, QString& error) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = "cannot read standard input: " + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // A write may take fewer bytes than asked: if 4096 of 65536 go out, the next one starts at
        // buffer + 4096.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                error = "cannot copy standard input to a temporary file: " +
                        QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            done += w;
        }
    }
}

} // namespace

bool InputFile::open(const QByteArray& arg, QString& error) {
    if (arg != "-") {
        path_ = arg;
        return true;
    }
    const int fd = unnamedFile(error);
    if (fd < 0)
        return false;
    if (!copyAll(STDIN_FILENO, fd, error)) {
        ::close(fd);
        return false;
    }
    // Kept open for the life of the process: the path names this descriptor.
    path_ = "/proc/self/fd/" + QByteArray::number(fd);
    spooledPath() = path_;
    return true;
}

// Before any copy the stored path is empty, so without the first test an empty path would be shown
// as "-".
QByteArray InputFile::shownName(const QByteArray& path) {
    return !path.isEmpty() && path == spooledPath() ? QByteArray("-") : path;
}

QString InputFile::cause(const QByteArray& path) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    unsigned char head[12] = {};
    ssize_t n = -1;
    const bool statted = ::fstat(fd, &st) == 0;
    if (statted && S_ISREG(st.st_mode))
        n = ::pread(fd, head, sizeof head, 0);
    // Saved before close() can change errno.
    const int readErrno = errno;
    ::close(fd);
    if (!statted)
        return QString::fromLocal8Bit(std::strerror(readErrno));
    if (S_ISDIR(st.st_mode))
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode))
        return "Not a regular file";
    if (n < 0)
        return QString::fromLocal8Bit(std::strerror(readErrno));
    const auto starts = [&](const char* magic) {
        const size_t len = std::strlen(magic);
        return static_cast<size_t>(n) >= len && std::memcmp(head, magic, len) == 0;
    };
    // Bytes 4 to 7 hold the size and are not checked; n must be 12 for "WAVE" to have been read.
    if ((starts("RIFF") || starts("RF64")) && n == 12 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return {};
    // The MP3 test wants eleven set bits and a non-zero layer: FF FB passes, FF F1 does not.
    QString kind;
    if (n == 0)
        kind = "it is empty";
    else if (starts("fLaC"))
        kind = "it looks like FLAC";
    else if (starts("OggS"))
        kind = "it looks like Ogg";
    else if (starts("ID3"))
        kind = "it looks like MP3 (an ID3 tag)";
    else if (n >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0)
        kind = "it looks like MP3";
    return kind.isEmpty() ? QString("not a RIFF/WAVE file")
                          : QString("not a RIFF/WAVE file (%1)").arg(kind);
}

} // namespace sonkara::tools
