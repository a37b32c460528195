/*
 * Routes a window's messages to sinks by putting SubclassWindowProc in place of the window's
 * procedure. The table lives in the window's own properties: the number of attachments, the
 * previous procedure, and for each message a count and its sinks, numbered from 1. AttachMessage
 * swaps the procedure at a window's first attachment and DetachMessage puts it back at the last.
 * In between, SubclassWindowProc looks up the message's sinks, calls the newest first, and fits in
 * the previous procedure as their MsgResponse asks.
 */
#include "Control/playback/MSubclass.h"

#include "Platform/base/RuntimeError.h"

namespace sonkara::MSubclass {

using platform::HWND;

namespace {

// Shared by all windows. It keeps the last routed message after the dispatch ends, and a nested
// dispatch to a sink overwrites it.
std::int32_t currentMessage = 0;

std::string num(std::int64_t v) {
    return std::to_string(v);
}
std::string hwndText(HWND hWnd) {
    return num(static_cast<std::int32_t>(hWnd));
}

std::intptr_t readProp(HWND hWnd, const std::string& name) {
    return platform::GetPropA(hWnd, name);
}

// False when the window refused to store the value; removing one always succeeds.
bool writeProp(HWND hWnd, const std::string& name, std::intptr_t value) {
    // Zero is stored by removing the property, so a count of 0 and a count never written read the
    // same.
    if (value == 0) {
        platform::RemovePropA(hWnd, name);
        return true;
    }
    return platform::SetPropA(hWnd, name, value) != 0;
}

std::int32_t WindowAttachCount(HWND h) {
    return static_cast<std::int32_t>(readProp(h, WindowAttachCountName(h)));
}
bool setWindowAttachCount(HWND h, std::int32_t v) {
    return writeProp(h, WindowAttachCountName(h), v);
}

std::intptr_t OldWindowProc(HWND h) {
    return readProp(h, OldWindowProcName(h));
}
bool setOldWindowProc(HWND h, std::intptr_t v) {
    return writeProp(h, OldWindowProcName(h), v);
}

std::int32_t MessageSinkCount(HWND h, std::int32_t m) {
    return static_cast<std::int32_t>(readProp(h, MessageSinkCountName(h, m)));
}
bool setMessageSinkCount(HWND h, std::int32_t m, std::int32_t v) {
    return writeProp(h, MessageSinkCountName(h, m), v);
}

std::intptr_t MessageSink(HWND h, std::int32_t m, std::int32_t i) {
    return readProp(h, MessageSinkName(h, m, i));
}
bool setMessageSink(HWND h, std::int32_t m, std::int32_t i, std::intptr_t v) {
    return writeProp(h, MessageSinkName(h, m, i), v);
}

std::intptr_t identity(ISubclass* iwp) {
    return reinterpret_cast<std::intptr_t>(iwp);
}

bool IsOwnWindow(HWND hWnd) {
    std::uint32_t process = 0;
    platform::GetWindowThreadProcessId(hWnd, &process);
    return process == platform::GetCurrentProcessId();
}

[[noreturn]] void raiseRouting(std::int32_t code, const char* text) {
    throw RuntimeError(kErrorBase + code, text, kErrorSource);
}

[[noreturn]] void raiseStoreFailed() {
    throw RuntimeError::of(RuntimeError::InvalidCall);
}

std::intptr_t sharedProc() {
    return reinterpret_cast<std::intptr_t>(&SubclassWindowProc);
}

void ReleaseWindow(HWND hWnd) {
    if (WindowAttachCount(hWnd) > 0) {
        std::intptr_t old = OldWindowProc(hWnd);
        if (old != 0)
            platform::SetWindowLongA(hWnd, platform::GWL_WNDPROC, old);
        setOldWindowProc(hWnd, 0);
        setWindowAttachCount(hWnd, 0);
    }
}

} // namespace

// The "C" keeps the names apart: for window 500 and message 16 they are "C500" for the
// attachments, "500" for the old procedure, "500#16C" for the sink count and "500#16#1" for the
// first sink.
std::string WindowAttachCountName(HWND hWnd) {
    std::string name = "C"; // appended, not "C" + text: GCC 12 -O3 warns on that falsely
    name += hwndText(hWnd);
    return name;
}
std::string OldWindowProcName(HWND hWnd) {
    return hwndText(hWnd);
}
std::string MessageSinkCountName(HWND hWnd, std::int32_t iMsg) {
    return hwndText(hWnd) + "#" + num(iMsg) + "C";
}
std::string MessageSinkName(HWND hWnd, std::int32_t iMsg, std::int32_t index) {
    return hwndText(hWnd) + "#" + num(iMsg) + "#" + num(index);
}

// The sink is stored before the procedure is swapped, and a step that fails takes back the earlier
// ones before it throws. One sink may attach to several messages, but only once to each.
void AttachMessage(ISubclass* iwp, HWND hWnd, std::int32_t iMsg) {
    if (platform::IsWindow(hWnd) == 0)
        raiseRouting(kErrInvalidWindow, "Invalid window");
    if (!IsOwnWindow(hWnd))
        raiseRouting(kErrExternalWindow, "Can't modify external window");

    const std::int32_t n = MessageSinkCount(hWnd, iMsg);
    for (std::int32_t i = 1; i <= n; ++i)
        if (MessageSink(hWnd, iMsg, i) == identity(iwp))
            raiseRouting(kErrAlreadyHandled, "Message already handled by another class");

    if (!setMessageSinkCount(hWnd, iMsg, n + 1))
        raiseStoreFailed();

    if (!setMessageSink(hWnd, iMsg, n + 1, identity(iwp))) {
        setMessageSinkCount(hWnd, iMsg, n);
        raiseStoreFailed();
    }

    auto undoEntry = [&] {
        setMessageSink(hWnd, iMsg, n + 1, 0);
        setMessageSinkCount(hWnd, iMsg, n);
    };

    // Only the first attachment swaps the procedure. Doing it again would store SubclassWindowProc
    // as its own previous procedure, and calls to that would never end.
    if (WindowAttachCount(hWnd) == 0) {
        std::intptr_t old = platform::SetWindowLongA(hWnd, platform::GWL_WNDPROC, sharedProc());
        if (old == 0) {
            undoEntry();
            raiseRouting(kErrCantSubclass, "Can't subclass window");
        }
        // Without a stored previous procedure SubclassWindowProc answers 0 to everything, so the
        // swap is taken back.
        if (!setOldWindowProc(hWnd, old)) {
            platform::SetWindowLongA(hWnd, platform::GWL_WNDPROC, old);
            undoEntry();
            raiseStoreFailed();
        }
    }

    if (!setWindowAttachCount(hWnd, WindowAttachCount(hWnd) + 1)) {
        undoEntry();
        // A count still at 0 means this call did the swap; with earlier attachments the procedure
        // must stay for them.
        if (WindowAttachCount(hWnd) == 0 && OldWindowProc(hWnd) != 0) {
            platform::SetWindowLongA(hWnd, platform::GWL_WNDPROC, OldWindowProc(hWnd));
            setOldWindowProc(hWnd, 0);
        }
        raiseStoreFailed();
    }
}

// A window that is gone or foreign, or a sink that is not attached, is passed over silently, so
// detaching twice does no harm.
void DetachMessage(ISubclass* iwp, HWND hWnd, std::int32_t iMsg) {
    if (platform::IsWindow(hWnd) == 0 || !IsOwnWindow(hWnd))
        return;
    const std::int32_t n = MessageSinkCount(hWnd, iMsg);
    if (n <= 0)
        return;
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (MessageSink(hWnd, iMsg, i) == identity(iwp)) {
            k = i;
            break;
        }
    }
    if (k == 0)
        return;
    // Closes the gap so that the numbers stay 1 to n: with A, B, C attached, detaching A leaves B
    // at 1, C at 2 and a count of 2.
    for (std::int32_t j = k; j < n; ++j)
        setMessageSink(hWnd, iMsg, j, MessageSink(hWnd, iMsg, j + 1));
    setMessageSink(hWnd, iMsg, n, 0);
    setMessageSinkCount(hWnd, iMsg, n - 1);

    if (WindowAttachCount(hWnd) == 1) {
        std::intptr_t old = OldWindowProc(hWnd);
        if (old != 0)
            platform::SetWindowLongA(hWnd, platform::GWL_WNDPROC, old);
        setOldWindowProc(hWnd, 0);
    }
    setWindowAttachCount(hWnd, WindowAttachCount(hWnd) - 1);
}

std::int32_t CurrentMessage() {
    return currentMessage;
}

// Lets a sink run the previous procedure at a moment it chooses. The dispatch does not notice this
// call, so if the sink called last also answers emrPostProcess, the previous procedure runs twice.
std::intptr_t CallOldWindowProc(HWND hWnd, std::int32_t iMsg, std::intptr_t wParam,
                                std::intptr_t lParam) {
    std::intptr_t old = OldWindowProc(hWnd);
    if (old == 0)
        return 0;
    return platform::CallWindowProcA(old, hWnd, static_cast<std::uint32_t>(iMsg), wParam, lParam);
}

std::intptr_t SubclassWindowProc(HWND hWnd, std::uint32_t uMsg, std::intptr_t wParam,
                                 std::intptr_t lParam) {
    const auto iMsg = static_cast<std::int32_t>(uMsg);
    const std::intptr_t old = OldWindowProc(hWnd);
    if (old == 0)
        return 0;

    bool called = false;
    std::intptr_t result = 0;
    ISubclass* last = nullptr;

    // Read once: a sink added at n + 1 during a call waits for the next message.
    const std::int32_t n = MessageSinkCount(hWnd, iMsg);
    if (n > 0) {
        // Entries are re-read at each step: a sink that detaches during its own call
        // leaves a 0 behind, which is skipped.
        for (std::int32_t i = n; i >= 1; --i) {
            const std::intptr_t id = MessageSink(hWnd, iMsg, i);
            if (id == 0)
                continue;
            auto* sink = reinterpret_cast<ISubclass*>(id);
            currentMessage = iMsg;
            // Only sink 1, the last to be called, is asked this. With three sinks, 3 and 2 run
            // first, then the previous procedure, then sink 1.
            if (i == 1 && sink->MsgResponse() == emrPreprocess && !called) {
                result = platform::CallWindowProcA(old, hWnd, uMsg, wParam, lParam);
                called = true;
            }
            // Set again because the previous procedure may have dispatched other messages
            // meanwhile.
            currentMessage = iMsg;
            // Each result replaces the one before, so the sink called last decides the answer.
            result = sink->WindowProc(hWnd, iMsg, wParam, lParam);
            last = sink;
        }
        if (!last)
            return result;
        currentMessage = iMsg;
        // The sink is asked after its WindowProc has returned, so it must outlive that call. Here
        // the previous procedure's result replaces the sink's.
        if (last->MsgResponse() == emrPostProcess && !called)
            result = platform::CallWindowProcA(old, hWnd, uMsg, wParam, lParam);
        return result;
    }

    // The release removes the stored procedure, but old was read beforehand and can still take the
    // message.
    if (uMsg == platform::WM_DESTROY)
        ReleaseWindow(hWnd);
    return platform::CallWindowProcA(old, hWnd, uMsg, wParam, lParam);
}

} // namespace sonkara::MSubclass
