#pragma once

#include "Platform/file/AtomicFile.h"

#include <QByteArray>
#include <QString>

namespace sonkara::tools {

// A file the tool writes or lets the control write, made as the control's own saves are:
// an unnamed file in the target's folder that takes the target's place only once it is
// complete, so that whatever fails, is interrupted or killed, an earlier file of that name
// stays as it was and nothing else is left. A link is written at its target where the
// kernel's rule for shared folders lets it be followed; a pipe, a device and, where the
// caller says so, "-" (standard output) are written straight through. Failures come with the
// run-time failure that names them and the system's reason ("Path not found (error 76): No such
// file or directory").
class OutputFile final {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False (with the reason) when the target cannot be written: a missing or read-only
    // folder, a folder, a link that may not be followed, a file that may not be written.
    // `dashIsStdout`: "-" means standard output, as on a command line (else it is a name).
    bool open(const QByteArray& target, QString& error, bool dashIsStdout = false);
    // A path under which another writer (the control) writes this very file, through the
    // descriptor open here.
    QByteArray handOverPath() const;
    // Written straight through: what is written cannot be taken back.
    bool streams() const { return file_.streams(); }
    // Writes everything at once.
    bool write(const QByteArray& data, QString& error);
    // Puts the file in the target's place. `mustHaveData`: an empty file means that
    // whoever should have written it did not, and it is refused.
    bool commit(QString& error, bool mustHaveData = false);
    // Drops the file; the target stays as it was.
    void abandon() noexcept;

    // Writes a whole file this way in one call.
    static bool writeAll(const QByteArray& target, const QByteArray& data, QString& error,
                         bool dashIsStdout = false);

    // The run-time failure that names a file error, with the system's reason.
    static QString reason(int error);
    // The run-time failure numbered `number`, raised by whoever wrote this file, with the
    // system's reason where it can be told: a full disk, a pipe whose reader has gone
    // ("Path/File access error (error 75): Broken pipe"). Else `text` and the number.
    QString reason(qlonglong number, const QString& text) const;

    // Both name one existing file (the same device and inode), whatever the path or link;
    // "-" is standard output.
    static bool sameFile(const QByteArray& a, const QByteArray& b);

private:
    platform::AtomicFile file_;
};

} // namespace sonkara::tools
