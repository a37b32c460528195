#pragma once

#include "Control/model/IEditor.h"
#include "Platform/base/WaveFormat.h"
#include "Platform/waveout/WaveOut.h"
#include "Platform/waveout/WaveTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sonkara {

class cCallback;
class cPCM;

// Plays the control's current source through a wave-output device: a ring of ten
// 8000-byte buffers, primed by ten posted MM_WOM_DONE notices and refilled from the
// converter on each notice. Once started, exactly ten notices are outstanding whenever
// none is being handled, so after feeding stops the engine counts ten more and closes
// the device; MM_WOM_CLOSE then ends the playback with DonePlay.
//
// Everything runs on the GUI thread; notices arrive as window messages through the
// control's message sink, which hands them to WindowProcOut.
class cPlaybackEngine final {
public:
    static constexpr int kRingSize = 10;
    static constexpr std::int32_t kBufferBytes = 8000;

    // One device buffer: the header the device holds and where its data is, in the ring's
    // block. Records stay at one address for the whole playback, since the device keeps a
    // pointer to each.
    struct BufferRecord {
        platform::WAVEHDR hdr;
        std::int16_t* dataAddress = nullptr;
    };

    // What a playback plays: frames of the source from `startFrame`, `frames` of them or,
    // when negative, up to the end of the data.
    struct Stretch {
        std::int64_t startFrame = 0;
        std::int64_t frames = -1;
    };

    // Writes the playback's part of the record.
    cPlaybackEngine(IEditor& editor, PlaybackState& playback, cCallback& sampleHook);
    ~cPlaybackEngine();
    cPlaybackEngine(const cPlaybackEngine&) = delete;
    cPlaybackEngine& operator=(const cPlaybackEngine&) = delete;

    // Start-up: unless a playback is under way (a device open or its close still to be
    // confirmed), none is playing and DonePlay answers true. A host may play before Init,
    // or Init a second time while playing; neither playback is declared finished.
    void Init();

    // Without a stretch, plays from the source's read position to the end of its data.
    std::int32_t PlayStart(std::int32_t& DeviceIndex, const Stretch* stretch = nullptr);
    std::int32_t PlayStop();
    std::int32_t PlayPause();
    std::int32_t PlayUnPause();
    bool IsPausedOut() const { return play_.Paused; }
    bool DonePlay() const { return play_.PlayDone; }
    bool IsPlaying() const { return !play_.PlayDone; }

    // A device notice (MM_WOM_DONE or MM_WOM_CLOSE) routed to the control.
    void WindowProcOut(std::uint32_t hWnd, std::int32_t uMsg, std::intptr_t wParam,
                       std::intptr_t lParam);

    // Shut-down: stops playback and closes the device at once, since its remaining
    // notices will no longer reach the engine. Ends in the idle state, counters reset;
    // whatever that device still has queued for the window is dropped on arrival.
    void shutDown();

    // What has been heard of the current (or last) playback: the source's time, in ms, of
    // the frame the device has played up to, from the device's own played position. Kept
    // when the device stops answering (reset, closed), so it never runs back.
    double heardMs();

private:
    std::int32_t OpenPlayDevice(std::int32_t DeviceIndex, WAVEFORMATEX format,
                                const Stretch* stretch);
    void StopPlayProc();
    // The host's Err handler may shut playback down or start another (DeInit, StartPlay):
    // then `device` and its buffers are no longer this engine's to touch.
    bool replacedDuringErr(platform::HWAVEOUT device) const;
    std::int32_t StopPlayAudio();
    // Raises Err(step, result, text) for a failed wave-output call and returns the result;
    // the text is the code's own (ErrorTextOut) or the platform's last error.
    enum class Wording { Code, LastError };
    // `step` names the call in the error raised; a view, so that a refill, which checks
    // three calls, builds no string unless one fails.
    std::int32_t check(std::string_view step, platform::MMRESULT result, Wording wording);
    // Undoes a half-opened device: unprepares what was prepared, closes it, drops the
    // converter.
    void abandonDevice(int prepared);
    void releaseConverter();
    // The ten records and one block for the sound of all ten, each buffer's right behind
    // the one before: buffers written in turn are then one stretch of memory, which a
    // device that takes several at once reads as it is, without gathering them first.
    struct Ring {
        std::array<std::unique_ptr<BufferRecord>, kRingSize> records;
        std::unique_ptr<std::int16_t[]> sound;
        std::unique_ptr<BufferRecord>& operator[](std::size_t i) { return records[i]; }
        auto begin() { return records.begin(); }
        auto end() { return records.end(); }
    };
    // A device whose close was refused, with the buffers it may still hold: they live
    // until it is closed.
    struct OpenDevice {
        platform::HWAVEOUT handle = 0;
        Ring buffers;
    };
    // Keeps the current device and its buffers for a later close.
    void keepUnclosed();
    // Tries again to close, without events, every device whose close was refused.
    void closeUnclosed();
    // Takes the device's played position into heardFrame_ while it still answers.
    void followDevice();
    // Refills the next buffer of the ring, and those of the notices waiting behind this
    // one, and writes them to `device`.
    void refill(platform::HWAVEOUT device);
    BufferRecord& ringBuffer(std::int32_t index);
    // Fills a buffer with the stereo downmix of the converter's frames.
    void fillDownmixed(BufferRecord& rec);

    IEditor& ed_;
    PlaybackState& play_;
    cCallback& hook_;
    // The device of the current (or last) playback; its notices carry it, so a notice
    // of any other device belongs to an earlier playback. Handles are never reused.
    platform::HWAVEOUT WaveOutHandle = 0;
    // That device, looked up once when it opened, for the calls made on every buffer.
    platform::WaveOutRef Device;
    // Device while it is WaveOutHandle's, else a fresh look-up (refused once closed).
    platform::WaveOutRef device() const;
    // Devices the engine closed outside a drain (a failed start, shut-down): their close
    // notices end no playback.
    std::vector<platform::HWAVEOUT> closedSilently_;
    // Devices closed at the end of a drain: each one's close notice ends its playback.
    std::vector<platform::HWAVEOUT> closing_;
    std::vector<OpenDevice> unclosed_;
    Ring PlayBuffers;
    std::unique_ptr<cPCM> Converter;
    // The current source's opening this playback plays; a later opening is someone
    // else's, and the end of this playback leaves it alone.
    std::uint64_t sourceOpening_ = 0;
    // The playback heard: its first source frame, its rate and frame size, and the
    // source frame played up to. positionLive_ while the device's position counts from
    // that first frame (until a reset or close).
    std::int64_t playStartFrame_ = 0;
    std::int32_t playRate_ = 0;
    std::int32_t playFrameBytes_ = 1;
    std::int64_t heardFrame_ = 0;
    bool positionLive_ = false;
    // The source's channels while a device that takes two plays a downmix (0: none),
    // their frame size, and the converter's frames before they are mixed.
    std::int32_t downmixFrom_ = 0;
    std::int32_t sourceFrameBytes_ = 0;
    std::vector<std::uint8_t> mixBuffer_;
    // Notices still to come whose buffers were refilled with an earlier one's.
    std::int32_t refilledAhead_ = 0;
    // No buffer has been filled yet since the device opened.
    bool primed_ = false;
    // The Err of a source that failed to read is raised once a playback.
    bool readFailureRaised_ = false;
    // Its number and text are a save's for the same failure.
    static constexpr std::int32_t kReadFailed = 8;
};

} // namespace sonkara
