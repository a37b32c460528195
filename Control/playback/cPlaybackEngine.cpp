#include "Control/playback/cPlaybackEngine.h"

#include "Control/model/Codes.h"
#include "Control/sound/FrameTime.h"
#include "Control/sound/cPCM.h"
#include "Control/sound/cSoundSTRM.h"
#include "Control/sound/mdlMultimedia.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/window/LastError.h"
#include "Platform/window/Window.h"

#include <algorithm>
#include <string>

namespace sonkara {

using namespace mm;

namespace {

constexpr std::uint32_t kHeaderSize = sizeof(WAVEHDR);

} // namespace

std::int32_t cPlaybackEngine::check(const std::string& step, mm::MMRESULT result, Wording wording) {
    const auto r = static_cast<std::int32_t>(result);
    if (r != 0) {
        // Reads the platform's last error before anything else can change it.
        const std::string text =
            wording == Wording::Code ? ErrorTextOut(r) : std::to_string(win::GetLastError());
        ed_.raiseErr(step, r, text);
    }
    return r;
}

cPlaybackEngine::cPlaybackEngine(IEditor& editor, cCallback& sampleHook)
    : ed_(editor), hook_(sampleHook) {}

// The control shuts playback down before it goes; this only makes sure no device
// outlives the buffers it points at.
cPlaybackEngine::~cPlaybackEngine() {
    closeQuietly();
}

void cPlaybackEngine::closeQuietly() {
    // Calls on a closed handle are refused and do nothing, and handles are never reused,
    // so trying a closed one again is harmless.
    unclosed_.push_back(WaveOutHandle);
    for (const mm::HWAVEOUT h : unclosed_) {
        if (h == 0)
            continue;
        waveOutReset(h);
        for (auto& rec : PlayBuffers)
            if (rec)
                waveOutUnprepareHeader(h, &rec->hdr, kHeaderSize);
        if (waveOutClose(h) == MMSYSERR_NOERROR)
            closedSilently_.push_back(h);
    }
    unclosed_.clear();
}

std::int32_t cPlaybackEngine::PlayStart(std::int32_t& DeviceIndex, const Stretch* stretch) {
    auto& s = ed_.state();
    if (s.DeviceOpen)
        return kErrAlreadyPlaying;
    s.RingIndex = 9;
    // Without a current source the Info_ values fail, and so does PlayStart.
    const WAVEFORMATEX format =
        mdlMultimedia::MakePCMFormat(ed_.infoSamplerate(), ed_.infoChannels(),
                                     static_cast<std::int16_t>(ed_.infoBitsPerSample()));
    const std::int32_t r = OpenPlayDevice(DeviceIndex, format, stretch);
    if (r != 0)
        return r;
    s.DeviceOpen = true;
    s.PlayDone = false;
    return 0;
}

std::int32_t cPlaybackEngine::OpenPlayDevice(std::int32_t DeviceIndex, WAVEFORMATEX format,
                                             const Stretch* stretch) {
    auto& s = ed_.state();
    cSoundSTRM* source = ed_.currentSource();
    Converter = std::make_unique<cPCM>();
    if (!source || !Converter->InitConversion(*source, hook_, false)) {
        releaseConverter();
        ed_.raiseErr("InitConversion", 5, "Can't init conversion");
        return 5;
    }
    if (stretch) {
        // Feeding stops at the stretch's last frame: the last buffer is cut there and
        // the ring drains as at the end of the data.
        Converter->SeekToFrame(stretch->startFrame);
        Converter->LimitFrames(stretch->frames);
    }
    format =
        mdlMultimedia::MakePCMFormat(Converter->OutputSamplerate(), Converter->OutputChannels(),
                                     Converter->OutputBitsPerSample());
    // Whole frames in every buffer, so that no frame is split between two of them.
    s.BufferBytes = kBufferBytes - kBufferBytes % std::max<std::int32_t>(format.nBlockAlign, 1);

    std::uint32_t flags = CALLBACK_WINDOW;
    if (DeviceIndex != -1)
        flags |= WAVE_MAPPED;
    const MMRESULT opened = waveOutOpen(
        &WaveOutHandle, static_cast<std::uint32_t>(DeviceIndex), &format,
        static_cast<std::uintptr_t>(static_cast<std::uint32_t>(s.WindowHandle)), 0, flags);
    if (opened != MMSYSERR_NOERROR) {
        releaseConverter();
        return static_cast<std::int32_t>(opened);
    }
    playStartFrame_ = Converter->StartFrame();
    playRate_ = Converter->OutputSamplerate();
    playFrameBytes_ = std::max<std::int32_t>(format.nBlockAlign, 1);
    heardFrame_ = playStartFrame_;
    positionLive_ = true;

    for (int i = 0; i < kRingSize; ++i) {
        auto rec = std::make_unique<BufferRecord>();
        rec->dataAddress = rec->data.data();
        rec->hdr.lpData = reinterpret_cast<char*>(rec->dataAddress);
        rec->hdr.dwBufferLength = static_cast<std::uint32_t>(s.BufferBytes);
        rec->hdr.dwUser = static_cast<std::uintptr_t>(i);
        PlayBuffers[static_cast<std::size_t>(i)] = std::move(rec);
        const MMRESULT r = waveOutPrepareHeader(
            WaveOutHandle, &PlayBuffers[static_cast<std::size_t>(i)]->hdr, kHeaderSize);
        if (r != MMSYSERR_NOERROR) {
            // Never leave a device open with fewer than ten notices outstanding.
            abandonDevice(i);
            return static_cast<std::int32_t>(r);
        }
    }

    s.DrainCount = 0;
    const auto first = reinterpret_cast<std::intptr_t>(&PlayBuffers[0]->hdr);
    for (int i = 0; i < kRingSize; ++i) {
        if (win::PostMessageA(static_cast<win::HWND>(s.WindowHandle), MM_WOM_DONE, 0, first) != 1) {
            // The window is gone, so no notice posted so far will arrive either.
            abandonDevice(kRingSize);
            return static_cast<std::int32_t>(MMSYSERR_ERROR);
        }
    }
    s.Feeding = true;
    s.Paused = false;
    return 0;
}

void cPlaybackEngine::abandonDevice(int prepared) {
    positionLive_ = false;
    for (int i = 0; i < prepared; ++i)
        waveOutUnprepareHeader(WaveOutHandle, &PlayBuffers[static_cast<std::size_t>(i)]->hdr,
                               kHeaderSize);
    if (waveOutClose(WaveOutHandle) == MMSYSERR_NOERROR)
        closedSilently_.push_back(WaveOutHandle);
    releaseConverter();
}

void cPlaybackEngine::releaseConverter() {
    if (Converter)
        Converter->CloseConverter();
    Converter.reset();
}

void cPlaybackEngine::WindowProcOut(std::uint32_t, std::int32_t uMsg, std::intptr_t wParam,
                                    std::intptr_t) {
    auto& s = ed_.state();
    if (uMsg == static_cast<std::int32_t>(MM_WOM_DONE)) {
        if (!s.Feeding) {
            if (++s.DrainCount == kRingSize)
                StopPlayProc();
            return;
        }
        s.RingIndex = s.RingIndex == 9 ? 0 : s.RingIndex + 1;
        BufferRecord& rec = *PlayBuffers[static_cast<std::size_t>(
            PlayBuffers[static_cast<std::size_t>(s.RingIndex)]->hdr.dwUser)];
        check("WindowProcOut:waveOutUnprepareHeader",
              waveOutUnprepareHeader(WaveOutHandle, &rec.hdr, kHeaderSize), Wording::Code);
        s.LastFill = 0;
        if (Converter)
            Converter->GetSamples(rec.dataAddress, s.BufferBytes, s.LastFill);
        // A short pull is the last one: everything the converter held has been taken,
        // including what it still had after the source ended.
        if (s.LastFill < s.BufferBytes)
            s.Feeding = false;
        rec.hdr.dwBufferLength = static_cast<std::uint32_t>(s.LastFill);
        check("WindowProcOut:waveOutPrepareHeader",
              waveOutPrepareHeader(WaveOutHandle, &rec.hdr, kHeaderSize), Wording::Code);
        check("WindowProcOut:waveOutWrite", waveOutWrite(WaveOutHandle, &rec.hdr, kHeaderSize),
              Wording::Code);
        return;
    }
    if (uMsg == static_cast<std::int32_t>(MM_WOM_CLOSE)) {
        const auto silent = std::find(closedSilently_.begin(), closedSilently_.end(),
                                      static_cast<mm::HWAVEOUT>(wParam));
        if (silent != closedSilently_.end()) {
            closedSilently_.erase(silent);
            return; // a failed start or a shut-down: no playback to end
        }
        PlayStop();
        s.PlayDone = true;
        ed_.raiseDonePlay();
    }
}

void cPlaybackEngine::followDevice() {
    if (!positionLive_)
        return;
    MMTIME t;
    t.wType = TIME_BYTES;
    if (waveOutGetPosition(WaveOutHandle, &t, sizeof t) == MMSYSERR_NOERROR &&
        t.wType == TIME_BYTES)
        heardFrame_ = std::max(heardFrame_, playStartFrame_ + t.u.cb / playFrameBytes_);
}

double cPlaybackEngine::heardMs() {
    followDevice();
    return playRate_ > 0 ? frametime::msOf(heardFrame_, playRate_) : 0.0;
}

void cPlaybackEngine::StopPlayProc() {
    auto& s = ed_.state();
    s.Feeding = false;
    // Everything written has been played: the position a closed device can no longer give.
    followDevice();
    positionLive_ = false;
    for (int i = 0; i < kRingSize; ++i)
        check("StopPlayProc:waveOutUnprepareHeader :hdr(" + std::to_string(i) + ")",
              waveOutUnprepareHeader(WaveOutHandle, &PlayBuffers[static_cast<std::size_t>(i)]->hdr,
                                     kHeaderSize),
              Wording::Code);
    if (check("StopPlayProc:waveOutClose", waveOutClose(WaveOutHandle), Wording::LastError) != 0)
        unclosed_.push_back(WaveOutHandle);
    s.DeviceOpen = false;
}

std::int32_t cPlaybackEngine::StopPlayAudio() {
    ed_.state().Feeding = false;
    // A reset takes the device's position back to 0.
    followDevice();
    positionLive_ = false;
    return check("StopPlayAudio:waveOutReset", waveOutReset(WaveOutHandle), Wording::LastError);
}

std::int32_t cPlaybackEngine::PlayStop() {
    auto& s = ed_.state();
    if (!IsPlaying())
        return 0;
    // A device that has already been closed (the drain ended) holds nothing to reset.
    std::int32_t r = 0;
    if (s.DeviceOpen)
        r = StopPlayAudio();
    else
        s.Feeding = false;
    if (cSoundSTRM* source = ed_.currentSource())
        source->CloseSource();
    releaseConverter();
    return r;
}

std::int32_t cPlaybackEngine::PlayPause() {
    const MMRESULT r = waveOutPause(WaveOutHandle);
    if (r != MMSYSERR_NOERROR)
        return static_cast<std::int32_t>(r);
    ed_.state().Paused = true;
    return 0;
}

std::int32_t cPlaybackEngine::PlayUnPause() {
    const MMRESULT r = waveOutRestart(WaveOutHandle);
    if (r != MMSYSERR_NOERROR)
        return static_cast<std::int32_t>(r);
    ed_.state().Paused = false;
    return 0;
}

void cPlaybackEngine::shutDown() {
    auto& s = ed_.state();
    // The playback ends here, so a close notice of its device still on its way must
    // not end another one.
    const bool active = IsPlaying() || s.DeviceOpen;
    if (IsPlaying())
        PlayStop();
    if (s.DeviceOpen) {
        // The reset has returned every buffer; close now instead of after ten notices.
        StopPlayProc();
    }
    closeQuietly();
    if (active && WaveOutHandle != 0 &&
        std::find(closedSilently_.begin(), closedSilently_.end(), WaveOutHandle) ==
            closedSilently_.end())
        closedSilently_.push_back(WaveOutHandle);
    s.Feeding = false;
    s.Paused = false;
    s.PlayDone = true;
}

} // namespace sonkara
