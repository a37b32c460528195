#include "Tools/sonkara/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sonkara::tools {

namespace {
QString reason(int error, const char* otherwise) {
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString(otherwise);
}
} // namespace

bool OutputFile::open(const QByteArray& target, QString& error) {
    const std::string path = target.toStdString();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = reason(EISDIR, "");
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "not a regular file";
            return false;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            error = reason(errno, "not writable");
            return false;
        }
    }
    errno = 0;
    if (!file_.open(path)) {
        error = reason(errno, "cannot make a file there");
        return false;
    }
    return true;
}

QByteArray OutputFile::temporaryPath() const {
    return QByteArray::fromStdString(file_.temporaryPath());
}

bool OutputFile::write(const QByteArray& data, QString& error) {
    errno = 0;
    if (!file_.write(data.constData(), static_cast<std::size_t>(data.size()))) {
        error = reason(errno, "write failed");
        return false;
    }
    return true;
}

bool OutputFile::commit(QString& error, bool mustHaveData) {
    struct stat st {};
    if (mustHaveData && (::stat(file_.temporaryPath().c_str(), &st) != 0 || st.st_size == 0)) {
        file_.abandon();
        error = "nothing was written";
        return false;
    }
    errno = 0;
    if (!file_.commit()) {
        error = reason(errno, "cannot move the file into place");
        return false;
    }
    return true;
}

bool OutputFile::writeAll(const QByteArray& target, const QByteArray& data, QString& error) {
    OutputFile f;
    return f.open(target, error) && f.write(data, error) && f.commit(error);
}

} // namespace sonkara::tools
