#pragma once

#include "Platform/file/AtomicFile.h"

#include <QByteArray>
#include <QString>

namespace sonkara::tools {

// A file the tool writes or lets the control write, made under a temporary name beside
// its target and moved over the target only once it is complete: whatever fails or is
// interrupted, an earlier file of that name stays as it was. Failures come with the
// system's reason ("No such file or directory").
class OutputFile final {
public:
    // Makes the temporary file; false (with the reason) when the target cannot be
    // written: a missing or read-only folder, or a target that is not a writable file.
    bool open(const QByteArray& target, QString& error);
    // Where the contents go until commit().
    QByteArray temporaryPath() const;
    // Writes everything at once.
    bool write(const QByteArray& data, QString& error);
    // Moves the temporary file over the target. `mustHaveData`: an empty file means that
    // whoever should have written it did not, and it is refused.
    bool commit(QString& error, bool mustHaveData = false);

    // Writes a whole file this way in one call.
    static bool writeAll(const QByteArray& target, const QByteArray& data, QString& error);

private:
    platform::AtomicFile file_;
};

} // namespace sonkara::tools
