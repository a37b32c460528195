/*
 * Turns the program's arguments into an Options value or an error text, and builds the usage
 * texts. A single static table describes the commands and their options, and both the parser and
 * the usage texts read it. Parsing has two stages: one pass converts and range-checks each option
 * and collects the file names, then the checks that need the whole line run, unless help was asked
 * for. A failed parse returns nothing and sets the error; a successful one leaves the error
 * untouched.
 */
#include "Tools/sonkara/CommandLine.h"

#include <cmath>
#include <limits>

namespace sonkara::tools {

namespace {

// The meaning of an option apart from its spelling: --quiet and -q are two rows with one value, so
// a single case in parse serves both.
enum class Opt {
    Output,
    From,
    Length,
    To,
    Device,
    Width,
    Height,
    Style,
    Quiet,
    Verbose,
    Strict,
    Overwrite,
    Help
};

struct OptionSpec {
    const char* name;
    Opt opt;
    // When true, the value follows an equals sign or is the next argument; when false, an equals
    // sign is an error.
    bool takesValue;
};

struct CommandSpec {
    const char* name;
    const char* synopsis;
    const char* help;
    // The options this command accepts. One that belongs to another command is reported as
    // unknown, so --from after render fails.
    QList<OptionSpec> options;
    // True asks for exactly one file argument, false for none.
    bool needsFile;
};

const OptionSpec kHelp{"--help", Opt::Help, false};

// Built on the first call and kept until the program ends, so pointers to its rows stay valid. The
// order of the rows is the order in which usage() lists the commands.
const QList<CommandSpec>& commands() {
    static const QList<CommandSpec> table{
        {"info",
         "info FILE.wav",
         "Reads FILE.wav as the control's graph does and prints its FileInfo event:\n"
         "  event FileInfo RATE BITS CHANNELS SECONDS FRAMES\n"
         "and the result of OpenGraph (= 0).\n",
         {kHelp},
         true},
        {"render",
         "render FILE.wav -o OUT.png|- [--width TWIPS] [--height TWIPS] [--style classic|peaks]",
         "Draws FILE.wav as the control shows it and saves the control as a PNG, 15 twips\n"
         "to a pixel.\n"
         "  -o OUT.png      the picture to write (never FILE.wav itself); - is standard\n"
         "                  output\n"
         "  --width TWIPS   the width of the control\n"
         "  --height TWIPS  the height of the control (classic keeps its fixed 2605)\n"
         "  --style S       peaks (default): every frame's peak in each pixel column, full\n"
         "                  scale at the lanes' edges; classic: the fixed point samples\n",
         {{"-o", Opt::Output, true},
          {"--width", Opt::Width, true},
          {"--height", Opt::Height, true},
          {"--style", Opt::Style, true},
          kHelp},
         true},
        {"cut",
         "cut IN.wav [--from TIME] [--length TIME] -o OUT.wav|- [--overwrite] [--quiet]",
         "Saves a stretch of IN.wav as OUT.wav in the format of IN.wav, through the\n"
         "control's save.\n"
         "  IN.wav          the file to read; - reads standard input\n"
         "  --from TIME     where the stretch starts (default 0)\n"
         "  --length TIME   how long it is (default: to the end)\n"
         "  -o OUT.wav      the file to write; an earlier OUT.wav is replaced only by a\n"
         "                  complete save. A link is written at its target, a pipe or a\n"
         "                  device straight through; - is standard output\n"
         "  --overwrite     lets OUT.wav be IN.wav itself (else that is refused)\n"
         "  --quiet         no progress bar (it is drawn only when standard error is a\n"
         "                  terminal)\n"
         "TIME is milliseconds (1500), seconds (1.5s), 250ms, m:ss.fff or h:mm:ss.fff.\n"
         "Ctrl-C cancels the save and leaves an earlier OUT.wav as it was.\n",
         {{"-o", Opt::Output, true},
          {"--from", Opt::From, true},
          {"--length", Opt::Length, true},
          {"--overwrite", Opt::Overwrite, false},
          {"--quiet", Opt::Quiet, false},
          {"-q", Opt::Quiet, false},
          kHelp},
         true},
        {"play",
         "play IN.wav [--from TIME] [--to TIME] [--device N] [--quiet] [--verbose]",
         "Plays a stretch of IN.wav through the control.\n"
         "  IN.wav          the file to play; - reads standard input\n"
         "  --from TIME     where to start (default 0)\n"
         "  --to TIME       where to stop (default: the end)\n"
         "  --device N      the output device: -1 the default output (the default), or\n"
         "                  an index that 'sonkara devices' lists\n"
         "  --quiet         no position line (it is drawn only when standard error is a\n"
         "                  terminal)\n"
         "  --verbose       ALSA's own messages on standard error too\n"
         "TIME is milliseconds (1500), seconds (1.5s), 250ms, m:ss.fff or h:mm:ss.fff.\n"
         "Ctrl-C stops playback. The status is 0 when playback ended (DonePlay) and no\n"
         "step of it failed (Err).\n",
         {{"--from", Opt::From, true},
          {"--to", Opt::To, true},
          {"--device", Opt::Device, true},
          {"--quiet", Opt::Quiet, false},
          {"-q", Opt::Quiet, false},
          {"--verbose", Opt::Verbose, false},
          kHelp},
         true},
        {"devices",
         "devices [--verbose]",
         "Lists the output devices, one a line, in tab-separated columns: the index that\n"
         "play --device takes (0 is the default output, which -1 also plays on), the ALSA\n"
         "name, the description, and \"ok\" when the device opens, else why it does not.\n"
         "  --verbose       ALSA's own messages on standard error too\n",
         {{"--verbose", Opt::Verbose, false}, kHelp},
         false},
        {"script",
         "script [--strict] FILE|-",
         "Runs a script, from FILE or from standard input (-): one member call or host\n"
         "action a line, printing each event and each non-empty result in order.\n"
         "  NAME ARG ...            a call: strings in double quotes (\\\" \\\\ \\n \\t \\xNN),\n"
         "                          numbers decimal or 0x hexadecimal, True, False\n"
         "  NAME = VALUE            a property put\n"
         "  !wait MS                runs the event loop for MS milliseconds\n"
         "  !grab OUT.png           saves the control as a PNG\n"
         "  !mouse ELEMENT down|move|up BUTTON X Y\n"
         "                          mouse input to a child element, in its twips\n"
         "  !size WIDTH HEIGHT      resizes the control (twips)\n"
         "  # ...                   a comment\n"
         "  --strict                an Error or Err event also counts as a failure\n"
         "The status is 1 when a call failed or a line could not be read.\n",
         {{"--strict", Opt::Strict, false}, kHelp},
         true},
    };
    return table;
}

// Matches the whole name, case included; null when there is no such command.
const CommandSpec* findCommand(const QString& name) {
    for (const auto& c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// A whole number of milliseconds or a device index: decimal digits only, in range.
std::optional<std::int32_t> wholeNumber(const QByteArray& text, std::int32_t min) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    // The conversion alone would accept a leading plus sign, hence the extra test. With min -1,
    // "-1" passes and "-2" does not; 2147483648 is one past the upper limit and is refused.
    if (!ok || text.startsWith('+') || text.contains(' ') || v < min ||
        v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Digits only, at least one, at most `max` of them; their value.
std::optional<std::int64_t> digits(const QByteArray& t, qsizetype max = 12) {
    // The length limit also prevents overflow: twelve digits stay below 10^12, far inside 64 bits.
    // Leading zeros count towards it.
    if (t.isEmpty() || t.size() > max)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "SS" or "SS.f", "SS.ff", "SS.fff": milliseconds.
std::optional<std::int64_t> secondsWithFraction(const QByteArray& t, qsizetype maxWhole) {
    const qsizetype dot = t.indexOf('.');
    // Both sides of the dot need a digit, so ".5" and "5." are refused.
    const auto whole = digits(dot < 0 ? t : t.left(dot), maxWhole);
    if (!whole)
        return std::nullopt;
    std::int64_t ms = *whole * 1000;
    if (dot >= 0) {
        const QByteArray f = t.mid(dot + 1);
        const auto frac = digits(f, 3);
        if (!frac)
            return std::nullopt;
        // Scales the fraction by its number of digits: "1.5" gives 1000 + 5 * 100 = 1500, "1.05"
        // gives 1000 + 5 * 10 = 1050 and "1.005" gives 1000 + 5 = 1005.
        ms += *frac * (f.size() == 1 ? 100 : f.size() == 2 ? 10 : 1);
    }
    return ms;
}

} // namespace

// Gives milliseconds, or nothing for text in none of the accepted forms. The result can exceed 32
// bits; parse checks the range before it narrows the value.
std::optional<std::int64_t> CommandLine::parseTime(const QByteArray& text) {
    // Tested before the plain "s", which "250ms" also ends in; the seconds branch would be left
    // with "250m" and refuse it.
    if (text.endsWith("ms"))
        return digits(text.chopped(2));
    if (text.endsWith('s'))
        return secondsWithFraction(text.chopped(1), 9);
    const QList<QByteArray> parts = text.split(':');
    // No colon and no unit means whole milliseconds: "1500" is accepted, "1.5" is not, because a
    // dot is no digit.
    if (parts.size() == 1)
        return digits(text);
    if (parts.size() > 3)
        return std::nullopt;
    // m:ss.fff or h:mm:ss.fff: the fields after the first are below 60.
    const auto sec = secondsWithFraction(parts.last(), 2);
    // Two digits allow up to 99 seconds, so the bound is needed: "1:75" gives 75000 and is
    // refused.
    if (!sec || *sec >= 60000)
        return std::nullopt;
    // The leading field may pass 59: "90:00" is 90 * 60000 = 5400000 ms.
    const auto first = digits(parts[0], 7);
    if (!first)
        return std::nullopt;
    // "2:03.5" gives 2 * 60000 + 3500 = 123500.
    if (parts.size() == 2)
        return *first * 60000 + *sec;
    const auto minutes = digits(parts[1], 2);
    if (!minutes || *minutes >= 60)
        return std::nullopt;
    // "1:02:03.5" gives 3600000 + 2 * 60000 + 3500 = 3723500.
    return *first * 3600000 + *minutes * 60000 + *sec;
}

// Ends the error text for a bad time in parse, so it has to change together with the forms
// parseTime accepts.
const char CommandLine::kTimeForms[] =
    "milliseconds (1500), seconds (1.5s), 250ms, m:ss.fff or h:mm:ss.fff";

std::optional<Options> CommandLine::parse(const QList<QByteArray>& args, QString& error) {
    Options o;
    if (args.isEmpty()) {
        error = "no command given";
        return std::nullopt;
    }
    const QString first = QString::fromUtf8(args[0]);
    // Recognised only when it stands alone; with more arguments it falls through and is reported
    // as an unknown command.
    if (first == "--version" && args.size() == 1) {
        o.version = true;
        return o;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        o.help = true;
        // "help cut" asks about one command, while "help" alone leaves the command empty.
        // Arguments after the second are not looked at.
        if (args.size() > 1)
            o.command = QString::fromUtf8(args[1]);
        if (!o.command.isEmpty() && !findCommand(o.command)) {
            error = "unknown command " + o.command;
            return std::nullopt;
        }
        return o;
    }
    const CommandSpec* spec = findCommand(first);
    if (!spec) {
        error = "unknown command " + first;
        return std::nullopt;
    }
    // Set before the options are read, so "cut --help" returns both the help flag and the command
    // it is about.
    o.command = first;

    QList<QByteArray> files;
    bool optionsEnd = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        // A lone "-" counts as a file name, and after "--" so does everything else, which lets a
        // file be called "-x.wav".
        if (optionsEnd || !a.startsWith('-') || a == "-") {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        // --name=value or --name value
        const qsizetype eq = a.startsWith("--") ? a.indexOf('=') : -1;
        // "--from=1.5s" has its first equals sign at 6, giving the name "--from" and the value
        // "1.5s". Short options are not split, so "-o=a.wav" is looked up whole and is unknown.
        const QByteArray name = eq < 0 ? a : a.left(eq);
        const OptionSpec* opt = nullptr;
        for (const auto& s : spec->options)
            if (name == s.name)
                opt = &s;
        if (!opt) {
            error = "unknown option " + QString::fromUtf8(name) + " for " + o.command;
            return std::nullopt;
        }
        QByteArray value;
        if (opt->takesValue) {
            if (eq >= 0) {
                value = a.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, which is what lets "--device
                // -1" and "-o -" work. Advancing i keeps the loop from reading it again as an
                // option or a file.
                value = args[++i];
            } else {
                error = QString::fromUtf8(name) + " needs a value";
                return std::nullopt;
            }
        } else if (eq >= 0) {
            error = QString::fromUtf8(name) + " takes no value";
            return std::nullopt;
        }
        const QString n = QString::fromUtf8(name);
        switch (opt->opt) {
        case Opt::Help:
            o.help = true;
            break;
        case Opt::Quiet:
            o.quiet = true;
            break;
        case Opt::Verbose:
            o.verbose = true;
            break;
        case Opt::Strict:
            o.strict = true;
            break;
        case Opt::Overwrite:
            o.overwrite = true;
            break;
        case Opt::Output:
            o.output = value;
            // Refused here because the check after the loop takes an empty output to mean that -o
            // was not given.
            if (value.isEmpty()) {
                error = "-o needs a file name";
                return std::nullopt;
            }
            break;
        case Opt::From:
        case Opt::To:
        case Opt::Length: {
            const auto ms = parseTime(value);
            if (!ms) {
                error =
                    n + ": \"" + QString::fromUtf8(value) + "\" is not a time; use " + kTimeForms;
                return std::nullopt;
            }
            // A length of 0 would name an empty stretch and is refused; 0 is accepted here as a
            // start or an end.
            const std::int64_t min = opt->opt == Opt::Length ? 1 : 0;
            if (*ms < min || *ms > std::numeric_limits<std::int32_t>::max()) {
                error = n + (min == 1 ? " must be longer than 0" : " is too far") +
                        QString(" (%1 ms)").arg(*ms);
                return std::nullopt;
            }
            // The three time options share this code and differ only in the field they fill. The
            // range check above makes the narrowing below lossless. When an option is repeated,
            // the last one counts.
            auto& field = opt->opt == Opt::From ? o.from : opt->opt == Opt::To ? o.to : o.length;
            field = static_cast<std::int32_t>(*ms);
            break;
        }
        case Opt::Device:
            // Checks only the form and range of the number, not whether such a device exists.
            o.device = wholeNumber(value, -1);
            if (!o.device) {
                error = "--device takes -1 (the default output) or a device index";
                return std::nullopt;
            }
            break;
        case Opt::Width:
        case Opt::Height: {
            bool ok = false;
            // A reference, so the conversion writes straight into the options. A refused value
            // lands there too, but parse then returns nothing and it is dropped.
            double& twips = opt->opt == Opt::Width ? o.widthTwips : o.heightTwips;
            twips = value.toDouble(&ok);
            if (!ok || !std::isfinite(twips) || twips <= 0 || twips > 1e6) {
                error = n + " takes a positive number of twips";
                return std::nullopt;
            }
            break;
        }
        case Opt::Style:
            // Compared exactly, so "Classic" is refused.
            if (value == "classic") {
                o.drawStyle = 0;
            } else if (value == "peaks") {
                o.drawStyle = 1;
            } else {
                error = "--style takes classic or peaks";
                return std::nullopt;
            }
            break;
        }
    }
    // Help skips the checks below, so "cut --help" needs neither a file nor -o. A bad option
    // anywhere on the line has already failed by now.
    if (o.help)
        return o;

    if (spec->needsFile) {
        // Counted after the loop because files and options may come in any order.
        if (files.size() != 1) {
            error = files.isEmpty()
                        ? o.command + " needs a file"
                        : o.command + " takes one file, not " + QString::number(files.size());
            return std::nullopt;
        }
        o.file = files[0];
    } else if (!files.isEmpty()) {
        error = o.command + " takes no file";
        return std::nullopt;
    }
    // These are the two commands whose table rows have -o, and neither can run without it.
    if ((o.command == "render" || o.command == "cut") && o.output.isEmpty()) {
        error = o.command + (o.command == "render" ? " needs -o OUT.png" : " needs -o OUT.wav");
        return std::nullopt;
    }
    // A missing --from counts as 0, so "--to 0" alone is refused, as is "--from 2s --to 2s" with
    // 2000 <= 2000. The test waits until here because --to may be given before --from.
    if (o.command == "play" && o.to && *o.to <= o.from.value_or(0)) {
        error = "--to must come after --from";
        return std::nullopt;
    }
    return o;
}

// The short form of the usage text; an empty or unknown command gets the general version.
QString CommandLine::shortUsage(const QString& command) {
    if (const CommandSpec* c = findCommand(command))
        return QString("usage: sonkara %1\nTry 'sonkara %2 --help'.\n").arg(c->synopsis, c->name);
    return "usage: sonkara COMMAND ...\nTry 'sonkara --help'.\n";
}

QString CommandLine::usage(const QString& command) {
    const CommandSpec* c = findCommand(command);
    // An unknown name falls back to the list of all commands.
    if (!c)
        return usage();
    return QString("usage: sonkara %1\n\n%2").arg(c->synopsis, c->help);
}

QString CommandLine::usage() {
    QString s = "usage: sonkara COMMAND [ARGUMENTS]\n\n"
                "A command-line host of the Sonkara waveform editor control.\n\n";
    // Taken from the table, so a new row shows up here without further change.
    for (const auto& c : commands())
        s += QString("  sonkara %1\n").arg(c.synopsis);
    // Added by hand, since --version is handled in parse and has no row in the table.
    s += "  sonkara --version\n";
    s += "\n"
         "Exit status: 0 when the command did what it was asked, 1 when it failed (with one\n"
         "line on standard error that names the file and the reason), 2 for bad arguments.\n"
         "A cut or play stopped by Ctrl-C ends by that signal (status 130 in a shell).\n\n"
         "'sonkara COMMAND --help' tells more about one command.\n";
    return s;
}

} // namespace sonkara::tools
