/*
 * Answers wave calls from a script and logs them. Each WavePort call except playedBytes goes
 * through take, which picks the result, and the port's queue or pause state changes only on
 * success. Ports share the backend's mutex, log and byte store, and their destructor uses them, so
 * the backend must outlive its ports. The mutex is recursive because methods that hold it call
 * take, which locks it again.
 */
#include "Platform/waveout/scripted/ScriptedWaveBackend.h"

#include "Platform/waveout/WaveBackendTable.h"
#include "Platform/window/LastError.h"

#include <algorithm>

namespace sonkara::platform {

namespace {

// SONKARA_AUDIO_DRIVER=scripted in any program that links the scripted device.
const WaveBackendRegistration registration({"scripted", []() -> std::unique_ptr<WaveBackend> {
                                                return std::make_unique<ScriptedWaveBackend>();
                                            }});

} // namespace

class ScriptedWaveBackend::Port final : public WavePort {
public:
    Port(ScriptedWaveBackend& owner, WavePortSink& sink) : owner_(owner), sink_(sink) {}
    // Closing only records the call; the port leaves ports_ here. From then on complete, queued
    // and paused address the latest opened port that still exists.
    ~Port() override {
        std::lock_guard lock(owner_.m_);
        std::erase(owner_.ports_, this);
    }

    MMRESULT prepare(WAVEHDR& hdr) override { return owner_.take(Call::Prepare, &hdr); }
    MMRESULT unprepare(WAVEHDR& hdr) override { return owner_.take(Call::Unprepare, &hdr); }
    MMRESULT write(WAVEHDR& hdr) override {
        std::lock_guard lock(owner_.m_);
        MMRESULT r = owner_.take(Call::Write, &hdr);
        if (r == MMSYSERR_NOERROR) {
            // The bytes are copied now, so written() shows them as they were at the write even if
            // the caller reuses the buffer. A refused write leaves neither bytes nor a queue
            // entry.
            owner_.written_.insert(owner_.written_.end(), hdr.lpData,
                                   hdr.lpData + hdr.dwBufferLength);
            queue_.push_back(&hdr);
        }
        return r;
    }
    MMRESULT reset() override {
        std::lock_guard lock(owner_.m_);
        MMRESULT r = owner_.take(Call::Reset);
        if (r == MMSYSERR_NOERROR) {
            while (!queue_.empty())
                returnFront();
            // Zeroed after the loop because returnFront adds each buffer's length to played_. A
            // pause stays in force.
            played_ = 0;
        }
        return r;
    }
    MMRESULT pause() override {
        std::lock_guard lock(owner_.m_);
        MMRESULT r = owner_.take(Call::Pause);
        if (r == MMSYSERR_NOERROR)
            paused_ = true;
        return r;
    }
    MMRESULT restart() override {
        std::lock_guard lock(owner_.m_);
        MMRESULT r = owner_.take(Call::Restart);
        if (r == MMSYSERR_NOERROR)
            paused_ = false;
        return r;
    }
    MMRESULT close() override { return owner_.take(Call::Close); }
    std::uint64_t playedBytes() override {
        std::lock_guard lock(owner_.m_);
        return played_;
    }

    // Runs under the lock taken by ScriptedWaveBackend::complete. The pause flag is read again in
    // each round, so a sink that pauses the port from bufferDone ends the loop early.
    std::size_t complete(std::size_t count) {
        std::size_t n = 0;
        while (!paused_ && n < count && !queue_.empty()) {
            returnFront();
            ++n;
        }
        return n;
    }
    std::size_t queued() const { return queue_.size(); }
    bool paused() const { return paused_; }

private:
    // Needs a non-empty queue. The header is removed and counted before the sink hears of it, so a
    // call back into the port on this thread sees the finished state.
    void returnFront() {
        WAVEHDR* h = queue_.front();
        queue_.pop_front();
        played_ += h->dwBufferLength;
        sink_.bufferDone(h);
    }

    ScriptedWaveBackend& owner_;
    WavePortSink& sink_;
    std::deque<WAVEHDR*> queue_;
    std::uint64_t played_ = 0;
    bool paused_ = false;
};

ScriptedWaveBackend::ScriptedWaveBackend()
    : ScriptedWaveBackend({Device{"Scripted output"}}, {Device{"Scripted input", 1}}) {}

ScriptedWaveBackend::ScriptedWaveBackend(std::vector<Device> outputs, std::vector<Device> inputs)
    : outputs_(std::move(outputs)), inputs_(std::move(inputs)) {}

ScriptedWaveBackend::~ScriptedWaveBackend() = default;

void ScriptedWaveBackend::script(Call call, MMRESULT result, std::uint32_t lastError) {
    std::lock_guard lock(m_);
    script_.push_back({call, {result, lastError}});
}

// Uses up the oldest script entry for this call and skips entries for others. After script(Write,
// 5), script(Open, 4) and script(Write, 6), the first write gives 5 and the second 6, whether or
// not an open has taken its 4; a third write finds no entry and gives 0.
MMRESULT ScriptedWaveBackend::take(Call call, const WAVEHDR* hdr, std::uint32_t device,
                                   const WAVEFORMATEX* format) {
    std::lock_guard lock(m_);
    Record record{call, device, format ? *format : WAVEFORMATEX{}, hdr, 0};
    auto it = std::find_if(script_.begin(), script_.end(),
                           [&](const auto& s) { return s.first == record.call; });
    if (it != script_.end()) {
        record.result = it->second.first;
        if (it->second.second != 0)
            platform::SetLastError(it->second.second);
        script_.erase(it);
    }
    // Failures are logged too. The record holds the header's address, not a copy of its contents.
    calls_.push_back(record);
    return record.result;
}

std::size_t ScriptedWaveBackend::complete(std::size_t count) {
    std::lock_guard lock(m_);
    return ports_.empty() ? 0 : ports_.back()->complete(count);
}

std::size_t ScriptedWaveBackend::queued() const {
    std::lock_guard lock(m_);
    return ports_.empty() ? 0 : ports_.back()->queued();
}

bool ScriptedWaveBackend::paused() const {
    std::lock_guard lock(m_);
    return !ports_.empty() && ports_.back()->paused();
}

std::size_t ScriptedWaveBackend::openDevices() const {
    std::lock_guard lock(m_);
    return ports_.size();
}

std::vector<std::uint8_t> ScriptedWaveBackend::written() const {
    std::lock_guard lock(m_);
    return written_;
}

std::vector<ScriptedWaveBackend::Record> ScriptedWaveBackend::calls() const {
    std::lock_guard lock(m_);
    return calls_;
}

std::uint32_t ScriptedWaveBackend::outputCount() {
    std::lock_guard lock(m_);
    return static_cast<std::uint32_t>(outputs_.size());
}

std::uint32_t ScriptedWaveBackend::inputCount() {
    std::lock_guard lock(m_);
    return static_cast<std::uint32_t>(inputs_.size());
}

namespace {

// Both kinds of caps record carry the same facts for a scripted device.
template <class Caps>
MMRESULT fillCaps(const std::vector<ScriptedWaveBackend::Device>& list, std::uint32_t index,
                  Caps& caps) {
    if (list.empty())
        return MMSYSERR_BADDEVICEID;
    // WAVE_MAPPER asks for the default device, here the first one; any other index must be below
    // the list's size.
    const auto& d = list[index == WAVE_MAPPER ? 0 : index];
    caps = Caps{};
    copyDeviceName(caps.szPname, d.name.c_str());
    caps.wChannels = d.channels;
    caps.dwFormats = d.formats;
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT ScriptedWaveBackend::outputCaps(std::uint32_t index, WAVEOUTCAPS& caps) {
    std::lock_guard lock(m_);
    return fillCaps(outputs_, index, caps);
}

MMRESULT ScriptedWaveBackend::inputCaps(std::uint32_t index, WAVEINCAPS& caps) {
    std::lock_guard lock(m_);
    return fillCaps(inputs_, index, caps);
}

MMRESULT ScriptedWaveBackend::open(std::uint32_t index, const WAVEFORMATEX& format,
                                   WavePortSink& sink, std::unique_ptr<WavePort>& port) {
    std::lock_guard lock(m_);
    // A scripted failure returns with port untouched and nothing added to ports_, though the
    // attempt is still logged with its index and format.
    MMRESULT r = take(Call::Open, nullptr, index, &format);
    if (r != MMSYSERR_NOERROR)
        return r;
    auto p = std::make_unique<Port>(*this, sink);
    ports_.push_back(p.get());
    port = std::move(p);
    return MMSYSERR_NOERROR;
}

} // namespace sonkara::platform
