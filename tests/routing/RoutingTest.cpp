/*
 * Exercises the routing of window messages to attached sinks. Routing keeps its whole table in
 * properties of the window and puts one shared procedure in place of the window's own, so the
 * tests compare snapshots of the properties and of the current procedure. Sinks and the old
 * procedure write each call to one shared trail, which shows who ran and in what order. Test seams
 * make single property stores or the procedure change fail, to check that a failed attach leaves
 * nothing behind.
 */
#include "Control/playback/GSubclass.h"
#include "Control/playback/MSubclass.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/window/Window.h"
#include "Platform/window/testing/WindowTestSeams.h"

#include <QObject>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace sonkara;
using platform::HWND;

namespace {

// Expected names and trail entries spell these numbers out, as in "#957#1" and "old 957", so they
// must change together.
constexpr std::int32_t kDone = 957;
constexpr std::int32_t kClose = 956;

// Global because oldProc is a plain function and has no object to write to. RoutingTest::SetUp
// empties it before each test.
std::vector<std::string> trail;

std::intptr_t oldProc(HWND, std::uint32_t msg, std::intptr_t, std::intptr_t) {
    trail.push_back("old " + std::to_string(msg));
    // A result no sink in these tests returns, so 77 from a send means that the old procedure
    // answered last.
    return 77;
}

std::intptr_t probeProc(HWND, std::uint32_t, std::intptr_t, std::intptr_t) {
    return 0;
}

std::intptr_t asInt(platform::WNDPROC p) {
    return reinterpret_cast<std::intptr_t>(p);
}

// The window's current procedure, read without disturbing it.
std::intptr_t currentProc(HWND h) {
    // SetWindowLongA returns the value it replaces, so the probe goes in to get the current
    // procedure out, and the next call puts that back.
    const std::intptr_t p = platform::SetWindowLongA(h, platform::GWL_WNDPROC, asInt(&probeProc));
    platform::SetWindowLongA(h, platform::GWL_WNDPROC, p);
    return p;
}

class Sink final : public ISubclass {
public:
    Sink(std::string name, EMsgResponse response = emrConsume, std::intptr_t result = 0)
        : name_(std::move(name)), response_(response), result_(result) {}

    EMsgResponse MsgResponse() const override { return response_; }
    void setMsgResponse(EMsgResponse r) override { response_ = r; }
    std::intptr_t WindowProc(HWND, std::int32_t iMsg, std::intptr_t, std::intptr_t) override {
        // Records CurrentMessage() beside the message received, so the trail also proves that the
        // two agree during the call.
        trail.push_back(name_ + " " + std::to_string(iMsg) + " current " +
                        std::to_string(MSubclass::CurrentMessage()));
        // Runs after the entry is written, so a sink that detaches itself here has already been
        // recorded.
        if (during)
            during();
        return result_;
    }

    std::function<void()> during;

private:
    std::string name_;
    EMsgResponse response_;
    std::intptr_t result_;
};

// Every routing property of `h` for the messages and indices a test uses.
std::map<std::string, std::intptr_t> table(HWND h) {
    std::map<std::string, std::intptr_t> t;
    auto add = [&](const std::string& n) {
        // A property that reads as zero counts as absent and stays out of the snapshot.
        if (std::intptr_t v = platform::GetPropA(h, n))
            t[n] = v;
    };
    add(MSubclass::WindowAttachCountName(h));
    add(MSubclass::OldWindowProcName(h));
    // A test that attaches to another message must add it here and in TearDown. 2 is WM_DESTROY.
    for (std::int32_t m : {kDone, kClose, 2}) {
        add(MSubclass::MessageSinkCountName(h, m));
        for (std::int32_t i = 1; i <= 4; ++i)
            add(MSubclass::MessageSinkName(h, m, i));
    }
    // The total covers the window's other properties too, so an entry for an unlisted message or
    // beyond index 4 fails the snapshot instead of going unnoticed.
    EXPECT_EQ(t.size(), platform::CountPropsA(h)) << "no property outside the four forms";
    return t;
}

std::intptr_t id(ISubclass* s) {
    return reinterpret_cast<std::intptr_t>(s);
}

class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        trail.clear();
        object = std::make_unique<QObject>();
        hWnd = platform::RegisterWindow(object.get());
        platform::SetWindowLongA(hWnd, platform::GWL_WNDPROC, asInt(&oldProc));
    }
    void TearDown() override {
        // A FAIL() leaves the test with its seam still installed, and that seam may refer to
        // locals that are gone. It must go before the detaches touch the table.
        platform::ClearWindowTestSeams();
        // The table holds bare sink addresses, and the sinks are destroyed before the window's
        // object, so no entry may remain. Pairs that were never attached are simply ignored by
        // DetachMessage.
        for (Sink* s : {&a, &b, &c})
            for (std::int32_t m : {kDone, kClose, 2})
                MSubclass::DetachMessage(s, hWnd, m);
    }

    std::intptr_t send(std::int32_t msg) {
        return platform::SendMessageA(hWnd, static_cast<std::uint32_t>(msg), 0, 0);
    }

    std::unique_ptr<QObject> object;
    HWND hWnd = 0;
    Sink a{"a"}, b{"b"}, c{"c"};
};

TEST_F(RoutingTest, AttachBuildsTheTableAndInstallsTheSharedProcedure) {
    MSubclass::AttachMessage(&a, hWnd, kDone);
    // Property names carry the handle as a signed 32-bit decimal. For handle 5 the four names are
    // "C5", "5", "5#957C" and "5#957#1".
    const std::string h = std::to_string(static_cast<std::int32_t>(hWnd));
    EXPECT_EQ(table(hWnd), (std::map<std::string, std::intptr_t>{
                               {"C" + h, 1},
                               {h, asInt(&oldProc)},
                               {h + "#957C", 1},
                               {h + "#957#1", id(&a)},
                           }));
    EXPECT_EQ(currentProc(hWnd), asInt(&MSubclass::SubclassWindowProc));
}

TEST_F(RoutingTest, SameSinkTwiceForOneMessageIsRefusedButASecondMessageWorks) {
    MSubclass::AttachMessage(&a, hWnd, kDone);
    const auto before = table(hWnd);
    try {
        MSubclass::AttachMessage(&a, hWnd, kDone);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        // The literal does not fit a signed 32-bit number. It is 0x80040000 + 13082, which the
        // cast turns into -2147208422.
        EXPECT_EQ(e.number(), static_cast<std::int32_t>(0x8004331A));
        EXPECT_EQ(e.description(), "Message already handled by another class");
        EXPECT_EQ(e.source(), "Sonkara.WindowProc");
    }
    EXPECT_EQ(table(hWnd), before);
    MSubclass::AttachMessage(&a, hWnd, kClose);
    // The window count adds up attachments over all messages: one for 957 and one for 956.
    EXPECT_EQ(platform::GetPropA(hWnd, MSubclass::WindowAttachCountName(hWnd)), 2);
}

struct WindowErrorCase {
    const char* what;
    std::uint32_t processOffset; // 0: no window at all
    std::int32_t number;
    const char* description;
};
void PrintTo(const WindowErrorCase& k, std::ostream* os) {
    *os << k.what;
}

class WindowErrorTest : public ::testing::TestWithParam<WindowErrorCase> {};

TEST_P(WindowErrorTest, RaisesAndStoresNothing) {
    const WindowErrorCase& k = GetParam();
    QObject object;
    // Offset 0 gives a handle that was never registered here; offset 1 registers a window under a
    // process id one above our own.
    const HWND h =
        k.processOffset == 0
            ? 0x7FFFFFF0u
            : platform::RegisterWindow(&object, platform::GetCurrentProcessId() + k.processOffset);
    Sink s{"s"};
    try {
        MSubclass::AttachMessage(&s, h, kDone);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), k.number);
        EXPECT_EQ(e.description(), k.description);
        EXPECT_EQ(e.source(), "Sonkara.WindowProc");
    }
    EXPECT_EQ(platform::CountPropsA(h), 0u);
    MSubclass::DetachMessage(&s, h, kDone); // silent
}

// The two numbers are 0x80040000 + 13083 and + 13084. Test names may not contain spaces or
// apostrophes, so they come from the offset and not from the description.
INSTANTIATE_TEST_SUITE_P(
    Routing, WindowErrorTest,
    ::testing::Values(WindowErrorCase{"not a window", 0, -2147208421, "Invalid window"},
                      WindowErrorCase{"another process's window", 1, -2147208420,
                                      "Can't modify external window"}),
    [](const auto& info) { return info.param.processOffset ? "Foreign" : "NotAWindow"; });

TEST_F(RoutingTest, RefusedSubclassingRaises13081AndUndoesTheEntry) {
    // Only the second seam is set: property stores go through while each procedure change is
    // refused, so whatever the attach stored has to come out again.
    platform::SetWindowTestSeams({{}, [](HWND, std::int32_t) { return true; }});
    try {
        MSubclass::AttachMessage(&a, hWnd, kDone);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), -2147208423);
        EXPECT_EQ(e.description(), "Can't subclass window");
    }
    EXPECT_EQ(platform::CountPropsA(hWnd), 0u);
}

// Which store the seam refuses, and whether a sink is already attached to the window.
struct StoreFailure {
    const char* name;
    std::function<std::string(HWND)> property;
    std::intptr_t value; // the value whose store is refused
    // When set, c already listens for 956. The window count then goes from 1 to 2, and the shared
    // procedure must stay in place after the failure.
    bool alreadyRouted;
};
void PrintTo(const StoreFailure& k, std::ostream* os) {
    *os << k.name;
}

class StoreFailureTest : public RoutingTest, public ::testing::WithParamInterface<StoreFailure> {};

TEST_P(StoreFailureTest, LeavesTheTableAndProcedureAsTheyWere) {
    const StoreFailure& k = GetParam();
    if (k.alreadyRouted)
        MSubclass::AttachMessage(&c, hWnd, kClose);
    const auto before = table(hWnd);
    const std::intptr_t procBefore = currentProc(hWnd);
    const std::string refused = k.property(hWnd);
    const std::intptr_t value = k.value;
    // A value of 0 refuses every store under that name, which suits entries that hold addresses.
    // For counts only the given number is refused: AttachCountWhenRouted blocks 2, but a store of
    // 1 still passes.
    platform::SetWindowTestSeams({[&](HWND, const std::string& n, std::intptr_t v) {
                                      return n == refused && (value == 0 || v == value);
                                  },
                                  {}});
    try {
        MSubclass::AttachMessage(&a, hWnd, kDone);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 5);
    }
    platform::ClearWindowTestSeams();
    EXPECT_EQ(table(hWnd), before);
    EXPECT_EQ(currentProc(hWnd), procBefore);
    trail.clear();
    // With c attached the message still passes through the shared procedure, but 957 has no sink
    // and ends at oldProc.
    EXPECT_EQ(send(kDone), 77) << "the message still goes to the old procedure only";
    EXPECT_EQ(trail, (std::vector<std::string>{"old 957"}));
}

INSTANTIATE_TEST_SUITE_P(
    Routing, StoreFailureTest,
    ::testing::Values(
        StoreFailure{"SinkCount", [](HWND h) { return MSubclass::MessageSinkCountName(h, kDone); },
                     1, false},
        StoreFailure{"SinkEntry", [](HWND h) { return MSubclass::MessageSinkName(h, kDone, 1); }, 0,
                     false},
        StoreFailure{"OldProc", [](HWND h) { return MSubclass::OldWindowProcName(h); }, 0, false},
        StoreFailure{"AttachCount", [](HWND h) { return MSubclass::WindowAttachCountName(h); }, 1,
                     false},
        StoreFailure{"AttachCountWhenRouted",
                     [](HWND h) { return MSubclass::WindowAttachCountName(h); }, 2, true},
        StoreFailure{"SinkEntryWhenRouted",
                     [](HWND h) { return MSubclass::MessageSinkName(h, kDone, 1); }, 0, true}),
    [](const auto& info) { return info.param.name; });

struct ResponseCase {
    const char* name;
    EMsgResponse first; // the sink attached first decides
    std::vector<std::string> trail;
    std::intptr_t result;
};
void PrintTo(const ResponseCase& k, std::ostream* os) {
    *os << k.name;
}

class ResponseTest : public RoutingTest, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(ResponseTest, FirstAttachedSinkDecidesWhenTheOldProcedureRuns) {
    const ResponseCase& k = GetParam();
    Sink first{"first", k.first, 10};
    // The second sink is given a response different from the first one's, and 20 as its result. If
    // it had a say, the trail or the result would differ from the expected one.
    Sink second{"second", k.first == emrPreprocess ? emrPostProcess : emrPreprocess, 20};
    MSubclass::AttachMessage(&first, hWnd, kDone);
    MSubclass::AttachMessage(&second, hWnd, kDone);
    EXPECT_EQ(send(kDone), k.result);
    EXPECT_EQ(trail, k.trail);
    // TearDown knows only a, b and c, so these local sinks must be detached before they go out of
    // scope.
    MSubclass::DetachMessage(&second, hWnd, kDone);
    MSubclass::DetachMessage(&first, hWnd, kDone);
}

// Sinks run from the last attached to the first, and the result is that of the last call made.
// With emrPreprocess the old procedure runs just before the first attached sink, not before the
// whole walk: second returns 20, old 77, first 10, and the sender gets 10.
INSTANTIATE_TEST_SUITE_P(
    Routing, ResponseTest,
    ::testing::Values(ResponseCase{"Consume",
                                   emrConsume,
                                   {"second 957 current 957", "first 957 current 957"},
                                   10},
                      ResponseCase{"PostProcess",
                                   emrPostProcess,
                                   {"second 957 current 957", "first 957 current 957", "old 957"},
                                   77},
                      ResponseCase{"Preprocess",
                                   emrPreprocess,
                                   {"second 957 current 957", "old 957", "first 957 current 957"},
                                   10}),
    [](const auto& info) { return info.param.name; });

TEST_F(RoutingTest, DetachingTheMiddleSinkMovesTheThirdUp) {
    for (Sink* s : {&a, &b, &c})
        MSubclass::AttachMessage(s, hWnd, kDone);
    // The sinks hold places 1, 2 and 3. Removing b moves c from 3 to 2 and clears place 3, so the
    // places stay without gaps and both counts drop to 2.
    MSubclass::DetachMessage(&b, hWnd, kDone);
    EXPECT_EQ(platform::GetPropA(hWnd, MSubclass::MessageSinkName(hWnd, kDone, 1)), id(&a));
    EXPECT_EQ(platform::GetPropA(hWnd, MSubclass::MessageSinkName(hWnd, kDone, 2)), id(&c));
    EXPECT_EQ(platform::GetPropA(hWnd, MSubclass::MessageSinkName(hWnd, kDone, 3)), 0);
    EXPECT_EQ(platform::GetPropA(hWnd, MSubclass::MessageSinkCountName(hWnd, kDone)), 2);
    EXPECT_EQ(platform::GetPropA(hWnd, MSubclass::WindowAttachCountName(hWnd)), 2);
    send(kDone);
    EXPECT_EQ(trail, (std::vector<std::string>{"c 957 current 957", "a 957 current 957"}));
}

TEST_F(RoutingTest, DetachingWhatIsNotAttachedDoesNothing) {
    MSubclass::AttachMessage(&a, hWnd, kDone);
    const auto before = table(hWnd);
    // Three ways to miss: a sink that is not attached, a message without sinks, and a handle that
    // is no window.
    MSubclass::DetachMessage(&b, hWnd, kDone);
    MSubclass::DetachMessage(&a, hWnd, kClose);
    MSubclass::DetachMessage(&a, 0x7FFFFFF0u, kDone);
    EXPECT_EQ(table(hWnd), before);
}

TEST_F(RoutingTest, LastDetachRestoresTheProcedureAndEmptiesTheTable) {
    MSubclass::AttachMessage(&a, hWnd, kDone);
    MSubclass::AttachMessage(&b, hWnd, kDone);
    MSubclass::AttachMessage(&a, hWnd, kClose);
    // The window count goes 3, 2, 1 over these two detaches, so the shared procedure stays. Only
    // b's detach brings it to 0 and puts oldProc back.
    MSubclass::DetachMessage(&a, hWnd, kDone);
    MSubclass::DetachMessage(&a, hWnd, kClose);
    EXPECT_EQ(currentProc(hWnd), asInt(&MSubclass::SubclassWindowProc)) << "b still listens";
    MSubclass::DetachMessage(&b, hWnd, kDone);
    EXPECT_EQ(currentProc(hWnd), asInt(&oldProc));
    EXPECT_EQ(platform::CountPropsA(hWnd), 0u);
    EXPECT_EQ(MSubclass::CallOldWindowProc(hWnd, kDone, 0, 0), 0) << "no longer routed";
}

TEST_F(RoutingTest, ASinkThatDetachesDuringItsCallDoesNotDisturbTheWalk) {
    for (Sink* s : {&a, &b, &c})
        MSubclass::AttachMessage(s, hWnd, kDone);
    // c holds the highest place and runs first, so it removes itself while b and a are still to be
    // called.
    c.during = [&] { MSubclass::DetachMessage(&c, hWnd, kDone); };
    send(kDone);
    EXPECT_EQ(trail, (std::vector<std::string>{"c 957 current 957", "b 957 current 957",
                                               "a 957 current 957"}));
}

TEST_F(RoutingTest, WmDestroyWhileRoutedRestoresTheOldProcedureFirst) {
    MSubclass::AttachMessage(&a, hWnd, kDone);
    // Statics need no capture, and only a lambda without captures converts to a plain WNDPROC.
    static std::intptr_t procDuringDestroy = 0;
    static std::size_t propsDuringDestroy = 99;
    procDuringDestroy = 0;
    auto destroyProbe = [](HWND h, std::uint32_t msg, std::intptr_t w, std::intptr_t l) {
        if (msg == platform::WM_DESTROY) {
            procDuringDestroy = currentProc(h);
            propsDuringDestroy = platform::CountPropsA(h);
        }
        return oldProc(h, msg, w, l);
    };
    // Make the probe the procedure that routing replaced.
    platform::SetPropA(hWnd, MSubclass::OldWindowProcName(hWnd),
                       asInt(static_cast<platform::WNDPROC>(destroyProbe)));
    // Sends WM_DESTROY through the shared procedure, which takes itself out before passing the
    // message on. The probe therefore finds itself installed, then calls oldProc, which writes
    // "old 2".
    platform::UnregisterWindow(hWnd);
    EXPECT_EQ(trail, (std::vector<std::string>{"old 2"})) << "WM_DESTROY reaches the old procedure";
    EXPECT_EQ(procDuringDestroy, asInt(static_cast<platform::WNDPROC>(destroyProbe)));
    // The two are the sink count and the sink entry for 957; the window count and the stored old
    // procedure are already gone.
    EXPECT_EQ(propsDuringDestroy, 2u) << "only the per-message entries are left";
}

TEST_F(RoutingTest, AMessageWhoseEntriesAreAllZeroGoesNowhere) {
    MSubclass::AttachMessage(&a, hWnd, kClose);
    // A count of 2 with no sink entries behind it. The attach for 956 is what makes the shared
    // procedure receive the message; finding no sink, it returns 0 without calling oldProc.
    platform::SetPropA(hWnd, MSubclass::MessageSinkCountName(hWnd, kDone), 2);
    EXPECT_EQ(send(kDone), 0);
    EXPECT_TRUE(trail.empty());
    platform::RemovePropA(hWnd, MSubclass::MessageSinkCountName(hWnd, kDone));
}

TEST_F(RoutingTest, UnroutedMessagesOfARoutedWindowReachTheOldProcedure) {
    MSubclass::AttachMessage(&a, hWnd, kDone);
    EXPECT_EQ(send(955), 77);
    // Calls the stored procedure directly, so the trail gets the same entry a second time.
    EXPECT_EQ(MSubclass::CallOldWindowProc(hWnd, 955, 0, 0), 77);
    EXPECT_EQ(trail, (std::vector<std::string>{"old 955", "old 955"}));
}

TEST_F(RoutingTest, PostedNoticesReachTheSink) {
    MSubclass::AttachMessage(&a, hWnd, kDone);
    platform::PostMessageA(hWnd, kDone, 0, 0);
    // A posted message waits in the queue, so the sink is called only from here.
    platform::PumpMessages();
    EXPECT_EQ(trail, (std::vector<std::string>{"a 957 current 957"}));
}

TEST_F(RoutingTest, FacadeOffersTheSameOperations) {
    GSubclass g;
    g.AttachMessage(&a, hWnd, kDone);
    // Goes past the attached sink straight to oldProc, hence 77 although a would consume the
    // message.
    EXPECT_EQ(g.CallOldWindowProc(hWnd, kDone, 0, 0), 77);
    send(kDone);
    // Read after the send has returned: the number of the last routed message is kept.
    EXPECT_EQ(g.CurrentMessage(), kDone);
    g.DetachMessage(&a, hWnd, kDone);
    EXPECT_EQ(platform::CountPropsA(hWnd), 0u);
}

} // namespace
