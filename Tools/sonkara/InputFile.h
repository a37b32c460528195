#pragma once

#include <QByteArray>
#include <QString>

namespace sonkara::tools {

// Where an IN argument is read from, and what messages call it. "-" is standard input,
// copied first to an unnamed temporary file (the control reads at random), which the
// control then opens through /proc/self/fd.
class InputFile final {
public:
    // Copies standard input for "-"; false with `error` set when that fails.
    bool open(const QByteArray& arg, QString& error);

    const QByteArray& path() const { return path_; }

    // The name messages give a path: "-" for the copy of standard input.
    static QByteArray shownName(const QByteArray& path);

    // Why the control could not read `path`, as far as the system and the file's first
    // bytes tell: the system's reason ("Permission denied", "Is a directory", "Not a
    // regular file"), or "not a RIFF/WAVE file" with the format when it can be told
    // (FLAC, Ogg, MP3). Empty for a readable RIFF/WAVE file.
    static QString cause(const QByteArray& path);

private:
    QByteArray path_;
};

} // namespace sonkara::tools
