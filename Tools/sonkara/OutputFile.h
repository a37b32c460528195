#pragma once

#include <QByteArray>
#include <QString>

namespace sonkara::tools {

// A file the tool writes or lets the control write, made under a temporary name beside
// its target and moved over the target only once it is complete: whatever fails or is
// interrupted, an earlier file of that name stays as it was. Failures come with the
// system's reason ("No such file or directory").
class OutputFile final {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file (hidden, in the target's folder, a short name that always
    // fits); false (with the reason) when the target cannot be written: a missing or
    // read-only folder, or a target that is not a writable file.
    bool open(const QByteArray& target, QString& error);
    // Where the contents go until commit(): a path another writer may replace.
    QByteArray temporaryPath() const { return temporary_; }
    // Writes everything at once.
    bool write(const QByteArray& data, QString& error);
    // Moves the temporary file over the target. `mustHaveData`: an empty file means that
    // whoever should have written it did not, and it is refused.
    bool commit(QString& error, bool mustHaveData = false);
    // Removes the temporary file; the target stays as it was.
    void abandon() noexcept;

    // Writes a whole file this way in one call.
    static bool writeAll(const QByteArray& target, const QByteArray& data, QString& error);

private:
    QByteArray target_;
    QByteArray temporary_;
};

} // namespace sonkara::tools
