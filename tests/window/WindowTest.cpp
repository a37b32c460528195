/*
 * Exercises the window layer that gives a QObject a handle, a procedure, properties and a place in
 * the message queue. Tests install recordingProc or nestingProc with SetWindowLongA, send or post
 * messages, and compare what the procedure left in the globals seen and heard. SendMessageA
 * returns the procedure's answer at once, whereas posted messages wait until PumpMessages or the
 * Qt event loop delivers them. The fixture empties seen before each test; a test that uses
 * nestingProc has to clear heard and reset onFirst itself.
 */
#include "Platform/window/Window.h"
#include "Platform/window/LastError.h"
#include "Platform/window/testing/WindowTestSeams.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

using namespace sonkara::platform;

namespace {

// One call of recordingProc. The defaulted comparison covers every field, so an expected list also
// fixes the order and whether the handle was still valid.
struct Seen {
    HWND hWnd;
    std::uint32_t msg;
    std::intptr_t wParam;
    std::intptr_t lParam;
    bool alive; // IsWindow at the time of the call
    friend bool operator==(const Seen&, const Seen&) = default;
};
// Has no lock: the poster threads only post, and the procedure that fills it runs on the thread
// that delivers.
std::vector<Seen> seen;

// Answers the message number plus 1000, so a result such as 1007 for message 7 proves that this
// procedure ran and not the default one, which answers 0.
std::intptr_t recordingProc(HWND h, std::uint32_t m, std::intptr_t w, std::intptr_t l) {
    seen.push_back({h, m, w, l, IsWindow(h) != 0});
    return static_cast<std::intptr_t>(m) + 1000;
}

// Runs the GUI thread's event loop until `done` holds or `limit` has passed.
bool runEventsUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is asked first, so nothing is processed when it already holds. Each round
    // waits at most 10 ms for events, which keeps the limit in view.
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met in the last round counts even if the limit has passed.
    return done();
}

// What a procedure does on message 957 with wParam 1: the tests below set it.
std::function<void()> onFirst;
int nesting = 0; // event loops the procedure runs, now
// A message with the depth at which it arrived: 0 from the outer delivery, 1 from an event loop
// running inside the procedure.
struct Heard {
    std::intptr_t wParam;
    int nesting;
    friend bool operator==(const Heard&, const Heard&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Heard& h) {
        return o << "{" << h.wParam << ", nesting " << h.nesting << "}";
    }
};
std::vector<Heard> heard;

// Ignores everything but 957, so a WM_DESTROY never shows up in heard.
std::intptr_t nestingProc(HWND, std::uint32_t m, std::intptr_t w, std::intptr_t) {
    if (m != 957)
        return 0;
    // Recorded before onFirst runs, so message 1 stands ahead of whatever its nested loop
    // delivers, and with the outer depth.
    heard.push_back({w, nesting});
    if (w == 1 && onFirst) {
        ++nesting;
        onFirst();
        --nesting;
    }
    return 0;
}

std::intptr_t asInt(WNDPROC p) {
    return reinterpret_cast<std::intptr_t>(p);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous test's object may have sent WM_DESTROY to recordingProc when its fixture
        // went away, so leftovers are possible here.
        seen.clear();
        object = std::make_unique<QObject>();
        hWnd = RegisterWindow(object.get());
    }
    // The seams outlive the fixture object; one left in place would refuse stores in later tests.
    void TearDown() override { ClearWindowTestSeams(); }

    std::unique_ptr<QObject> object;
    HWND hWnd = 0;
};

TEST_F(WindowTest, HandlesAreNonZeroDistinctAndFoundByObject) {
    QObject other;
    const HWND h2 = RegisterWindow(&other);
    EXPECT_NE(hWnd, 0u);
    EXPECT_NE(h2, 0u);
    EXPECT_NE(hWnd, h2);
    EXPECT_EQ(RegisterWindow(object.get()), hWnd) << "one handle per object";
    EXPECT_EQ(WindowFromObject(object.get()), hWnd);
    EXPECT_EQ(IsWindow(hWnd), 1);
    EXPECT_EQ(IsWindow(0), 0);
    EXPECT_EQ(IsWindow(0xDEAD), 0);
}

TEST_F(WindowTest, ProcedureStartsAsDefaultAndIsReplaced) {
    EXPECT_EQ(SendMessageA(hWnd, 123, 0, 0), 0) << "the default procedure answers 0";
    const std::intptr_t old = SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    EXPECT_EQ(old, asInt(&DefWindowProcA));
    EXPECT_EQ(SendMessageA(hWnd, 7, 1, 2), 1007);
    EXPECT_EQ(SetWindowLongA(hWnd, GWL_WNDPROC, old), asInt(&recordingProc));
    EXPECT_EQ(CallWindowProcA(asInt(&recordingProc), hWnd, 8, 0, 0), 1008);
    // A null procedure is not called; the answer is 0.
    EXPECT_EQ(CallWindowProcA(0, hWnd, 8, 0, 0), 0);
}

TEST_F(WindowTest, SetWindowLongRefusesWhatItCannotDo) {
    const std::intptr_t proc = asInt(&recordingProc);
    EXPECT_EQ(SetWindowLongA(0xDEAD, GWL_WNDPROC, proc), 0) << "bad handle";
    EXPECT_EQ(SetWindowLongA(hWnd, -16, proc), 0) << "another index";
    EXPECT_EQ(SetWindowLongA(hWnd, GWL_WNDPROC, 0), 0) << "null procedure";
    // The second seam is asked about procedure changes, and true means refuse. The first is left
    // empty.
    SetWindowTestSeams({{}, [](HWND, std::int32_t) { return true; }});
    EXPECT_EQ(SetWindowLongA(hWnd, GWL_WNDPROC, proc), 0) << "refused by the seam";
    ClearWindowTestSeams();
    EXPECT_EQ(SetWindowLongA(hWnd, GWL_WNDPROC, proc), asInt(&DefWindowProcA))
        << "the refusals changed nothing";
}

TEST_F(WindowTest, PropertiesHoldPointerSizedValues) {
    // Both 32-bit halves carry bits, so losing the upper one would change the value.
    const std::intptr_t big = static_cast<std::intptr_t>(0x7FEDCBA987654321LL);
    EXPECT_EQ(SetPropA(hWnd, "1312#957#1", big), 1);
    EXPECT_EQ(GetPropA(hWnd, "1312#957#1"), big) << "nothing truncated to 32 bits";
    EXPECT_EQ(GetPropA(hWnd, "missing"), 0);
    EXPECT_EQ(CountPropsA(hWnd), 1u);
    EXPECT_EQ(RemovePropA(hWnd, "1312#957#1"), big);
    // Removing hands back the stored value, so a second removal finds nothing and gives 0.
    EXPECT_EQ(RemovePropA(hWnd, "1312#957#1"), 0);
    EXPECT_EQ(CountPropsA(hWnd), 0u);
    EXPECT_EQ(SetPropA(0xDEAD, "x", 1), 0);
    EXPECT_EQ(GetPropA(0xDEAD, "x"), 0);
}

TEST_F(WindowTest, SeamRefusesChosenStoresOnly) {
    SetWindowTestSeams(
        {[](HWND, const std::string& name, std::intptr_t) { return name == "b"; }, {}});
    EXPECT_EQ(SetPropA(hWnd, "a", 1), 1);
    EXPECT_EQ(SetPropA(hWnd, "b", 2), 0);
    EXPECT_EQ(GetPropA(hWnd, "b"), 0) << "a refused store stores nothing";
}

TEST_F(WindowTest, PostedMessagesArriveInOrderThroughTheCurrentProcedure) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    // A real address as lParam shows that a pointer passes through the queue whole.
    const std::intptr_t address = reinterpret_cast<std::intptr_t>(&seen);
    EXPECT_EQ(PostMessageA(hWnd, 957, 1, address), 1);
    EXPECT_EQ(PostMessageA(hWnd, 956, 2, 0), 1);
    EXPECT_TRUE(seen.empty()) << "posting never delivers at once";
    EXPECT_EQ(PumpMessages(), 2u);
    EXPECT_EQ(seen, (std::vector<Seen>{{hWnd, 957, 1, address, true}, {hWnd, 956, 2, 0, true}}));
}

// A look into the queue: only the messages of that window, message and wParam still
// waiting are counted, and counting takes none of them.
TEST_F(WindowTest, CountWaitingMessagesCountsTheMatchingOnesWithoutTakingThem) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    QObject otherObject;
    const HWND other = RegisterWindow(&otherObject);
    SetWindowLongA(other, GWL_WNDPROC, asInt(&recordingProc));
    EXPECT_EQ(CountWaitingMessages(hWnd, 957, 5), 0u);
    PostMessageA(hWnd, 957, 5, 1);
    PostMessageA(hWnd, 957, 6, 2);  // another wParam
    PostMessageA(hWnd, 956, 5, 3);  // another message
    PostMessageA(other, 957, 5, 4); // another window
    PostMessageA(hWnd, 957, 5, 5);
    // The posts with lParam 1 and 5 match; lParam itself plays no part in the count.
    EXPECT_EQ(CountWaitingMessages(hWnd, 957, 5), 2u);
    EXPECT_EQ(CountWaitingMessages(hWnd, 957, 6), 1u);
    EXPECT_EQ(CountWaitingMessages(other, 957, 5), 1u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(PumpMessages(), 5u);
    ASSERT_EQ(seen.size(), 5u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].lParam, static_cast<std::intptr_t>(i + 1)); // in order, all of them
    EXPECT_EQ(CountWaitingMessages(hWnd, 957, 5), 0u);
}

TEST_F(WindowTest, PostsFromOtherThreadsKeepTheirOrder) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    std::thread t([h = hWnd] {
        for (int i = 0; i < 100; ++i)
            PostMessageA(h, 957, i, 0);
    });
    // Joined before pumping, so all 100 messages are already waiting and only their order is in
    // question.
    t.join();
    PumpMessages();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i].wParam, i);
}

// Devices post from their own threads while the GUI thread delivers: every message arrives
// once, each thread's in its order.
TEST_F(WindowTest, PostsFromSeveralThreadsAtOnceAllArriveInEachThreadsOrder) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::atomic<int> ready{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([h = hWnd, t, &ready] {
            // All start together, so that their posts overlap.
            ready.fetch_add(1);
            // Holds each thread until all four have counted themselves in.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i)
                PostMessageA(h, 957, i, t);
        });
    // Delivers while the threads still post. The result is kept and checked only after the joins,
    // because leaving the test with a joinable thread would end the process.
    const bool all =
        runEventsUntil([] { return seen.size() >= kThreads * kEach; }, std::chrono::seconds(30));
    for (auto& p : posters)
        p.join();
    EXPECT_TRUE(all);
    // Takes in whatever is still queued once no thread can post, so a message delivered twice
    // would push the size above 1200.
    PumpMessages();
    ASSERT_EQ(seen.size(), std::size_t{kThreads * kEach});
    // Per thread, the wParam due next. lParam names the thread, so messages of different threads
    // may mix freely while each thread must count 0, 1, 2 up to 299.
    std::vector<std::intptr_t> next(kThreads, 0);
    for (const Seen& m : seen) {
        // An ASSERT, since lParam is used as an index just below.
        ASSERT_GE(m.lParam, 0);
        ASSERT_LT(m.lParam, kThreads);
        EXPECT_EQ(m.wParam, next[static_cast<std::size_t>(m.lParam)]++) << "thread " << m.lParam;
    }
}

TEST_F(WindowTest, MessagesToADeadWindowAreRefusedOrDropped) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    EXPECT_EQ(PostMessageA(hWnd, 957, 0, 0), 1);
    // Runs the procedure with WM_DESTROY before returning. The message posted earlier is still
    // queued then and is dropped at the pump.
    UnregisterWindow(hWnd);
    EXPECT_EQ(PostMessageA(hWnd, 957, 0, 0), 0);
    PumpMessages();
    ASSERT_EQ(seen.size(), 1u) << "only WM_DESTROY ran; the queued post was dropped";
    EXPECT_EQ(seen[0].msg, WM_DESTROY);
    EXPECT_EQ(SendMessageA(hWnd, 1, 0, 0), 0);
}

TEST_F(WindowTest, PostedMessagesArriveThroughTheEventLoop) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    std::thread t([h = hWnd] {
        for (int i = 0; i < 50; ++i)
            PostMessageA(h, 957, i, 0);
    });
    t.join();
    ASSERT_TRUE(runEventsUntil([] { return seen.size() >= 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i].wParam, i);
    // The event loop alone has emptied the queue.
    EXPECT_EQ(PumpMessages(), 0u);
}

// A procedure that runs an event loop (a modal dialog, a yield to the host) gets the
// messages posted after its own there, in order, and none of them twice.
TEST_F(WindowTest, AnEventLoopInAProcedureDeliversTheRestInOrder) {
    const std::vector<std::pair<const char*, std::function<void()>>> loops = {
        {"processEvents", [] { runEventsUntil([] { return heard.size() >= 4; }); }},
        {"QEventLoop::exec",
         [] {
             QEventLoop loop;
             QTimer check;
             QObject::connect(&check, &QTimer::timeout, [&] {
                 if (heard.size() >= 4)
                     loop.quit();
             });
             check.start(1);
             // Ends the nested loop after two seconds if the messages do not come, so a failure
             // shows up as a wrong list and not as a hang.
             QTimer::singleShot(2000, &loop, &QEventLoop::quit);
             loop.exec();
         }},
    };
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&nestingProc));
    for (const auto& [name, loop] : loops) {
        SCOPED_TRACE(name);
        heard.clear();
        onFirst = loop;
        for (int i = 1; i <= 4; ++i)
            PostMessageA(hWnd, 957, i, 0);
        ASSERT_TRUE(runEventsUntil([] { return heard.size() >= 4; }));
        // Message 1 arrives at depth 0 and starts the loop; 2, 3 and 4 arrive inside it at depth
        // 1.
        EXPECT_EQ(heard, (std::vector<Heard>{{1, 0}, {2, 1}, {3, 1}, {4, 1}}));
        // The condition never holds, so this runs the full 100 ms and gives a repeated delivery
        // time to appear.
        runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(heard.size(), 4u);
    }
    // onFirst is global and would otherwise run in the next test that uses nestingProc.
    onFirst = nullptr;
}

TEST_F(WindowTest, MessagesPostedDuringADeliveryWaitForTheNextOne) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&nestingProc));
    heard.clear();
    // Message 3 is posted while message 1 is being delivered. The pump in progress returns 2 and
    // leaves it for the next pump, which returns 1.
    onFirst = [h = hWnd] { PostMessageA(h, 957, 3, 0); };
    PostMessageA(hWnd, 957, 1, 0);
    PostMessageA(hWnd, 957, 2, 0);
    EXPECT_EQ(PumpMessages(), 2u);
    EXPECT_EQ(heard, (std::vector<Heard>{{1, 0}, {2, 0}}));
    EXPECT_EQ(PumpMessages(), 1u);
    EXPECT_EQ(heard.back(), (Heard{3, 0}));
    onFirst = nullptr;
}

TEST_F(WindowTest, AWindowDestroyedDuringADeliveryGetsNothingMore) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&nestingProc));
    QObject other;
    const HWND second = RegisterWindow(&other);
    SetWindowLongA(second, GWL_WNDPROC, asInt(&recordingProc));
    heard.clear();
    // Message 1 destroys the second window while message 2 is still waiting for it. That one is
    // dropped, and message 3 to the first window still arrives.
    onFirst = [second] { UnregisterWindow(second); };
    PostMessageA(hWnd, 957, 1, 0);
    PostMessageA(second, 957, 2, 0);
    PostMessageA(hWnd, 957, 3, 0);
    ASSERT_TRUE(runEventsUntil([] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (std::vector<Heard>{{1, 0}, {3, 0}}));
    ASSERT_EQ(seen.size(), 1u) << "only WM_DESTROY reached the second window";
    EXPECT_EQ(seen[0].msg, WM_DESTROY);
    onFirst = nullptr;
}

TEST_F(WindowTest, DestroyingTheObjectSendsWmDestroyWhileTheWindowIsAlive) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    SetPropA(hWnd, "p", 5);
    object.reset();
    // The last field is true: the handle is still valid during WM_DESTROY and becomes invalid,
    // with its properties gone, only afterwards.
    EXPECT_EQ(seen, (std::vector<Seen>{{hWnd, WM_DESTROY, 0, 0, true}}));
    EXPECT_EQ(IsWindow(hWnd), 0);
    EXPECT_EQ(GetPropA(hWnd, "p"), 0);
    EXPECT_EQ(CountPropsA(hWnd), 0u);
}

TEST_F(WindowTest, UnregisterSendsWmDestroyOnceAndKeepsTheObject) {
    SetWindowLongA(hWnd, GWL_WNDPROC, asInt(&recordingProc));
    UnregisterWindow(hWnd);
    // The handle is already dead, so this call does nothing and sends no second WM_DESTROY.
    UnregisterWindow(hWnd);
    EXPECT_EQ(WindowFromObject(object.get()), 0u);
    object.reset(); // no second WM_DESTROY from the object's end
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(WindowTest, OwnershipNamesTheProcess) {
    std::uint32_t pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(hWnd, &pid), 0u);
    EXPECT_EQ(pid, GetCurrentProcessId());
    QObject foreign;
    // The second argument sets the owning process; without it the window belongs to the current
    // one.
    const HWND f = RegisterWindow(&foreign, GetCurrentProcessId() + 1);
    GetWindowThreadProcessId(f, &pid);
    EXPECT_EQ(pid, GetCurrentProcessId() + 1);
    EXPECT_EQ(GetWindowThreadProcessId(0xDEAD, &pid), 0u);
    // A bad handle also overwrites the output with 0, so the earlier process id does not linger.
    EXPECT_EQ(pid, 0u);
}

TEST(LastErrorTest, IsKeptPerThread) {
    SetLastError(42);
    // Starts at 1, so the 0 expected below must have come from the new thread's own GetLastError.
    std::uint32_t other = 1;
    std::thread t([&] {
        other = GetLastError();
        SetLastError(7);
    });
    t.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 42u);
}

} // namespace
