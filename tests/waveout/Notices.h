/*
 * Support for the wave-out tests: a window whose procedure appends each message it receives to a
 * list, plus ready-filled sound buffers and PCM formats to play. Messages reach the list while
 * PumpMessages runs, so the queries pump first and read afterwards. The list is static and shared
 * by all instances, which is why two recorders alive together would mix their notices.
 */
#pragma once

#include "Platform/waveout/WaveOut.h"
#include "Platform/window/Window.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace sonkara::test {

// A window that records every device notice posted to it. One at a time.
class Notices final {
public:
    struct Notice {
        std::uint32_t msg;
        std::intptr_t wParam;
        std::intptr_t lParam;
        friend bool operator==(const Notice&, const Notice&) = default;
    };

    // The list outlives each instance, so what an earlier test left in it is dropped before the
    // new window can receive anything.
    Notices() {
        log().clear();
        hWnd = platform::RegisterWindow(&object_);
        platform::SetWindowLongA(hWnd, platform::GWL_WNDPROC,
                                 reinterpret_cast<std::intptr_t>(&proc));
    }
    // The window is registered for the address of object_, so a copy would share the handle but
    // not the object behind it.
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    // Forgets what came so far (delivering what is still waiting first).
    void clear() {
        platform::PumpMessages();
        log().clear();
    }
    // Returns the live list, not a snapshot: a later pump may add to it or move its storage, so
    // copy it to keep a fixed state.
    const std::vector<Notice>& all() {
        platform::PumpMessages();
        return log();
    }
    std::size_t count(std::uint32_t msg) {
        std::size_t n = 0;
        for (const Notice& x : all())
            n += x.msg == msg;
        return n;
    }
    // Pumps until `done` holds or `seconds` pass; returns whether it held.
    bool waitFor(const std::function<bool()>& done, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds));
        for (;;) {
            platform::PumpMessages();
            // Tested before the clock, so even a wait of 0 seconds pumps and tests once.
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool waitForCount(std::uint32_t msg, std::size_t n, double seconds = 10) {
        // A surplus notice also ends the wait, so an exact number needs a check of its own.
        return waitFor([&] { return count(msg) >= n; }, seconds);
    }
    // The headers of the MM_WOM_DONE notices, in arrival order.
    std::vector<const platform::WAVEHDR*> done() {
        std::vector<const platform::WAVEHDR*> v;
        for (const Notice& x : all())
            if (x.msg == platform::MM_WOM_DONE)
                v.push_back(reinterpret_cast<const platform::WAVEHDR*>(x.lParam));
        return v;
    }

    platform::HWND hWnd = 0;

private:
    // Static because the window procedure is a plain function with no instance to write to.
    static std::vector<Notice>& log() {
        static std::vector<Notice> l;
        return l;
    }
    static std::intptr_t proc(platform::HWND, std::uint32_t m, std::intptr_t w, std::intptr_t l) {
        log().push_back({m, w, l});
        return 0;
    }
    QObject object_;
};

// Buffers with fixed addresses and distinct contents.
struct Buffers {
    Buffers(std::size_t count, std::size_t bytes) : data(count), hdr(count) {
        for (std::size_t i = 0; i < count; ++i) {
            data[i].resize(bytes);
            // Buffer 0 starts 0, 7, 14 and buffer 1 starts 131, 138, 145, so swapped buffers show
            // up in the played bytes.
            for (std::size_t j = 0; j < bytes; ++j)
                data[i][j] = static_cast<char>((i * 131 + j * 7) & 0xFF);
            // Both vectors have their final length by now, so this pointer and the header
            // addresses hold as long as neither is resized.
            hdr[i].lpData = data[i].data();
            hdr[i].dwBufferLength = static_cast<std::uint32_t>(bytes);
            hdr[i].dwUser = i;
        }
    }
    // The headers in their order, as the MM_WOM_DONE notices should name them.
    std::vector<const platform::WAVEHDR*> headers() const {
        std::vector<const platform::WAVEHDR*> v;
        for (const platform::WAVEHDR& h : hdr)
            v.push_back(&h);
        return v;
    }
    // Goes by the size of data, not by dwBufferLength: a test that shortens a header must trim the
    // result itself.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> all;
        for (const auto& d : data)
            all.insert(all.end(), d.begin(), d.end());
        return all;
    }
    std::vector<std::vector<char>> data;
    std::vector<platform::WAVEHDR> hdr;
};

inline WAVEFORMATEX pcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz 176400 bytes a
    // second.
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

} // namespace sonkara::test
