#include "Control/playback/cPlaybackEngine.h"

#include "Control/model/Codes.h"
#include "Control/playback/StereoDownmix.h"
#include "Control/sound/FrameTime.h"
#include "Control/sound/cPCM.h"
#include "Control/sound/cSoundInf.h"
#include "Control/sound/cSoundSTRM.h"
#include "Control/sound/mdlMultimedia.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/window/LastError.h"
#include "Platform/window/Window.h"

#include <algorithm>
#include <string>

namespace sonkara {

using namespace platform;

namespace {

constexpr std::uint32_t kHeaderSize = sizeof(WAVEHDR);

} // namespace

std::int32_t cPlaybackEngine::check(std::string_view step, platform::MMRESULT result,
                                    Wording wording) {
    const auto r = static_cast<std::int32_t>(result);
    if (r != 0) {
        // Reads the platform's last error before anything else can change it.
        const std::string text =
            wording == Wording::Code ? ErrorTextOut(r) : std::to_string(platform::GetLastError());
        ed_.raiseErr(std::string(step), r, text);
    }
    return r;
}

cPlaybackEngine::cPlaybackEngine(IEditor& editor, PlaybackState& playback, cCallback& sampleHook)
    : ed_(editor), play_(playback), hook_(sampleHook) {}

void cPlaybackEngine::Init() {
    const bool underWay = play_.DeviceOpen || std::find(closing_.begin(), closing_.end(),
                                                        WaveOutHandle) != closing_.end();
    if (!underWay)
        play_.PlayDone = true;
}

// The control shuts playback down before it goes; this only makes sure no device
// outlives the buffers it points at.
cPlaybackEngine::~cPlaybackEngine() {
    // Calls on a closed handle are refused and do nothing, and handles are never reused,
    // so trying to close the last device again is harmless.
    if (WaveOutHandle != 0)
        keepUnclosed();
    closeUnclosed();
}

void cPlaybackEngine::keepUnclosed() {
    unclosed_.push_back({WaveOutHandle, std::move(PlayBuffers)});
    PlayBuffers = {};
}

void cPlaybackEngine::closeUnclosed() {
    std::vector<OpenDevice> still;
    for (OpenDevice& d : unclosed_) {
        waveOutReset(d.handle);
        for (auto& rec : d.buffers)
            if (rec)
                waveOutUnprepareHeader(d.handle, &rec->hdr, kHeaderSize);
        if (waveOutClose(d.handle) == MMSYSERR_NOERROR)
            closedSilently_.push_back(d.handle);
        else
            still.push_back(std::move(d));
    }
    unclosed_ = std::move(still);
}

std::int32_t cPlaybackEngine::PlayStart(std::int32_t& DeviceIndex, const Stretch* stretch) {
    auto& s = play_;
    if (s.DeviceOpen)
        return kErrAlreadyPlaying;
    closeUnclosed();
    s.RingIndex = 9;
    // Without a current source the Info_ values fail, and so does PlayStart.
    const WAVEFORMATEX format =
        mdlMultimedia::MakePCMFormat(ed_.infoSamplerate(), ed_.infoChannels(),
                                     static_cast<std::int16_t>(ed_.infoBitsPerSample()));
    // A start that fails is no playback: the last one's device stays the engine's, so
    // that its close notice, still on its way, ends it.
    const platform::HWAVEOUT last = WaveOutHandle;
    const std::int32_t r = OpenPlayDevice(DeviceIndex, format, stretch);
    if (r != 0) {
        WaveOutHandle = last;
        return r;
    }
    s.DeviceOpen = true;
    s.PlayDone = false;
    return 0;
}

std::int32_t cPlaybackEngine::OpenPlayDevice(std::int32_t DeviceIndex, WAVEFORMATEX format,
                                             const Stretch* stretch) {
    auto& s = play_;
    cSoundSTRM* source = ed_.currentSource();
    sourceOpening_ = ed_.sourceOpening();
    Converter = std::make_unique<cPCM>();
    // Plain 8- and 16-bit PCM is played as it is stored, read straight into the ring's
    // buffers (8 bits only where the source does not ask for 16); anything else is
    // converted to one of them.
    const bool asStored = source && Converter->InitPassThrough(*source, hook_) &&
                          Converter->OutputFormatTag() == WAVE_FORMAT_PCM &&
                          (Converter->OutputBitsPerSample() == 16 ||
                           (Converter->OutputBitsPerSample() == 8 && !source->info().Force16Bit()));
    if (!asStored && (!source || !Converter->InitConversion(*source, hook_, false))) {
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
    const auto window =
        static_cast<std::uintptr_t>(static_cast<std::uint32_t>(ed_.state().WindowHandle));
    MMRESULT opened = waveOutOpen(&WaveOutHandle, static_cast<std::uint32_t>(DeviceIndex), &format,
                                  window, 0, flags);
    // A device that takes no more than two channels hears a stereo downmix.
    downmixFrom_ = 0;
    if (opened == WAVERR_BADFORMAT && format.nChannels > 2 && format.nChannels <= 8) {
        const WAVEFORMATEX stereo =
            mdlMultimedia::MakePCMFormat(static_cast<std::int32_t>(format.nSamplesPerSec), 2,
                                         static_cast<std::int16_t>(format.wBitsPerSample));
        opened = waveOutOpen(&WaveOutHandle, static_cast<std::uint32_t>(DeviceIndex), &stereo,
                             window, 0, flags);
        if (opened == MMSYSERR_NOERROR) {
            downmixFrom_ = format.nChannels;
            sourceFrameBytes_ = format.nBlockAlign;
            format = stereo;
            s.BufferBytes = kBufferBytes - kBufferBytes % format.nBlockAlign;
        }
    }
    if (opened != MMSYSERR_NOERROR) {
        releaseConverter();
        return static_cast<std::int32_t>(opened);
    }
    Device = waveOutFind(WaveOutHandle);
    readFailureRaised_ = false;
    playStartFrame_ = Converter->StartFrame();
    playRate_ = Converter->OutputSamplerate();
    playFrameBytes_ = std::max<std::int32_t>(format.nBlockAlign, 1);
    heardFrame_ = playStartFrame_;
    positionLive_ = true;

    // Whole 16-bit samples at each buffer's start.
    const std::int32_t stride = s.BufferBytes + s.BufferBytes % 2;
    // Left unset: a buffer goes out only as far as it was filled.
    PlayBuffers.sound =
        std::make_unique_for_overwrite<std::int16_t[]>(kRingSize * kBufferBytes / 2);
    for (int i = 0; i < kRingSize; ++i) {
        auto rec = std::make_unique<BufferRecord>();
        rec->dataAddress = PlayBuffers.sound.get() + i * stride / 2;
        rec->hdr.lpData = reinterpret_cast<char*>(rec->dataAddress);
        rec->hdr.dwBufferLength = static_cast<std::uint32_t>(s.BufferBytes);
        rec->hdr.dwUser = static_cast<std::uintptr_t>(i);
        PlayBuffers[static_cast<std::size_t>(i)] = std::move(rec);
        const MMRESULT r = waveOutPrepareHeader(
            Device, &PlayBuffers[static_cast<std::size_t>(i)]->hdr, kHeaderSize);
        if (r != MMSYSERR_NOERROR) {
            // Never leave a device open with fewer than ten notices outstanding.
            abandonDevice(i);
            return static_cast<std::int32_t>(r);
        }
    }

    s.DrainCount = 0;
    refilledAhead_ = 0;
    primed_ = true;
    // The priming notices carry the device, as its own notices do.
    const auto first = reinterpret_cast<std::intptr_t>(&PlayBuffers[0]->hdr);
    for (int i = 0; i < kRingSize; ++i) {
        if (platform::PostMessageA(static_cast<platform::HWND>(ed_.state().WindowHandle),
                                   MM_WOM_DONE, static_cast<std::intptr_t>(WaveOutHandle),
                                   first) != 1) {
            // The window is gone, so no notice posted so far will arrive either.
            abandonDevice(kRingSize);
            return static_cast<std::int32_t>(MMSYSERR_ERROR);
        }
    }
    s.Feeding = true;
    s.Paused = false;
    return 0;
}

platform::WaveOutRef cPlaybackEngine::device() const {
    return Device.handle() == WaveOutHandle && WaveOutHandle != 0 ? Device
                                                                  : waveOutFind(WaveOutHandle);
}

void cPlaybackEngine::abandonDevice(int prepared) {
    positionLive_ = false;
    for (int i = 0; i < prepared; ++i)
        waveOutUnprepareHeader(WaveOutHandle, &PlayBuffers[static_cast<std::size_t>(i)]->hdr,
                               kHeaderSize);
    if (waveOutClose(WaveOutHandle) == MMSYSERR_NOERROR)
        closedSilently_.push_back(WaveOutHandle);
    else
        keepUnclosed();
    releaseConverter();
}

void cPlaybackEngine::releaseConverter() {
    if (Converter)
        Converter->CloseConverter();
    Converter.reset();
}

namespace {

bool take(std::vector<platform::HWAVEOUT>& list, platform::HWAVEOUT h) {
    const auto it = std::find(list.begin(), list.end(), h);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

void cPlaybackEngine::WindowProcOut(std::uint32_t, std::int32_t uMsg, std::intptr_t wParam,
                                    std::intptr_t) {
    auto& s = play_;
    const auto device = static_cast<platform::HWAVEOUT>(wParam);
    if (uMsg == static_cast<std::int32_t>(MM_WOM_DONE)) {
        // Only the open device's notices count: one of an earlier playback, or of a
        // device shut-down closed, would refill a ring that is not its own.
        if (!s.DeviceOpen || device != WaveOutHandle)
            return;
        // Its buffer was refilled with an earlier notice's.
        if (refilledAhead_ > 0) {
            --refilledAhead_;
            return;
        }
        if (!s.Feeding) {
            if (++s.DrainCount == kRingSize)
                StopPlayProc();
            return;
        }
        refill(device);
        return;
    }
    if (uMsg == static_cast<std::int32_t>(MM_WOM_CLOSE)) {
        if (take(closedSilently_, device) || !take(closing_, device))
            return; // a failed start or a shut-down: no playback to end
        // A playback started since on another device goes on: this close ends only the
        // one it belongs to.
        if (device == WaveOutHandle && !s.DeviceOpen) {
            PlayStop();
            s.PlayDone = true;
        }
        ed_.raiseDonePlay();
    }
}

cPlaybackEngine::BufferRecord& cPlaybackEngine::ringBuffer(std::int32_t index) {
    return *PlayBuffers[static_cast<std::size_t>(
        PlayBuffers[static_cast<std::size_t>(index)]->hdr.dwUser)];
}

void cPlaybackEngine::refill(platform::HWAVEOUT device) {
    auto& s = play_;
    const platform::WaveOutRef dev = this->device();
    // The notices of this device already waiting behind this one are for the next
    // buffers of the ring, in order, and those are back too: they are refilled now, all
    // in one read of the source where it allows, and their own notices then find nothing
    // to do. A downmix reads through a buffer of its own, one at a time.
    std::int32_t batch = 1;
    if (Converter && downmixFrom_ == 0)
        batch += static_cast<std::int32_t>(std::min<std::size_t>(
            platform::CountWaitingMessages(static_cast<platform::HWND>(ed_.state().WindowHandle),
                                           MM_WOM_DONE, static_cast<std::intptr_t>(device)),
            kRingSize - 1));
    std::array<std::int32_t, kRingSize> index{};
    for (std::int32_t i = 0; i < batch; ++i)
        index[static_cast<std::size_t>(i)] = (s.RingIndex + 1 + i) % kRingSize;
    // A buffer the device still holds (after a refused write, whose notice the engine
    // posts at once, the notices no longer follow the ring) is not refilled ahead: the
    // batch ends before it.
    for (std::int32_t i = 1; i < batch; ++i)
        if (waveOutIsQueued(dev, &ringBuffer(index[static_cast<std::size_t>(i)]).hdr))
            batch = i;
    // Settled before any event: a nested event loop in a host's Err handler then finds
    // the ring as if each notice had been handled in turn.
    s.RingIndex = index[static_cast<std::size_t>(batch - 1)];
    refilledAhead_ = batch - 1;
    BufferRecord& first = ringBuffer(index[0]);
    if (check("WindowProcOut:waveOutUnprepareHeader",
              waveOutUnprepareHeader(dev, &first.hdr, kHeaderSize), Wording::Code) != 0 &&
        replacedDuringErr(device))
        return;
    std::array<std::int32_t, kRingSize> fill{};
    std::array<cPCM::Buffer, kRingSize> buffers{};
    for (std::int32_t i = 0; i < batch; ++i)
        buffers[static_cast<std::size_t>(i)] = {
            ringBuffer(index[static_cast<std::size_t>(i)]).dataAddress, s.BufferBytes};
    // Reads buffers [from, to); false when a host's Err handler replaced the playback.
    auto read = [&](std::int32_t from, std::int32_t to) {
        if (Converter && downmixFrom_ > 0) {
            s.LastFill = 0;
            fillDownmixed(first);
            fill[0] = s.LastFill;
        } else if (Converter) {
            Converter->GetSamplesInto(buffers.data() + from, static_cast<std::size_t>(to - from),
                                      fill.data() + from);
        }
        // A source that can no longer be read (a failed read, a file cut short while it
        // plays) ends the sound early: that is a failure for the host to hear of, not an
        // end. What was read before it still plays out.
        if (Converter && Converter->ReadFailed() && !readFailureRaised_) {
            readFailureRaised_ = true;
            ed_.raiseErr("WindowProcOut:Read", kReadFailed, "Could not read file");
            if (replacedDuringErr(device))
                return false;
        }
        return true;
    };
    // The first refill of a playback writes its first buffer before reading the rest:
    // the device then has the start of the sound as soon as it can.
    const std::int32_t firstRead = primed_ ? 1 : batch;
    primed_ = false;
    if (!read(0, firstRead))
        return;
    // The buffers after the one where feeding stopped stay as they are: their notices,
    // still waiting, are the drain's. A nested event loop (a host's Err handler) may have
    // taken some of them already as refilled: those are counted here.
    auto leaveRest = [&](std::int32_t from) {
        const std::int32_t unfilled = batch - from;
        const std::int32_t stillAhead = std::min(refilledAhead_, unfilled);
        refilledAhead_ -= stillAhead;
        s.DrainCount += unfilled - stillAhead;
    };
    for (std::int32_t i = 0; i < batch; ++i) {
        // A host's Err handler stopped the playback: nothing more is written.
        if (i > 0 && !s.Feeding) {
            leaveRest(i);
            return;
        }
        if (i == firstRead && !read(i, batch))
            return;
        BufferRecord& rec = ringBuffer(index[static_cast<std::size_t>(i)]);
        // Each buffer goes through the calls its own notice would have made, in turn.
        if (i > 0 &&
            check("WindowProcOut:waveOutUnprepareHeader",
                  waveOutUnprepareHeader(dev, &rec.hdr, kHeaderSize), Wording::Code) != 0 &&
            replacedDuringErr(device))
            return;
        s.LastFill = fill[static_cast<std::size_t>(i)];
        // A short pull is the last one: everything the converter held has been taken,
        // including what it still had after the source ended.
        if (s.LastFill < s.BufferBytes)
            s.Feeding = false;
        rec.hdr.dwBufferLength = static_cast<std::uint32_t>(s.LastFill);
        if (check("WindowProcOut:waveOutPrepareHeader",
                  waveOutPrepareHeader(dev, &rec.hdr, kHeaderSize), Wording::Code) != 0 &&
            replacedDuringErr(device))
            return;
        if (check("WindowProcOut:waveOutWrite", waveOutWrite(dev, &rec.hdr, kHeaderSize),
                  Wording::Code) != 0) {
            if (replacedDuringErr(device))
                return;
            // The device never returns a buffer it refused. Its notice is posted here, so
            // that ten stay outstanding and the drain still ends: playback goes on past
            // the lost buffer, and a stop still closes the device.
            platform::PostMessageA(static_cast<platform::HWND>(ed_.state().WindowHandle),
                                   MM_WOM_DONE, static_cast<std::intptr_t>(WaveOutHandle),
                                   reinterpret_cast<std::intptr_t>(&rec.hdr));
        }
    }
    if (!s.Feeding)
        leaveRest(batch);
}

void cPlaybackEngine::fillDownmixed(BufferRecord& rec) {
    auto& s = play_;
    const std::int32_t stereoBytes = playFrameBytes_;
    const std::int32_t frames = s.BufferBytes / stereoBytes;
    mixBuffer_.resize(static_cast<std::size_t>(frames) * sourceFrameBytes_);
    std::int32_t got = 0;
    Converter->GetSamples(mixBuffer_.data(), frames * sourceFrameBytes_, got);
    const std::int32_t whole = got / sourceFrameBytes_;
    DownmixToStereo(mixBuffer_.data(), whole, downmixFrom_, stereoBytes * 4,
                    reinterpret_cast<std::uint8_t*>(rec.dataAddress));
    s.LastFill = whole * stereoBytes;
}

void cPlaybackEngine::followDevice() {
    if (!positionLive_)
        return;
    MMTIME t;
    t.wType = TIME_BYTES;
    if (waveOutGetPosition(device(), &t, sizeof t) == MMSYSERR_NOERROR && t.wType == TIME_BYTES)
        heardFrame_ = std::max(heardFrame_, playStartFrame_ + t.u.cb / playFrameBytes_);
}

double cPlaybackEngine::heardMs() {
    followDevice();
    return playRate_ > 0 ? frametime::msOf(heardFrame_, playRate_) : 0.0;
}

void cPlaybackEngine::StopPlayProc() {
    auto& s = play_;
    s.Feeding = false;
    // Everything written has been played: the position a closed device can no longer give.
    followDevice();
    positionLive_ = false;
    const platform::HWAVEOUT device = WaveOutHandle;
    for (int i = 0; i < kRingSize; ++i)
        if (check("StopPlayProc:waveOutUnprepareHeader :hdr(" + std::to_string(i) + ")",
                  waveOutUnprepareHeader(
                      WaveOutHandle, &PlayBuffers[static_cast<std::size_t>(i)]->hdr, kHeaderSize),
                  Wording::Code) != 0 &&
            replacedDuringErr(device))
            return;
    if (check("StopPlayProc:waveOutClose", waveOutClose(WaveOutHandle), Wording::LastError) != 0) {
        if (replacedDuringErr(device))
            return;
        keepUnclosed();
    } else {
        closing_.push_back(WaveOutHandle);
    }
    s.DeviceOpen = false;
}

bool cPlaybackEngine::replacedDuringErr(platform::HWAVEOUT device) const {
    return !play_.DeviceOpen || WaveOutHandle != device;
}

std::int32_t cPlaybackEngine::StopPlayAudio() {
    play_.Feeding = false;
    // A reset takes the device's position back to 0.
    followDevice();
    positionLive_ = false;
    return check("StopPlayAudio:waveOutReset", waveOutReset(WaveOutHandle), Wording::LastError);
}

std::int32_t cPlaybackEngine::PlayStop() {
    auto& s = play_;
    if (!IsPlaying())
        return 0;
    // A device that has already been closed (the drain ended) holds nothing to reset.
    std::int32_t r = 0;
    if (s.DeviceOpen)
        r = StopPlayAudio();
    else
        s.Feeding = false;
    // The source is this playback's only while nothing has opened it since.
    if (cSoundSTRM* source = ed_.currentSource(); source && ed_.sourceOpening() == sourceOpening_)
        source->CloseSource();
    releaseConverter();
    return r;
}

std::int32_t cPlaybackEngine::PlayPause() {
    const MMRESULT r = waveOutPause(WaveOutHandle);
    if (r != MMSYSERR_NOERROR)
        return static_cast<std::int32_t>(r);
    play_.Paused = true;
    return 0;
}

std::int32_t cPlaybackEngine::PlayUnPause() {
    const MMRESULT r = waveOutRestart(WaveOutHandle);
    if (r != MMSYSERR_NOERROR)
        return static_cast<std::int32_t>(r);
    play_.Paused = false;
    return 0;
}

void cPlaybackEngine::shutDown() {
    auto& s = play_;
    if (IsPlaying())
        PlayStop();
    if (s.DeviceOpen) {
        // The reset has returned every buffer; close now instead of after ten notices.
        StopPlayProc();
    }
    // The host's Err handler may have started another playback meanwhile; it goes too,
    // without events this time, so that no device outlives the buffers it points at.
    if (s.DeviceOpen) {
        keepUnclosed();
        releaseConverter();
        s.DeviceOpen = false;
    }
    // Shut-down ends every playback, also one whose close is still to be confirmed (a
    // stopped one, followed by a new start): the notices still on their way end nothing.
    closedSilently_.insert(closedSilently_.end(), closing_.begin(), closing_.end());
    closing_.clear();
    closeUnclosed();
    WaveOutHandle = 0;
    s.Feeding = false;
    s.Paused = false;
    s.PlayDone = true;
    s.DrainCount = 0;
    refilledAhead_ = 0;
    primed_ = true;
    s.RingIndex = 9;
    s.LastFill = 0;
}

} // namespace sonkara
