/*
 * Writes a file through platform::AtomicFile and turns its failures into text. open(), write() and
 * commit() are called in that order, and each returns false with a reason in error; abandon(),
 * which the destructor also runs, drops what was not committed. Where another writer makes the
 * content, handOverPath() takes the place of write().
 */
#include "Tools/sonkara/OutputFile.h"

#include "Platform/base/RuntimeError.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonkara::tools {

namespace {

QByteArray pathOf(const QByteArray& target) {
    return target == "-" ? QByteArray("/dev/stdout") : target;
}

// Both calls follow a link to what it names, so a link and its target give the same device and
// inode.
bool statOf(const QByteArray& path, struct stat& st) {
    return path == "-" ? ::fstat(STDOUT_FILENO, &st) == 0 : ::stat(path.constData(), &st) == 0;
}

} // namespace

OutputFile::~OutputFile() {
    abandon();
}

QString OutputFile::reason(int error) {
    const RuntimeError::Kind kind = kindOfFileError(error);
    return QString("%1 (error %2): %3")
        .arg(describe(kind))
        .arg(static_cast<int>(kind))
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

QString OutputFile::reason(qlonglong number, const QString& text) const {
    // Only a full disk has one reason the number tells; the others have several.
    if (number == RuntimeError::DiskFull)
        return reason(ENOSPC);
    if (number == RuntimeError::PathFileAccess && file_.streams()) {
        // The zero timeout makes this a look at the pipe's present state, not a wait.
        pollfd p{file_.descriptor(), POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0)
            return reason(EPIPE); // a pipe with no reader left
    }
    return text + QString(" (error %1)").arg(number);
}

bool OutputFile::open(const QByteArray& target, QString& error, bool dashIsStdout) {
    if (!file_.open((dashIsStdout ? pathOf(target) : target).toStdString())) {
        error = reason(file_.error());
        return false;
    }
    return true;
}

QByteArray OutputFile::handOverPath() const {
    // The path means this file only inside this process and while the descriptor is open, so the
    // other writer must be done before commit().
    return "/proc/self/fd/" + QByteArray::number(file_.descriptor());
}

bool OutputFile::write(const QByteArray& data, QString& error) {
    // The flush is part of the test, so that an error that surfaces only when buffered bytes go
    // out is reported here.
    if (!file_.write(data.constData(), static_cast<std::size_t>(data.size())) || !file_.flush()) {
        error = reason(file_.error());
        return false;
    }
    return true;
}

bool OutputFile::commit(QString& error, bool mustHaveData) {
    if (!file_.isOpen()) {
        error = "nothing was written";
        return false;
    }
    struct stat st {};
    // A stream has no size that tells whether data went through, so only a real file is checked; a
    // failed fstat() counts as empty.
    if (mustHaveData && !file_.streams() &&
        (::fstat(file_.descriptor(), &st) != 0 || st.st_size == 0)) {
        abandon();
        error = "nothing was written";
        return false;
    }
    if (!file_.commit()) {
        error = reason(file_.error());
        return false;
    }
    return true;
}

void OutputFile::abandon() noexcept {
    file_.abandon();
}

bool OutputFile::writeAll(const QByteArray& target, const QByteArray& data, QString& error,
                          bool dashIsStdout) {
    OutputFile f;
    // The first step that fails ends the chain with its reason, and the destructor of f then drops
    // the file.
    return f.open(target, error, dashIsStdout) && f.write(data, error) && f.commit(error);
}

bool OutputFile::sameFile(const QByteArray& a, const QByteArray& b) {
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within one device, so both must match; a name that cannot be
    // looked up equals nothing.
    return statOf(a, sa) && statOf(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace sonkara::tools
