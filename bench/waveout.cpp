// Wave output: CPU cost per second of audio played, and the time from a write until its
// MM_WOM_DONE is handled on the GUI thread, on the null backend and on the ALSA backend
// over ALSA's null plugin (no sound card needed).
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/WaveBackendTable.h"
#include "Platform/window/Window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

using namespace sonkara;
using namespace sonkara::platform;

namespace {

std::size_t doneCount = 0;

std::intptr_t countingProc(platform::HWND, std::uint32_t msg, std::intptr_t, std::intptr_t) {
    if (msg == MM_WOM_DONE)
        ++doneCount;
    return 0;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

WAVEFORMATEX cdFormat() {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
    return f;
}

// Points ALSA at a private configuration whose default PCM is the null plugin.
void useAlsaNullPlugin() {
    static QTemporaryDir dir;
    const std::string rc = dir.filePath("asoundrc").toStdString();
    std::ofstream(rc) << "pcm.!default { type null }\n";
    ::setenv("ALSA_CONFIG_PATH", rc.c_str(), 1);
}

struct Window {
    Window() {
        doneCount = 0;
        hWnd = platform::RegisterWindow(&object);
        platform::SetWindowLongA(hWnd, platform::GWL_WNDPROC,
                                 reinterpret_cast<std::intptr_t>(&countingProc));
    }
    ~Window() { platform::UnregisterWindow(hWnd); }
    void waitForDone(std::size_t n) {
        while (doneCount < n)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QObject object;
    platform::HWND hWnd = 0;
};

std::unique_ptr<WaveBackend> makeBackend(bool alsa) {
    if (alsa)
        useAlsaNullPlugin();
    return MakeWaveBackend(alsa ? "alsa" : "null");
}

// Installs the backend the benchmark's argument names (0 null, 1 ALSA) and opens its
// default device for CD audio; false (with the benchmark skipped) when it cannot.
bool openCdDevice(benchmark::State& state, const Window& w, HWAVEOUT& h) {
    std::unique_ptr<WaveBackend> backend = makeBackend(state.range(0) != 0);
    if (!backend) {
        state.SkipWithError("this build has no such backend");
        return false;
    }
    InstallWaveBackend(std::move(backend));
    const WAVEFORMATEX f = cdFormat();
    if (waveOutOpen(&h, WAVE_MAPPER, &f, w.hWnd, 0, CALLBACK_WINDOW) != 0) {
        state.SkipWithError("waveOutOpen failed");
        return false;
    }
    return true;
}

// Plays one second of CD audio per iteration through a ring of ten 8000-byte buffers,
// refilled as each comes back, the way the playback engine does.
void BM_PlayOneSecond(benchmark::State& state) {
    Window w;
    HWAVEOUT h = 0;
    if (!openCdDevice(state, w, h))
        return;
    const WAVEFORMATEX f = cdFormat();
    std::vector<std::vector<char>> data(10, std::vector<char>(8000));
    std::vector<WAVEHDR> hdr(10);
    for (std::size_t i = 0; i < 10; ++i) {
        hdr[i].lpData = data[i].data();
        hdr[i].dwBufferLength = 8000;
        waveOutPrepareHeader(h, &hdr[i], sizeof(WAVEHDR));
    }
    const std::size_t buffersPerSecond = f.nAvgBytesPerSec / 8000; // 22, about 0.998 s
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t base = doneCount;
        std::size_t written = 0;
        for (; written < 10; ++written)
            waveOutWrite(h, &hdr[written % 10], sizeof(WAVEHDR));
        while (doneCount - base < buffersPerSecond) {
            const std::size_t before = doneCount;
            w.waitForDone(before + 1);
            for (std::size_t k = before; k < doneCount && written < buffersPerSecond;
                 ++k, ++written)
                waveOutWrite(h, &hdr[written % 10], sizeof(WAVEHDR));
        }
        waveOutReset(h);
        w.waitForDone(doneCount); // nothing left to wait for; keeps the loop symmetric
        QCoreApplication::processEvents();
        cpu += processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double audioSeconds =
        static_cast<double>(state.iterations()) * buffersPerSecond * 8000 / f.nAvgBytesPerSec;
    state.counters["cpu_ms_per_audio_s"] = cpu * 1000 / audioSeconds;
    state.counters["cpu_percent_of_core"] = wall > 0 ? 100 * cpu / wall : 0;
    for (auto& x : hdr)
        waveOutUnprepareHeader(h, &x, sizeof(WAVEHDR));
    waveOutClose(h);
    QCoreApplication::processEvents();
    InstallWaveBackend(nullptr);
}
BENCHMARK(BM_PlayOneSecond)
    ->ArgName("alsa")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// A one-frame buffer: the time is the device's hand-off plus the notice's trip through
// the GUI thread's event queue.
void BM_WriteToNotice(benchmark::State& state) {
    Window w;
    HWAVEOUT h = 0;
    if (!openCdDevice(state, w, h))
        return;
    QCoreApplication::processEvents(); // MM_WOM_OPEN
    char frame[4] = {};
    WAVEHDR hdr;
    hdr.lpData = frame;
    hdr.dwBufferLength = sizeof frame;
    waveOutPrepareHeader(h, &hdr, sizeof hdr);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t target = doneCount + 1;
        waveOutWrite(h, &hdr, sizeof hdr);
        w.waitForDone(target);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    waveOutUnprepareHeader(h, &hdr, sizeof hdr);
    waveOutClose(h);
    QCoreApplication::processEvents();
    InstallWaveBackend(nullptr);
}
BENCHMARK(BM_WriteToNotice)
    ->ArgName("alsa")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
