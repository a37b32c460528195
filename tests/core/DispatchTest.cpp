// Each dispatch id calls its own member: a member called by id through Invoke does what
// the C++ member of its name does, tried in states where the members' effects differ.
#include "Control/core/TypeLibrary.h"
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"
#include "Platform/window/Window.h"
#include "tests/support/EventLog.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>

using namespace sonkara;
using namespace sonkara::test;
using namespace sonkara::typelib;

namespace {

// The states each member is tried in: a file shown and opened with a selection in its
// middle, then also playing on the scripted device, then also paused.
enum class Start { Shown, Playing, Paused };
// The order here is the order of the columns in each row of effects. A state added to Start is
// tried only once it is listed here, and nameOf needs a name for it.
constexpr Start kStarts[] = {Start::Shown, Start::Playing, Start::Paused};

const char* nameOf(Start s) {
    return s == Start::Shown ? "shown" : s == Start::Playing ? "playing" : "paused";
}

// Writes the type name before the value, so that results of equal text but different type differ:
// a bool and a string both reading "true" do not match. Lists are written element by element
// through recursion, so a list holding the int 700 gives "[int 700 ]".
std::string describe(const QVariant& v) {
    if (!v.isValid())
        return "empty";
    if (v.typeId() == QMetaType::QVariantList) {
        std::string out = "[";
        for (const QVariant& x : v.toList())
            out += describe(x) + " ";
        return out + "]";
    }
    return std::string(v.typeName()) + " " + v.toString().toStdString();
}

// Everything a member may change, as text: the record (less the window handle, which each
// control has its own), the queries, the elements that show the selection and the cursor,
// what reached the device and what was saved.
std::string describe(cAudioEditor& c, platform::ScriptedWaveBackend& dev,
                     const std::string& saved) {
    // Two controls brought to the same state must give the same text, so nothing that varies from
    // run to run may be added here, such as a handle, an address or a clock time.
    const EditorState& s = stateOf(c);
    std::ostringstream o;
    // Labels and line breaks group the fields, so a failed comparison shows which part of the
    // state differs.
    o << "control " << s.BackgroundColor << ' ' << s.AmplitudeColor << ' ' << s.SelectionColor
      << ' ' << s.BorderStyle << ' ' << s.DrawStyle << "\ngraph " << s.GraphFile << ' '
      << s.GraphSampleRate << ' ' << s.GraphBitsPerSample << ' ' << s.GraphFormatTag << ' '
      << s.GraphChannels << ' ' << s.GraphSampleCount << ' ' << s.GraphSeconds << ' '
      << s.GraphDataStart << ' ' << s.GraphBlockAlign << ' ' << s.GraphLoaded << "\nview "
      << s.ViewStartSample << ' ' << s.ViewSampleCount << ' ' << s.ViewStartMs << ' '
      << s.ViewSeconds << "\nselection " << s.PlayFromMs << ' ' << s.PlayToMs << ' '
      << s.SelStartSample << ' ' << s.SelEndSample << ' ' << s.SelSampleCount << ' ' << s.SelStartMs
      << ' ' << s.SelEndMs << ' ' << s.LeftEdgeDrag << ' ' << s.RightEdgeDrag << ' ' << s.PressLeft
      << ' ' << s.PressWidth << ' ' << s.LastDragX << "\ncursor " << s.CursorX << ' '
      << s.CursorScale << "\nsave " << s.SaveFrom << ' ' << s.SaveLength << ' ' << s.SaveFromSample
      << ' ' << s.SaveSampleCount << ' ' << s.SaveFormat << ' ' << s.Destination << ' '
      << s.CancelRequested << ' ' << s.SaveRunning << "\nplayback " << s.DeviceOpen << ' '
      << s.Feeding << ' ' << s.BufferBytes << ' ' << s.RingIndex << ' ' << s.DrainCount << ' '
      << s.PlayDone << ' ' << s.Paused << ' ' << s.LastFill;
    o << "\nqueries " << c.IsPlaying() << ' ' << c.IsPausedOut() << ' ' << c.DonePlayQuery() << ' '
      << c.PositionGet() << ' ';
    // With no source open, the rate query throws. The error number then goes into the text, so a
    // member that closes the source is told from one that leaves it open.
    try {
        o << c.Info_Samplerate();
    } catch (const cAudioEditorError& e) {
        o << "no source " << e.number();
    }
    auto& ui = elementsOf(c);
    o << "\nelements " << ui.tmSlider->Enabled() << ' ' << ui.picLeftRange->Visible() << ' '
      << ui.picLeftRange->Left() << ' ' << ui.picLeftRange->Width();
    // The X position is written for hidden lines too, so a move that is not yet on show still
    // counts.
    for (auto* line : {ui.Line1, ui.Line2, ui.Line3, ui.Line4})
        o << ' ' << line->Visible() << ' ' << line->X1();
    o << "\ndevice";
    // The calls are listed in order with their results, so one that leaves no lasting trace in the
    // control, such as a query to the device, is still seen.
    for (const auto& call : dev.calls())
        o << ' ' << static_cast<int>(call.call) << ':' << call.result;
    // Sizes stand in for contents. QFileInfo gives 0 for a file that does not exist, so a state in
    // which nothing was saved needs no case of its own.
    o << " written " << dev.written().size() << "\nsaved " << QFileInfo(saved.c_str()).size();
    return o.str();
}

// A control in one of the start states, on a scripted device of its own.
class Session {
public:
    // Brings a control to the given state by the same steps each time, so two sessions with the
    // same start differ only by the call made on them afterwards. The directory must already hold
    // shown.wav.
    Session(Start start, const TempDir& dir) : saved_(dir.file("out.wav")) {
        auto backend = std::make_unique<platform::ScriptedWaveBackend>();
        // The plain pointer is taken before ownership moves to the platform; it stays usable until
        // another backend is installed.
        dev_ = backend.get();
        // Installed before the control exists, so that whatever the control opens is the scripted
        // device.
        platform::InstallWaveBackend(std::move(backend));
        control_ = std::make_unique<cAudioEditor>();
        log_ = std::make_unique<EventLog>(control_.get());
        cAudioEditor& c = *control_;
        const QString shown = QString::fromStdString(dir.file("shown.wav"));
        EXPECT_EQ(c.Init(), 0);
        c.setSizeTwips(9000, 2605);
        // Both calls are needed: OpenGraph loads the waveform that the selection is drawn on, and
        // OpenFile opens the source that plays.
        EXPECT_EQ(c.OpenGraph(shown), 0);
        EXPECT_EQ(c.OpenFile(shown), 0);
        // The selection is made by dragging, as a user makes it, from 3000 to 6000 on a control
        // 9000 wide: the middle third.
        Mouse::down(elementsOf(c).picLeft, Qt::LeftButton, 3000);
        Mouse::move(elementsOf(c).picLeft, Qt::LeftButton, 6000);
        Mouse::up(elementsOf(c).picLeft, Qt::LeftButton, 6000);
        // Every value its own, so that no two members' results look alike by chance.
        c.setBackgroundColor(0x0000FF);
        c.setAmplitudeColor(0x00FF00);
        c.setSelectionColor(0xFF0000);
        c.setBorderStyle(1);
        // The style differs between the starts, so that its value (and DrawPending's, true
        // while Peaks' redraw waits for the event loop) is like no other member's in all
        // three.
        c.setDrawStyle(start == Start::Playing ? cAudioEditor::StylePeaks
                                               : cAudioEditor::StyleClassic);
        // Set to a file in the session's directory, so that SaveSelection has somewhere to write
        // and its result can be measured.
        c.setDestination(QString::fromStdString(saved_));
        c.setSaveFrom(100);
        c.setSaveLength(300);
        c.setSaveFromSample(11);
        c.setSaveSampleCount(222);
        // Like the style, a value of its own in each start.
        c.setSaveFormat(start == Start::Shown     ? cAudioEditor::SaveWav
                        : start == Start::Playing ? cAudioEditor::SaveByName
                        : SONKARA_SNDFILE         ? cAudioEditor::SaveFlac
                                                  : cAudioEditor::SaveWav);
        if (start != Start::Shown) {
            c.StartPlay();
            EXPECT_TRUE(c.IsPlaying());
            // No tick may run at a time of its own (a save yields to the event loop).
            elementsOf(c).tmSlider->setEnabled(false);
        }
        // Pausing comes after StartPlay, since the paused state builds on the playing one.
        if (start == Start::Paused) {
            EXPECT_EQ(c.PlayPause(), 0);
        }
        // Drops the events of the preparation, so effect lists only those of the call under test.
        // The device's record is not cleared, but its opening calls are the same in both sessions.
        log_->clear();
    }
    // The order matters: the log watches the control and goes first, the control goes while its
    // device is still installed, and messages it left behind are handled before the backend is
    // taken out. The saved file is removed so that the next session in the same directory does not
    // measure it.
    ~Session() {
        log_.reset();
        control_.reset();
        platform::PumpMessages();
        platform::InstallWaveBackend(nullptr);
        std::remove(saved_.c_str());
    }
    // The backend is installed for the whole process, so a session stands for the one device in
    // use, and two must not be alive at once.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    cAudioEditor& control() { return *control_; }

    // What the call gave and what it changed.
    std::string effect(const QVariant& value, const QVariantList& args, int error) {
        // The arguments are part of the text because a member may write to those passed by
        // reference; a call that returned the right value but lost such a result would show here.
        std::string out = "value " + describe(value) + "\nargs " + describe(QVariant(args)) +
                          "\nerror " + std::to_string(error) + "\nevents";
        for (const auto& e : log_->events)
            out += " | " + e;
        return out + "\n" + describe(*control_, *dev_, saved_);
    }

private:
    std::string saved_;
    // Not owned: the installed backend belongs to the platform and is valid until the destructor
    // replaces it.
    platform::ScriptedWaveBackend* dev_ = nullptr;
    std::unique_ptr<cAudioEditor> control_;
    std::unique_ptr<EventLog> log_;
};

// A member called by id (kind, args) and the same member called directly.
struct Entry {
    // Used in failure messages only. A trailing "=" marks the put of a property, and "(0)" a
    // second entry for a member called with an argument.
    const char* name;
    std::int32_t dispId;
    int kind;
    // What Invoke receives; the direct call gets a copy of its own.
    QVariantList args;
    // Makes the same call in C++. It returns an invalid QVariant where the member has no result,
    // and stores by-reference results in the list at the index of their parameter.
    std::function<QVariant(cAudioEditor&, QVariantList&)> direct;
};

// Builds the table that pairs each id with its C++ call. The values in args and those written into
// the lambda must agree, as nothing else ties them together. Only the file names are made from
// dir; other.wav has to exist by the time an entry is run.
std::vector<Entry> entries(const TempDir& dir) {
    using C = cAudioEditor;
    using A = QVariantList;
    const QString other = QString::fromStdString(dir.file("other.wav"));
    const QString elsewhere = QString::fromStdString(dir.file("elsewhere.wav"));
    constexpr int M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT;
    // Adapts a call without arguments to the signature of direct. The QVariant takes the member's
    // own return type, which describe writes out, so Invoke has to answer with that type too.
    auto none = [](auto f) { return [f](C& c, A&) -> QVariant { return f(c); }; };
    // The same for members returning void: the empty QVariant reads "empty", as does the reply to
    // a property put.
    auto nothing = [](auto f) {
        return [f](C& c, A&) -> QVariant {
            f(c);
            return {};
        };
    };
    return {
        {"Info_Bitrate", dispid::Info_Bitrate, G, {}, none([](C& c) { return c.Info_Bitrate(); })},
        {"Info_BitsPerSample", dispid::Info_BitsPerSample, G, {}, none([](C& c) {
             return c.Info_BitsPerSample();
         })},
        {"Info_Channels", dispid::Info_Channels, G, {}, none([](C& c) {
             return c.Info_Channels();
         })},
        {"Info_Duration", dispid::Info_Duration, G, {}, none([](C& c) {
             return c.Info_Duration();
         })},
        {"Info_Samplerate", dispid::Info_Samplerate, G, {}, none([](C& c) {
             return c.Info_Samplerate();
         })},
        {"ErrorTextOut",
         dispid::ErrorTextOut,
         M,
         {-201},
         [](C& c, A&) -> QVariant { return c.ErrorTextOut(-201); }},
        {"PlayPause", dispid::PlayPause, M, {}, none([](C& c) { return c.PlayPause(); })},
        {"PlayUnPause", dispid::PlayUnPause, M, {}, none([](C& c) { return c.PlayUnPause(); })},
        {"IsPausedOut", dispid::IsPausedOut, M, {}, none([](C& c) { return c.IsPausedOut(); })},
        {"DonePlay", dispid::DonePlay, M, {}, none([](C& c) { return c.DonePlayQuery(); })},
        {"Init", dispid::Init, M, {}, none([](C& c) { return c.Init(); })},
        {"DeInit", dispid::DeInit, M, {}, none([](C& c) { return c.DeInit(); })},
        {"PlayStop", dispid::PlayStop, M, {}, none([](C& c) { return c.PlayStop(); })},
        {"PlayStart", dispid::PlayStart, M, {}, none([](C& c) { return c.PlayStart(); })},
        {"PlayStart(0)",
         dispid::PlayStart,
         M,
         {0},
         [](C& c, A& a) -> QVariant {
             // The member takes the device by reference, so it needs a variable of the exact type.
             // The variable is copied back after the call, as Invoke returns its arguments; if the
             // member throws, the list keeps the 0 passed in.
             std::int32_t device = 0;
             const std::int32_t r = c.PlayStart(device);
             a[0] = device;
             return r;
         }},
        {"PositionGet", dispid::PositionGet, M, {}, none([](C& c) { return c.PositionGet(); })},
        {"PositionSet",
         dispid::PositionSet,
         M,
         {700},
         [](C& c, A&) -> QVariant { return c.PositionSet(700); }},
        {"GetSecondsAsTimeString",
         dispid::GetSecondsAsTimeString,
         M,
         {3661},
         [](C& c, A&) -> QVariant { return c.GetSecondsAsTimeString(3661); }},
        {"IsPlaying", dispid::IsPlaying, M, {}, none([](C& c) { return c.IsPlaying(); })},
        {"GetDetailsDevice",
         dispid::GetDetailsDevice,
         M,
         {0, 2, 0},
         [](C& c, A& a) -> QVariant {
             // The third argument only receives the answer, so the result goes back to index 2 and
             // the first two stay as given.
             std::int32_t details = 0;
             const std::int32_t r = c.GetDetailsDevice(0, 2, details);
             a[2] = details;
             return r;
         }},
        {"NumOfAudioDevices",
         dispid::NumOfAudioDevices,
         M,
         {2},
         [](C& c, A&) -> QVariant { return c.NumOfAudioDevices(2); }},
        {"BackgroundColor", dispid::BackgroundColor, G, {}, none([](C& c) {
             return c.BackgroundColor();
         })},
        {"BackgroundColor=", dispid::BackgroundColor, P, {0x123456}, nothing([](C& c) {
             // None of the three colours the session sets is 0x123456, so a put that reached the
             // wrong colour, or none, changes the text.
             c.setBackgroundColor(0x123456);
         })},
        {"AmplitudeColor", dispid::AmplitudeColor, G, {}, none([](C& c) {
             return c.AmplitudeColor();
         })},
        {"AmplitudeColor=", dispid::AmplitudeColor, P, {0x123456}, nothing([](C& c) {
             c.setAmplitudeColor(0x123456);
         })},
        {"SelectionColor", dispid::SelectionColor, G, {}, none([](C& c) {
             return c.SelectionColor();
         })},
        {"SelectionColor=", dispid::SelectionColor, P, {0x123456}, nothing([](C& c) {
             c.setSelectionColor(0x123456);
         })},
        {"BorderStyle", dispid::BorderStyle, G, {}, none([](C& c) { return c.BorderStyle(); })},
        {"BorderStyle=", dispid::BorderStyle, P, {0}, nothing([](C& c) { c.setBorderStyle(0); })},
        {"SaveFrom", dispid::SaveFrom, P, {250}, nothing([](C& c) { c.setSaveFrom(250); })},
        {"SaveLength", dispid::SaveLength, P, {125}, nothing([](C& c) { c.setSaveLength(125); })},
        {"OpenFile",
         dispid::OpenFile,
         M,
         {other},
         [other](C& c, A&) -> QVariant { return c.OpenFile(other); }},
        {"Destination",
         dispid::Destination,
         P,
         {elsewhere},
         [elsewhere](C& c, A&) -> QVariant {
             c.setDestination(elsewhere);
             return {};
         }},
        {"Cancel", dispid::Cancel, M, {}, nothing([](C& c) { c.Cancel(); })},
        {"SaveSelection", dispid::SaveSelection, M, {}, none([](C& c) {
             return c.SaveSelection();
         })},
        {"OpenGraph",
         dispid::OpenGraph,
         M,
         {other},
         [other](C& c, A&) -> QVariant { return c.OpenGraph(other); }},
        {"StartPlay", dispid::StartPlay, M, {}, nothing([](C& c) { c.StartPlay(); })},
        {"StopPlay", dispid::StopPlay, M, {}, nothing([](C& c) { c.StopPlay(); })},
        {"ZoomIn", dispid::ZoomIn, M, {}, nothing([](C& c) { c.ZoomIn(); })},
        {"ZoomRestore", dispid::ZoomRestore, M, {}, nothing([](C& c) { c.ZoomRestore(); })},
        {"GraphFormatTag", dispid::GraphFormatTag, G, {}, none([](C& c) {
             return c.GraphFormatTag();
         })},
        {"DrawStyle", dispid::DrawStyle, G, {}, none([](C& c) { return c.DrawStyle(); })},
        {"DrawPending", dispid::DrawPending, G, {}, none([](C& c) { return c.DrawPending(); })},
        {"DrawStyle=", dispid::DrawStyle, P, {1}, nothing([](C& c) { c.setDrawStyle(1); })},
        {"SaveFromSample", dispid::SaveFromSample, G, {}, none([](C& c) {
             return c.SaveFromSample();
         })},
        {"SaveFromSample=", dispid::SaveFromSample, P, {321}, nothing([](C& c) {
             // Unlike the 11 set by the session, so the write is visible; the 77 for
             // SaveSampleCount replaces 222 in the same way.
             c.setSaveFromSample(321);
         })},
        {"SaveSampleCount", dispid::SaveSampleCount, G, {}, none([](C& c) {
             return c.SaveSampleCount();
         })},
        {"SaveSampleCount=", dispid::SaveSampleCount, P, {77}, nothing([](C& c) {
             c.setSaveSampleCount(77);
         })},
        {"SaveFormat", dispid::SaveFormat, G, {}, none([](C& c) { return c.SaveFormat(); })},
        {"SaveFormat=", dispid::SaveFormat, P, {1}, nothing([](C& c) { c.setSaveFormat(1); })},
        {"ZoomBy", dispid::ZoomBy, M, {4.0, 700}, nothing([](C& c) { c.ZoomBy(4.0, 700); })},
        {"ScrollTo", dispid::ScrollTo, M, {900}, nothing([](C& c) { c.ScrollTo(900); })},
        {"ViewStartTime", dispid::ViewStartTime, G, {}, none([](C& c) {
             return c.ViewStartTime();
         })},
        {"ViewEndTime", dispid::ViewEndTime, G, {}, none([](C& c) { return c.ViewEndTime(); })},
    };
}

// Runs the entry through Invoke in a fresh session. The reply's "args" are the arguments as they
// stand after the call, with by-reference results filled in.
std::string byId(const Entry& e, Start start, const TempDir& dir) {
    Session s(start, dir);
    const QVariantMap r = s.control().Invoke(e.dispId, e.kind, e.args);
    return s.effect(r.value("value"), r.value("args").toList(), r.value("error").toInt());
}

// Runs the same entry through the C++ member, in a session prepared alike, and describes it in the
// same form as byId.
std::string directly(const Entry& e, Start start, const TempDir& dir) {
    Session s(start, dir);
    // Copied because the table is const and the call may write into its arguments.
    QVariantList args = e.args;
    QVariant value;
    int error = 0;
    try {
        value = e.direct(s.control(), args);
    } catch (const cAudioEditorError& x) {
        // Invoke reports a failure as a number where the member throws, so the number is taken
        // from the exception. The value stays invalid and reads "empty".
        error = x.number();
    }
    return s.effect(value, args, error);
}

} // namespace

// Compares the two ways of calling for each entry in each start state, with a new session for
// every call, so no call sees the effects of an earlier one. A second pass then checks that the
// comparison can tell the members apart.
TEST(Dispatch, EachIdDoesWhatItsMemberDoes) {
    // Holds both sound files for the whole test. shown.wav has 500 frames a second of 8 bytes (2
    // channels of 32 bits), so its 2 s take 8000 bytes.
    TempDir dir;
    // 2 s of float: a format tag that no other member's value matches.
    WavBuilder().fmt(3, 2, 500, 32).data(pattern(500 * 8 * 2)).write(dir.file("shown.wav"));
    // Differs from shown.wav in format, channels, rate and length, so opening it as the graph or
    // as the source shows in the text.
    writeFile(dir.file("other.wav"), pcmWav(1, 1000, 8, pattern(1000))); // 1 s
    const auto all = entries(dir);
    // A set, because a property's get and put, and the two PlayStart entries, share one id. A
    // member added to the library without an entry makes the sizes below differ.
    std::set<std::int32_t> covered;
    for (const auto& e : all)
        covered.insert(e.dispId);
    EXPECT_EQ(covered.size(), members().size()); // every member of the library is tried

    // One row for each entry, in the order of all, with one text for each start state.
    std::vector<std::vector<std::string>> effects;
    for (const auto& e : all) {
        std::vector<std::string> row;
        for (const Start start : kStarts) {
            // The direct call is the reference, and its text is kept for the second pass.
            row.push_back(directly(e, start, dir));
            EXPECT_EQ(byId(e, start, dir), row.back()) << e.name << ", " << nameOf(start);
        }
        effects.push_back(std::move(row));
    }
    // The states tell apart any two members called with no arguments: an id that called
    // the wrong one of them would be seen above.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (all[i].args.isEmpty() && all[j].args.isEmpty() && all[i].dispId != all[j].dispId) {
                // Rows are compared whole, so it is enough that two members differ in one of the
                // states. Entries with arguments are left out because their arguments are in the
                // text and would make them differ whatever the members did.
                EXPECT_NE(effects[i], effects[j]) << all[i].name << " and " << all[j].name;
            }
}
