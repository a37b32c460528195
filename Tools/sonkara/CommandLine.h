#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sonkara::tools {

// What the user asked for, read from the command line. File names are kept as the bytes
// given, so that a name that is not UTF-8 reaches the file system unchanged.
struct Options {
    QString command; // empty with --help alone
    bool help = false;
    QByteArray file;   // the one FILE argument (a script, "-" or a WAV file)
    QByteArray output; // -o
    std::optional<std::int32_t> from, length, to, device;
    double widthTwips = 0;
    double heightTwips = 0;     // render: 0 keeps the control's own
    std::int32_t drawStyle = 1; // render: 0 classic, 1 peaks
    bool quiet = false;
    bool strict = false;
    bool overwrite = false; // cut: OUT may be IN itself
};

class CommandLine final {
public:
    // The options, or nothing with `error` set (bad arguments: the caller prints the
    // error and the command's usage and exits with status 2).
    static std::optional<Options> parse(const QList<QByteArray>& args, QString& error);

    // The usage of every command, or of one (with what its options mean).
    static QString usage();
    static QString usage(const QString& command);
    // One line to repeat after an error in the arguments.
    static QString shortUsage(const QString& command);
};

} // namespace sonkara::tools
