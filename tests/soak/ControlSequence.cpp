#include "tests/soak/ControlSequence.h"

#include "Control/core/TypeLibrary.h"
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/null/NullWaveBackend.h"
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"
#include "Platform/window/Window.h"
#include "tests/support/Mouse.h"
#include "tests/support/WavBuilder.h"
#if SONKARA_SNDFILE
#include "Control/sound/sndfile/DecSndfile.h"
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace sonkara::soak {

using namespace typelib;

namespace {

enum class Op : std::uint8_t {
    Init,
    DeInit,
    OpenGraph,
    OpenFile,
    StartPlay,
    StopPlay,
    PlayStart,
    PlayStop,
    PlayPause,
    PlayUnPause,
    Save,
    Cancel,
    ZoomIn,
    ZoomRestore,
    Mouse,
    Deliver,
    Pump,
    Tick,
    PositionSet,
    Fail,
    Key,
    Wheel,
    View,  // the style, or the control's size: StylePeaks redraws
    Drain, // not in sequences: the end of every run
};
constexpr int kOps = static_cast<int>(Op::Drain);
constexpr std::array<int, kOps> kArgBytes = {0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 3, 0,
                                             0, 0, 2, 1, 0, 0, 1, 1, 1, 2, 1};
constexpr std::uint8_t kNested = 0x80;

constexpr int kMaxOps = 256; // per run, nested ones included
constexpr int kMaxDepth = 2; // operations inside events inside events
// twips: the renderer steps through 19998 positions for a stereo file whatever the
// width, and a narrower pane makes it read past the end of the file at each of them.
constexpr double kWidth = 20000;
constexpr std::int32_t kSaveBlock = 16384;

const char* opName(Op op) {
    static constexpr std::array<const char*, kOps + 1> names = {
        "Init",          "DeInit",    "OpenGraph", "OpenFile",       "StartPlay",
        "StopPlay",      "PlayStart", "PlayStop",  "PlayPause",      "PlayUnPause",
        "SaveSelection", "Cancel",    "ZoomIn",    "ZoomRestore",    "mouse",
        "deliver",       "pump",      "tick",      "PositionSet",    "fail",
        "key",           "wheel",     "view",      "the final drain"};
    return names[static_cast<std::size_t>(op)];
}

std::string quoted(const QString& s) {
    return "\"" + s.toStdString() + "\"";
}

std::int32_t roundEven(double x) {
    return static_cast<std::int32_t>(std::nearbyint(x));
}

// A file a sequence names. The sound is a pattern, so that a byte out of place shows.
struct Fixture {
    enum Kind { Wav, Missing, Unsupported, Broken };
    std::string name;
    Kind kind = Wav;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0, bits = 0;
    std::vector<std::uint8_t> data;
    // A lossy file: its sound is what its decoder makes of it (data holds that), and a
    // decoder placed by a seek may differ from it by an LSB, so saves are not compared.
    bool lossy = false;

    std::int32_t blockAlign() const { return channels * bits / 8; }
    std::int32_t frames() const { return static_cast<std::int32_t>(data.size()) / blockAlign(); }
    // The decoder's duration: milliseconds of sound, rounded.
    std::int32_t durationMs() const {
        return roundEven(static_cast<double>(data.size()) * 1000.0 / (rate * blockAlign()));
    }
    bool graphable() const { return kind == Wav || kind == Unsupported; }
};

} // namespace

// The files a sequence names: sound of several formats and lengths (some shorter than
// the playback ring), a missing file, a WAV under a name no decoder takes, and a file
// that is not a WAV; and where saves go.
struct SequenceRunner::Files {
    std::string folder;
    std::vector<Fixture> list;
    // Destinations: two in the folder, one in a folder that does not exist.
    std::array<std::string, 3> outputs;

    explicit Files(const std::string& where) : folder(where) {
        std::filesystem::create_directories(folder);
        auto sound = [&](const char* name, std::uint32_t rate, std::uint16_t ch, std::uint16_t bits,
                         std::int32_t frames) {
            Fixture f{name, Fixture::Wav, rate, ch, bits, {}};
            f.data = test::pattern(static_cast<std::size_t>(frames * f.blockAlign()));
            test::writeFile(file(name), test::pcmWav(ch, rate, bits, f.data));
            list.push_back(f);
        };
        sound("a.wav", 44100, 2, 16, 66150); // 1.5 s
        sound("a-short.wav", 44100, 2, 16, 400);
        sound("b.wav", 8000, 1, 8, 8000); // less than the ring holds
        sound("b-short.wav", 8000, 1, 8, 300);
        sound("c.wav", 22050, 1, 16, 5512);
        // Long enough for a summary on a worker thread, still being built while the
        // sequence goes on.
        sound("long.wav", 8000, 1, 8, 1'300'000);
        list.push_back({"missing.wav", Fixture::Missing, 0, 0, 0, {}});
        Fixture txt = list[1];
        txt.name = "a-short.txt";
        txt.kind = Fixture::Unsupported;
        test::writeFile(file(txt.name), test::pcmWav(2, 44100, 16, txt.data));
        list.push_back(txt);
        list.push_back({"broken.wav", Fixture::Broken, 0, 0, 0, {}});
        test::writeFile(file("broken.wav"), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
        outputs = {file("out-1.wav"), file("out-2.wav"), file("no-folder/out.wav")};
        classic = list.size();
#if SONKARA_SNDFILE
        // The other formats, encoded from the WAV files above by sox and ffmpeg; one that
        // a tool cannot make is left out.
        encoded("d.flac", 0, "sox %IN% %OUT%", false);
        encoded("e.aiff", 2, "sox %IN% %OUT%", false);
        encoded("f.mp3", 4, "ffmpeg -v error -y -i %IN% -c:a libmp3lame %OUT%", true);
        encoded("g.ogg", 0, "ffmpeg -v error -y -i %IN% -c:a libvorbis %OUT%", true);
        encoded("h.opus", 0, "ffmpeg -v error -y -i %IN% -c:a libopus %OUT%", true);
#endif
    }

    // A file that an operation's byte names: the first files as they always were, the
    // other formats for the last eight values.
    std::size_t pick(std::uint8_t a) const {
        if (a >= 248 && list.size() > classic)
            return classic + (a - 248u) % (list.size() - classic);
        return a % classic;
    }

#if SONKARA_SNDFILE
    void encoded(const char* name, std::size_t from, std::string command, bool lossy) {
        const auto put = [&](const std::string& key, const std::string& value) {
            command.replace(command.find(key), key.size(), "'" + value + "'");
        };
        put("%IN%", path(from));
        put("%OUT%", file(name));
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return;
        Fixture f = list[from];
        f.name = name;
        f.lossy = lossy;
        if (lossy) {
            DecSndfile dec;
            if (dec.OpenSource(file(name)) != SOUND_OK)
                return;
            f.rate = static_cast<std::uint32_t>(dec.samplerate());
            f.channels = static_cast<std::uint16_t>(dec.channels());
            f.bits = static_cast<std::uint16_t>(dec.bitspersample());
            f.data.clear();
            std::vector<std::uint8_t> buf(65536);
            for (;;) {
                std::int32_t got = 0;
                const auto r = dec.Read(buf.data(), static_cast<std::int32_t>(buf.size()), got);
                f.data.insert(f.data.end(), buf.begin(), buf.begin() + std::max(got, 0));
                if (r != SOUND_OK)
                    break;
            }
        }
        list.push_back(std::move(f));
    }
#endif
    std::size_t classic = 0; // the files before the other formats

    std::string file(const std::string& name) const {
        return folder + "/" + name;
    }
    std::string path(std::size_t i) const {
        return file(list[i].name);
    }
    const Fixture* find(const std::string& path) const {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (this->path(i) == path)
                return &list[i];
        return nullptr;
    }
};

namespace {

// The sound bytes and format of a WAV file as the save wrote it, or a reason it is not one.
struct SavedWav {
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<std::uint8_t> data;
    std::string problem;
};

SavedWav readSaved(const std::string& path) {
    SavedWav w;
    std::vector<std::uint8_t> b;
    try {
        b = test::readFile(path);
    } catch (const std::exception&) {
        w.problem = "no file";
        return w;
    }
    auto le = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | b[at + static_cast<std::size_t>(i)];
        return v;
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        w.problem = "not a RIFF WAVE file";
        return w;
    }
    bool fmt = false, data = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = le(at + 4, 4);
        if (at + 8 + size > b.size()) {
            w.problem = "a chunk runs past the end of the file";
            return w;
        }
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            w.tag = static_cast<std::uint16_t>(le(at + 8, 2));
            w.channels = static_cast<std::uint16_t>(le(at + 10, 2));
            w.rate = le(at + 12, 4);
            w.bits = static_cast<std::uint16_t>(le(at + 22, 2));
            fmt = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            w.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          b.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
            data = true;
        }
        at += 8 + size + (size & 1);
    }
    if (!fmt || !data)
        w.problem = "no fmt or data chunk";
    return w;
}

// One run: a fresh control, the sequence, then the drain and the teardown.
class Session {
public:
    Session(SequenceRunner::Device device, const SequenceRunner::Files& files,
            std::span<const std::uint8_t> bytes, bool trace)
        : device_(device), files_(files), bytes_(bytes), trace_(trace) {}

    SequenceRunner::Outcome run() {
        if (platform::OpenWaveOutCount() != 0)
            fail("a device was open before the control was made");
        if (device_ == SequenceRunner::Device::Scripted) {
            auto backend = std::make_unique<platform::ScriptedWaveBackend>();
            dev_ = backend.get();
            if (!platform::InstallWaveBackend(std::move(backend)))
                fail("the scripted device could not be installed");
        } else {
            platform::InstallWaveBackend(std::make_unique<platform::NullWaveBackend>());
        }
        control_ = std::make_unique<cAudioEditor>();
        control_->setSizeTwips(kWidth, 2605);
        if (device_ == SequenceRunner::Device::Scripted)
            elementsOf(*control_).tmSlider->setInterval(3600 *
                                                        1000); // ticks come from the sequence
        QObject::connect(control_.get(), &cAudioEditor::EventRaised,
                         [this](int id, const QString& name, const QVariantList& args) {
                             onEvent(id, name, args);
                         });

        // The run goes on after a broken rule: what follows may touch freed memory.
        while (pos_ < bytes_.size() && ops_ < kMaxOps)
            step(0);
        drain();
        return std::move(out_);
    }

private:
    struct Event {
        int id;
        QVariantList args;
    };
    struct Frame {
        Op op;
        std::vector<Event> events;
    };
    // A save in progress, and whether what it writes can be foretold.
    struct SaveRun {
        bool checkable = false;
        bool touched = false; // something else read, moved or closed the source meanwhile
        bool cancelled = false;
        const Fixture* source = nullptr;
        std::int32_t from = 0, length = 0;
        std::string destination;
        int done = 0, aborted = 0;
    };

    using Device = SequenceRunner::Device;

    void fail(const std::string& what) {
        std::string where;
        for (const Frame& f : frames_)
            where += std::string(where.empty() ? " (in " : " > ") + opName(f.op);
        constexpr std::size_t kMost = 20;
        if (out_.violations.size() < kMost)
            out_.violations.push_back(what + (where.empty() ? "" : where + ")"));
        else if (out_.violations.size() == kMost)
            out_.violations.push_back("(and more)");
    }

    void say(const std::string& line) {
        const std::size_t depth = frames_.empty() ? 0 : frames_.size() - 1;
        const std::string text = std::string(2 * depth, ' ') + line + "\n";
        out_.listing += text;
        if (trace_)
            std::fputs(text.c_str(), stderr);
    }

    std::uint8_t arg() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }

    QVariantMap call(std::int32_t dispId, QVariantList args = {}, int kind = DISPATCH_METHOD) {
        return control_->Invoke(dispId, kind, args);
    }
    // A member without arguments, as the listing names it.
    QVariantMap member(Op op, std::int32_t dispId) {
        say(opName(op));
        return call(dispId);
    }
    std::int32_t result(const QVariantMap& reply) {
        return reply.value("error").toInt() != 0 ? reply.value("error").toInt()
                                                 : reply.value("value").toInt();
    }

    bool playing() const { return control_->IsPlaying(); }
    const EditorState& state() const { return stateOf(*control_); }

    // Something read, moved or closed the current source: a save cannot be foretold.
    void touchSource() {
        fresh_ = nullptr;
        for (SaveRun& s : saves_)
            s.touched = true;
    }

    // Device calls the sequence made fail explain the engine's Errs until all is quiet.
    void noteFailedCalls() {
        if (!dev_ || pendingFailures_ == 0)
            return;
        const auto calls = dev_->calls();
        for (std::size_t i = seenCalls_; i < calls.size(); ++i)
            if (calls[i].result != 0) {
                impaired_ = true;
                exempt_ = true;
                --pendingFailures_;
            }
        seenCalls_ = calls.size();
    }

    void checkOpposite() {
        if (control_->IsPlaying() == control_->DonePlayQuery())
            fail("IsPlaying and DonePlay answer the same");
    }

    void step(int depth) {
        const std::uint8_t code = bytes_[pos_++];
        const Op op = static_cast<Op>((code & 0x7f) % kOps);
        ++ops_;
        std::array<std::uint8_t, 3> a{};
        for (int i = 0; i < kArgBytes[static_cast<std::size_t>(op)]; ++i)
            a[static_cast<std::size_t>(i)] = arg();
        frames_.push_back({op, {}});
        exec(op, a);
        frames_.pop_back();
        checkOpposite();
        if (depth == 0 && live_ == 0 && platform::OpenWaveOutCount() == 0) {
            noteFailedCalls();
            impaired_ = exempt_ = false; // all is quiet: nothing of before can reach on
        }
    }

    void exec(Op op, const std::array<std::uint8_t, 3>& a) {
        const bool wasPlaying = playing();
        switch (op) {
        case Op::Init: {
            const bool before = attached_;
            const std::int32_t r = result(member(op, dispid::Init));
            const bool reported = std::any_of(events().begin(), events().end(), [](const Event& e) {
                return e.id == eventid::Error && e.args.value(1).toString().startsWith("FunInit:");
            });
            if (before && (r == 0 || !reported))
                fail("a second Init did not fail with a FunInit: Error");
            if (!before && r != 0)
                fail("Init failed with " + std::to_string(r));
            attached_ = attached_ || r == 0;
            initialised_ = initialised_ || r == 0;
            break;
        }
        case Op::DeInit: {
            const std::int32_t r = result(member(op, dispid::DeInit));
            if (attached_ && r != 0)
                fail("DeInit failed with " + std::to_string(r));
            attached_ = false;
            live_ = 0; // playback ends here, without DonePlay
            exempt_ = false;
            touchSource();
            break;
        }
        case Op::OpenGraph:
            openGraph(files_.pick(a[0]));
            break;
        case Op::OpenFile:
            openFile(files_.pick(a[0]));
            break;
        case Op::StartPlay: {
            say("StartPlay");
            expectPlayText();
            const bool wasOpen = state().DeviceOpen;
            call(dispid::StartPlay);
            touchSource();
            if (!wasOpen && state().DeviceOpen)
                started();
            break;
        }
        case Op::PlayStart: {
            const std::int32_t device = static_cast<std::int32_t>(a[0] % 3) - 1;
            say("PlayStart " + std::to_string(device));
            const bool wasOpen = state().DeviceOpen;
            const std::int32_t r = result(call(dispid::PlayStart, {device}));
            touchSource();
            if (wasOpen && r != -201)
                fail("PlayStart on an open device answered " + std::to_string(r));
            if (r == 0)
                started();
            break;
        }
        case Op::StopPlay:
        case Op::PlayStop:
            member(op, op == Op::StopPlay ? dispid::StopPlay : dispid::PlayStop);
            if (wasPlaying)
                touchSource();
            break;
        case Op::PlayPause:
            member(op, dispid::PlayPause);
            break;
        case Op::PlayUnPause:
            member(op, dispid::PlayUnPause);
            break;
        case Op::Save:
            save(a[0] * 20, a[1] * 20, files_.outputs[a[2] % files_.outputs.size()]);
            break;
        case Op::Cancel:
            member(op, dispid::Cancel);
            if (!saves_.empty())
                saves_.back().cancelled = true;
            break;
        case Op::ZoomIn:
            member(op, dispid::ZoomIn);
            break;
        case Op::ZoomRestore:
            member(op, dispid::ZoomRestore);
            break;
        case Op::Mouse:
            mouse(a[0], a[1]);
            if (wasPlaying)
                touchSource(); // a press stops playback
            break;
        case Op::Deliver:
            deliver(a[0]);
            break;
        case Op::Pump:
            say("!wait 0");
            pump();
            break;
        case Op::Tick:
            say("# the play timer ticks");
            if (elementsOf(*control_).tmSlider->Enabled())
                emit elementsOf(*control_).tmSlider->Tick();
            if (wasPlaying)
                touchSource(); // the tick stops playback at the selection's end
            break;
        case Op::PositionSet: {
            const std::int32_t ms = a[0] * 20 - 100;
            say("PositionSet " + std::to_string(ms));
            call(dispid::PositionSet, {ms});
            touchSource();
            break;
        }
        case Op::Fail:
            failNext(a[0]);
            break;
        case Op::Key:
            key(a[0]);
            break;
        case Op::Wheel:
            wheel(a[0], a[1]);
            break;
        case Op::View:
            if (a[0] & 1) {
                const int style = (a[0] >> 1) & 1;
                say("DrawStyle = " + std::to_string(style));
                call(dispid::DrawStyle, {style}, DISPATCH_PROPERTYPUT);
            } else {
                const double width = 3000 + (a[0] >> 1) * 200;
                say("!size " + std::to_string(static_cast<int>(width)) + " 3000");
                control_->resize(static_cast<int>(width / 15), 200);
            }
            break;
        case Op::Drain:
            break;
        }
    }

    std::vector<Event>& events() { return frames_.back().events; }
    int count(int id) {
        return static_cast<int>(std::count_if(events().begin(), events().end(),
                                              [id](const Event& e) { return e.id == id; }));
    }

    void started() {
        ++live_;
        if (!attached_)
            exempt_ = true; // its notices reach nothing
    }

    void openGraph(std::size_t i) {
        const Fixture& f = files_.list[i];
        say("OpenGraph " + quoted(QString::fromStdString(f.name)));
        const std::int32_t r =
            result(call(dispid::OpenGraph, {QString::fromStdString(files_.path(i))}));
        const auto info = std::find_if(events().begin(), events().end(),
                                       [](const Event& e) { return e.id == eventid::FileInfo; });
        if (!f.graphable()) {
            if (info != events().end() || count(eventid::Error) == 0)
                fail("OpenGraph of " + f.name + " did not fail with an Error");
            return;
        }
        const QVariantList want = {static_cast<int>(f.rate), static_cast<int>(f.bits),
                                   static_cast<int>(f.channels),
                                   roundEven(static_cast<double>(f.frames()) / f.rate), f.frames()};
        if (r != 0 || count(eventid::Error) != 0 || info == events().end() || info->args != want)
            fail("OpenGraph of " + f.name + " did not report its FileInfo");
    }

    void openFile(std::size_t i) {
        const Fixture& f = files_.list[i];
        say("OpenFile " + quoted(QString::fromStdString(f.name)));
        const char* text = f.kind == Fixture::Missing ? "File doen't exist"
                           : f.kind == Fixture::Unsupported || !initialised_
                               ? "Format not supported" // no decoder before Init
                           : f.kind == Fixture::Broken ? "Could not open file"
                                                       : nullptr;
        // Before the call too: its Error handler may already save, and a failing open
        // has closed the source by then.
        touchSource();
        const std::int32_t r =
            result(call(dispid::OpenFile, {QString::fromStdString(files_.path(i))}));
        touchSource();
        const auto error = std::find_if(events().begin(), events().end(),
                                        [](const Event& e) { return e.id == eventid::Error; });
        if (!text) {
            if (r != 0 || error != events().end())
                fail("OpenFile of " + f.name + " failed");
            // A playback still feeding reads the same decoder object.
            else if (!state().Feeding)
                fresh_ = &f;
        } else if (r == 0 || error == events().end() || error->args.value(0).toInt() != 1 ||
                   error->args.value(1).toString() != text) {
            fail("OpenFile of " + f.name + " did not fail with Error 1 \"" + text + "\"");
        }
    }

    void save(std::int32_t from, std::int32_t length, const std::string& destination) {
        const QString dest = QString::fromStdString(destination);
        say("SaveFrom " + std::to_string(from));
        say("SaveLength " + std::to_string(length));
        say("Destination " + quoted(dest.mid(QString::fromStdString(files_.folder).size() + 1)));
        say("SaveSelection");
        call(dispid::SaveFrom, {from}, DISPATCH_PROPERTYPUT);
        call(dispid::SaveLength, {length}, DISPATCH_PROPERTYPUT);
        call(dispid::Destination, {dest}, DISPATCH_PROPERTYPUT);

        SaveRun run;
        run.source = fresh_;
        run.from = from;
        run.length = length;
        run.destination = destination;
        const EditorState& s = state();
        run.checkable = fresh_ && !fresh_->lossy && !s.Feeding &&
                        destination != files_.outputs[2] &&
                        s.GraphSampleRate == static_cast<std::int32_t>(fresh_->rate) &&
                        s.GraphChannels == fresh_->channels && s.GraphBitsPerSample == fresh_->bits;
        // A save called from inside one of this control's saves would share its encoder
        // and source: it is refused (5, or 91 with no source left) and the running one
        // goes on.
        const bool nested = !saves_.empty();
        touchSource(); // of the saves already running
        saves_.push_back(run);
        const std::int32_t r = result(call(dispid::SaveSelection));
        run = saves_.back();
        saves_.pop_back();
        if (nested) {
            if ((r != 5 && r != 91) || run.done + run.aborted != 0)
                fail("a save inside a save was not refused (" + std::to_string(r) + ")");
            return;
        }
        touchSource(); // the save closes its source
        if (run.done + run.aborted > 1)
            fail("a save ended more than once");
        if (!run.checkable || run.touched)
            return;
        if (r != 0 || count(eventid::Error) != 0) {
            fail("a save of " + run.source->name + " failed with " + std::to_string(r));
            return;
        }
        if (run.done + run.aborted != 1 || (run.aborted && !run.cancelled)) {
            fail("a save of " + run.source->name + " did not end with Done");
            return;
        }
        checkSaved(run, run.done == 1);
    }

    // The file holds the source's sound from SaveFrom on, byte for byte, and (when the save
    // ran to its end) as much of it as was asked for, give or take what the job may round
    // to: half a second of read-ahead and one encoder block.
    void checkSaved(const SaveRun& run, bool complete) {
        const Fixture& f = *run.source;
        const SavedWav w = readSaved(run.destination);
        const std::string what = "the save of " + f.name + " from " + std::to_string(run.from) +
                                 " ms for " + std::to_string(run.length) + " ms";
        if (!w.problem.empty()) {
            fail(what + ": " + w.problem);
            return;
        }
        if (w.tag != 1 || w.channels != f.channels || w.rate != f.rate || w.bits != f.bits) {
            fail(what + " has the wrong format");
            return;
        }
        const std::int32_t ba = f.blockAlign();
        const bool seeks = run.from > 0 && run.from <= f.durationMs();
        const std::int32_t start =
            seeks ? static_cast<std::int32_t>(std::int64_t{run.from} * f.rate / 1000) : 0;
        const std::int32_t n = static_cast<std::int32_t>(w.data.size()) / ba;
        bool found = false;
        for (const std::int32_t s : {start, start - 1, start + 1})
            if (s >= 0 && std::int64_t{s + n} * ba <= static_cast<std::int64_t>(f.data.size()) &&
                std::equal(w.data.begin(), w.data.end(),
                           f.data.begin() + static_cast<std::ptrdiff_t>(s) * ba))
                found = true;
        if (!found || w.data.size() % static_cast<std::size_t>(ba) != 0) {
            fail(what + " does not hold the source's sound from frame " + std::to_string(start));
            return;
        }
        if (!complete)
            return;
        std::int64_t end = f.frames();
        if (run.length > 0) // the job stops at SaveFrom + SaveLength, counted from the start
            end =
                std::min<std::int64_t>(end, (std::int64_t{run.from} + run.length) * f.rate / 1000);
        const std::int64_t want = std::max<std::int64_t>(end - start, 0);
        const std::int64_t slack = f.rate / 2 + kSaveBlock / ba;
        if (n < want - slack || n > want + kSaveBlock / ba)
            fail(what + " holds " + std::to_string(n) + " frames where " + std::to_string(want) +
                 " were asked for");
    }

    // The Err text StartPlay's opening of the graph's file calls for.
    void expectPlayText() {
        const Fixture* f = files_.find(state().GraphFile);
        expectedPlayText_ = !f || f->kind == Fixture::Missing ? "File doen't exist"
                            : f->kind == Fixture::Unsupported || !initialised_
                                ? "Format not supported" // no decoder before Init
                            : f->kind == Fixture::Broken ? "Could not open file"
                                                         : "";
    }

    // A key the control takes, with Shift and Ctrl from the byte's higher digits. Space
    // plays or stops, Escape stops, as StartPlay and StopPlay do.
    void key(std::uint8_t which) {
        static constexpr struct {
            int key;
            const char* name;
        } keys[] = {{Qt::Key_Left, "Left"}, {Qt::Key_Right, "Right"}, {Qt::Key_Home, "Home"},
                    {Qt::Key_End, "End"},   {Qt::Key_Space, "Space"}, {Qt::Key_Escape, "Escape"},
                    {Qt::Key_Plus, "Plus"}, {Qt::Key_Minus, "Minus"}, {Qt::Key_0, "0"},
                    {Qt::Key_A, "A"}};
        const auto& k = keys[which % 10];
        Qt::KeyboardModifiers mods;
        if (which / 10 % 2)
            mods |= Qt::ShiftModifier;
        if (which / 20 % 2)
            mods |= Qt::ControlModifier;
        say(std::string("# the key ") + (mods & Qt::ControlModifier ? "Ctrl+" : "") +
            (mods & Qt::ShiftModifier ? "Shift+" : "") + k.name);
        const bool wasPlaying = playing(), wasOpen = state().DeviceOpen;
        const bool plays = k.key == Qt::Key_Space || k.key == Qt::Key_Escape;
        // Space on a shown file that is not playing is StartPlay, and is judged as it is.
        keyStarts_ = k.key == Qt::Key_Space && state().GraphLoaded && !control_->IsPlaying();
        if (keyStarts_)
            expectPlayText();
        QKeyEvent e(QEvent::KeyPress, k.key, mods);
        QApplication::sendEvent(control_.get(), &e);
        if (plays && (wasPlaying || state().DeviceOpen))
            touchSource();
        if (keyStarts_ && !wasOpen && state().DeviceOpen)
            started();
        keyStarts_ = false;
    }

    // A wheel notch or a touchpad's pixels over the upper lane, with Ctrl (zoom), Shift or
    // none (scroll), or a horizontal turn.
    void wheel(std::uint8_t where, std::uint8_t how) {
        auto* pane = elementsOf(*control_).picLeft;
        const double x = where * kWidth / 255;
        const int amount = (how % 8 - 4) * 60; // half notches either way
        const int kind = how / 8 % 4;          // 0 Ctrl, 1 none, 2 Shift, 3 horizontal
        const bool pixels = how / 32 % 2;
        say("# the wheel turns " + std::to_string(amount) + " at x " + std::to_string(int(x)) +
            (kind == 0   ? " with Ctrl"
             : kind == 2 ? " with Shift"
             : kind == 3 ? " sideways"
                         : ""));
        const QPoint delta = kind == 3 ? QPoint(amount, 0) : QPoint(0, amount);
        const Qt::KeyboardModifiers mods = kind == 0   ? Qt::ControlModifier
                                           : kind == 2 ? Qt::ShiftModifier
                                                       : Qt::NoModifier;
        const QPointF at = pane->mapTo(control_.get(), QPointF(x / 15, 20));
        QWheelEvent e(at, control_->mapToGlobal(at), pixels ? delta : QPoint(), delta, Qt::NoButton,
                      mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control_.get(), &e);
    }

    void mouse(std::uint8_t which, std::uint8_t where) {
        const int element = which % 3, action = which / 3 % 3;
        const Qt::MouseButton button = which / 9 % 2 ? Qt::RightButton : Qt::LeftButton;
        EditorElements& ui = elementsOf(*control_);
        fw::PictureBox* const boxes[] = {ui.picLeft, ui.picLeftRangeMark, ui.picRight};
        const char* names[] = {"picLeft", "picLeftRangeMark", "picRight"};
        const char* actions[] = {"down", "move", "up"};
        const double x = where * kWidth / 255;
        say(std::string("!mouse ") + names[element] + " " + actions[action] + " " +
            (button == Qt::RightButton ? "2 " : "1 ") + std::to_string(static_cast<int>(x)) +
            " 600");
        fw::PictureBox* box = boxes[element];
        if (!box->isVisibleTo(control_.get()))
            return; // the user cannot reach it
        if (action == 0)
            test::Mouse::down(box, button, x, 600);
        else if (action == 1)
            test::Mouse::move(box, button, x, 600);
        else
            test::Mouse::up(box, button, x, 600);
    }

    // The device's notices: buffers it returns, then the messages that announce them.
    void deliver(std::uint8_t n) {
        if (device_ == Device::Scripted) {
            const std::size_t count = n % 12 == 0 ? SIZE_MAX : n % 12;
            say("# the device returns " +
                (count == SIZE_MAX ? std::string("every") : std::to_string(count)) + " buffer(s)");
            say("!wait 0");
            dev_->complete(count);
            platform::PumpMessages();
        } else {
            say("!wait " + std::to_string(n % 12));
            QThread::msleep(n % 12);
            QCoreApplication::processEvents();
        }
    }

    void pump() {
        if (device_ == Device::Scripted)
            platform::PumpMessages();
        else
            QCoreApplication::processEvents();
    }

    void failNext(std::uint8_t b) {
        using Call = platform::ScriptedWaveBackend::Call;
        static constexpr std::array<const char*, 8> calls = {
            "open", "prepare", "unprepare", "write", "reset", "pause", "restart", "close"};
        static constexpr std::array<platform::MMRESULT, 3> results = {
            platform::MMSYSERR_ERROR, platform::MMSYSERR_NOMEM, platform::MMSYSERR_NODRIVER};
        if (!dev_) {
            say("# (no device call can be made to fail on this device)");
            return;
        }
        const platform::MMRESULT r = results[b / 8 % results.size()];
        say(std::string("# the next ") + calls[b % 8] + " fails with " + std::to_string(r));
        dev_->script(static_cast<Call>(b % 8), r);
        ++pendingFailures_;
    }

    // Device calls still scripted to fail are used up on a device of the test's own, so
    // that the teardown meets none: a device that refuses to close stays open whatever the
    // control does.
    void useUpFailures() {
        for (int tries = 0; dev_ && pendingFailures_ > 0 && tries < 300; ++tries) {
            WAVEFORMATEX format{};
            format.wFormatTag = 1;
            format.nChannels = 1;
            format.nSamplesPerSec = format.nAvgBytesPerSec = 8000;
            format.nBlockAlign = 1;
            format.wBitsPerSample = 8;
            platform::HWAVEOUT h = 0;
            if (platform::waveOutOpen(&h, platform::WAVE_MAPPER, &format, 0, 0,
                                      platform::CALLBACK_NULL) == 0) {
                char byte = 0;
                platform::WAVEHDR hdr{};
                hdr.lpData = &byte;
                hdr.dwBufferLength = 1;
                constexpr auto size = static_cast<std::uint32_t>(sizeof(platform::WAVEHDR));
                if (platform::waveOutPrepareHeader(h, &hdr, size) == 0)
                    platform::waveOutWrite(h, &hdr, size);
                platform::waveOutPause(h);
                platform::waveOutRestart(h);
                for (int i = 0; i <= pendingFailures_; ++i) {
                    platform::waveOutReset(h);
                    platform::waveOutUnprepareHeader(h, &hdr, size);
                    if (platform::waveOutClose(h) == 0)
                        break;
                }
            }
            noteFailedCalls();
        }
    }

    void onEvent(int id, const QString& name, const QVariantList& args) {
        if (frames_.empty() || !control_)
            return;
        const Op op = frames_.back().op;
        frames_.back().events.push_back({id, args});
        switch (id) {
        case eventid::Err:
            explainErr(op, args);
            break;
        case eventid::Error:
            if (op != Op::Init && op != Op::OpenGraph && op != Op::OpenFile && op != Op::Save)
                fail("Error " + args.value(0).toString().toStdString() + " " +
                     quoted(args.value(1).toString()) +
                     " outside Init, OpenGraph, OpenFile and "
                     "SaveSelection");
            break;
        case eventid::DonePlay:
            if (live_ == 0)
                fail("DonePlay without a playback to end");
            else
                --live_;
            break;
        case eventid::Progress:
        case eventid::Done:
        case eventid::Aborted:
            if (saves_.empty())
                fail(name.toStdString() + " outside a save");
            else if (id == eventid::Done)
                ++saves_.back().done;
            else if (id == eventid::Aborted)
                ++saves_.back().aborted;
            break;
        default:
            break;
        }
        checkOpposite();

        // A host's handler may call back in. Not from the play commands' own events: what
        // they started would then be hard to tell from what the handler started.
        const bool nestable = op != Op::StartPlay && op != Op::PlayStart && op != Op::Drain &&
                              !(op == Op::Key && keyStarts_);
        if (nestable && frames_.size() <= kMaxDepth && pos_ < bytes_.size() &&
            (bytes_[pos_] & kNested) && ops_ < kMaxOps) {
            say("# in " + name.toStdString() + ":");
            step(static_cast<int>(frames_.size()));
        }
    }

    void explainErr(Op op, const QVariantList& args) {
        noteFailedCalls();
        const QString fn = args.value(0).toString();
        const int n = args.value(1).toInt();
        const QString text = args.value(2).toString();
        bool explained = false;
        const bool starts = op == Op::StartPlay || (op == Op::Key && keyStarts_);
        if (fn.isEmpty())
            explained = starts && n == 1 && text.toStdString() == expectedPlayText_ &&
                        !expectedPlayText_.empty();
        else if (fn == "InitConversion")
            explained = (starts || op == Op::PlayStart) && n == 5;
        else if (fn.startsWith("WindowProcOut:") || fn.startsWith("StopPlayProc:") ||
                 fn.startsWith("StopPlayAudio:"))
            explained = impaired_;
        if (!explained)
            fail("Err " + quoted(fn) + " " + std::to_string(n) + " " + quoted(text) +
                 " that the sequence does not explain");
    }

    // Ends what still plays, lets every notice arrive, then takes the control down: each
    // playback must have ended, and no device may stay open.
    void drain() {
        frames_.push_back({Op::Drain, {}});
        say("# drain: PlayStop while playing, notices until all is quiet, DeInit");
        for (int round = 0; round < 40; ++round) {
            if (attached_ && playing())
                call(dispid::PlayStop);
            if (device_ == Device::Scripted) {
                dev_->complete();
                platform::PumpMessages();
            } else {
                QThread::msleep(3);
                QCoreApplication::processEvents();
            }
            if (live_ == 0 && platform::OpenWaveOutCount() == 0 && round > 0)
                break;
        }
        noteFailedCalls();
        if (attached_ && !exempt_ && (live_ != 0 || playing()))
            fail(std::to_string(live_) + " playback(s) never ended with DonePlay (IsPlaying " +
                 (playing() ? "true" : "false") + ")");
        useUpFailures();
        if (attached_)
            call(dispid::DeInit);
        control_.reset();
        platform::PumpMessages();
        if (platform::OpenWaveOutCount() != 0)
            fail(std::to_string(platform::OpenWaveOutCount()) +
                 " device(s) left open after the control went");
        frames_.pop_back();
    }

    const Device device_;
    const SequenceRunner::Files& files_;
    const std::span<const std::uint8_t> bytes_;
    const bool trace_;
    std::size_t pos_ = 0;
    int ops_ = 0;
    std::unique_ptr<cAudioEditor> control_;
    platform::ScriptedWaveBackend* dev_ = nullptr;
    std::vector<Frame> frames_;
    SequenceRunner::Outcome out_;

    bool attached_ = false;
    bool initialised_ = false; // the decoder list is filled by the first Init
    int live_ = 0;             // playbacks started that have not ended yet
    bool exempt_ = false;      // one of them need not end: a failed device call or no routing
    bool impaired_ = false;    // a device call failed since all was last quiet
    int pendingFailures_ = 0;
    std::size_t seenCalls_ = 0;
    const Fixture* fresh_ = nullptr; // opened by OpenFile, untouched since
    std::vector<SaveRun> saves_;
    std::string expectedPlayText_;
    bool keyStarts_ = false; // the key being handled is Space starting playback
};

} // namespace

SequenceRunner::SequenceRunner(Device device, const std::string& folder)
    : device_(device), files_(std::make_unique<Files>(folder)) {}

SequenceRunner::~SequenceRunner() {
    platform::InstallWaveBackend(nullptr);
}

SequenceRunner::Outcome SequenceRunner::run(std::span<const std::uint8_t> sequence) {
    return Session(device_, *files_, sequence, trace_).run();
}

std::vector<std::uint8_t> SequenceRunner::randomSequence(std::mt19937& rng, int ops) {
    // Weights by operation, in the order of Op.
    static constexpr std::array<int, kOps> weights = {3, 2, 6, 8, 6,  3, 6, 6, 3, 3, 5,
                                                      2, 2, 2, 6, 12, 6, 4, 2, 1, 5, 3};
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> byte(0, 255);
    std::bernoulli_distribution nested(0.15);
    std::vector<std::uint8_t> out;
    if (byte(rng) < 240)
        out.push_back(static_cast<std::uint8_t>(Op::Init));
    for (int i = 0; i < ops; ++i) {
        const int op = pick(rng);
        out.push_back(static_cast<std::uint8_t>(op | (nested(rng) ? kNested : 0)));
        for (int k = 0; k < kArgBytes[static_cast<std::size_t>(op)]; ++k)
            out.push_back(static_cast<std::uint8_t>(byte(rng)));
    }
    return out;
}

} // namespace sonkara::soak
