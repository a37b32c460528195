/*
 * Decodes a file ahead of its reader by cutting the remaining frames into segments that several
 * threads decode at once. Each worker opens the file for itself, claims the next segment number
 * and fills the ring slot that number maps to. The reader takes the slots strictly in order and
 * frees each one when it is used up, which lets a worker claim further. One lock and one condition
 * variable guard the claims, the ready marks and the reader's place.
 */
#include "Control/sound/sndfile/SndfileReadAhead.h"

#include <algorithm>
#include <cstring>

namespace sonkara {

// FLAC is recognised by its container type, MPEG audio by its coding, whatever container holds it.
bool SndfileReadAhead::Suits(int sfFormat) {
    const int sub = sfFormat & SF_FORMAT_SUBMASK;
    return (sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC || sub == SF_FORMAT_MPEG_LAYER_I ||
           sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
}

// The segment count rounds up: 90 frames left in segments of 40 make 3, the last holding 10. Two
// ring slots per thread let workers go on while finished segments wait.
SndfileReadAhead::SndfileReadAhead(const std::string& path, const SF_INFO& info, std::int64_t first,
                                   unsigned threads, std::int64_t segmentFrames)
    : path_(path), info_(info), layout_(sndfile::LayoutOf(info.format)),
      first_(std::clamp<std::int64_t>(first, 0, info.frames)),
      segmentFrames_(std::max<std::int64_t>(segmentFrames, 1)),
      segments_((info.frames - first_ + segmentFrames_ - 1) / segmentFrames_),
      frameBytes_(static_cast<std::size_t>(info.channels * layout_.bytes())),
      ring_(2 * std::max(threads, 1u)) {
    // With no segments no slot would become ready, so the reader must not wait for one.
    ended_ = segments_ == 0;
    try {
        for (unsigned t = 0; t < std::max(threads, 1u); ++t)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        // A constructor that throws gets no destructor call, and destroying a thread that was not
        // joined ends the program.
        stopWorkers(); // the ones started, before the object is gone
        throw;
    }
}

SndfileReadAhead::~SndfileReadAhead() {
    stopWorkers();
}

void SndfileReadAhead::stopWorkers() noexcept {
    {
        // Setting the flag under the lock keeps a worker from missing it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& w : workers_)
        w.join();
}

void SndfileReadAhead::decodeSegment(sndfile::SndfileHandle& file, sndfile::DecodeScratch& scratch,
                                     std::int64_t index, Segment& into) const {
    const std::int64_t start = first_ + index * segmentFrames_;
    const std::int64_t span = std::min(segmentFrames_, info_.frames - start);
    into.bytes.resize(static_cast<std::size_t>(span) * frameBytes_);
    into.frames = 0;
    into.failed = false;
    if (!file || !sndfile::SeekExactly(file.get(), info_.format, start)) {
        // A stretch that cannot be reached ends the stream, as a plain read would end.
        into.cutShort = true;
        return;
    }
    while (into.frames < span) {
        const std::int64_t got = sndfile::DecodeRecord(
            file.get(), layout_, info_.channels, into.bytes.data() + into.frames * frameBytes_,
            span - into.frames, scratch);
        if (got <= 0)
            break;
        into.frames += got;
    }
    into.failed = sf_error(file.get()) != SF_ERR_NO_ERROR;
    into.cutShort = into.frames < span;
}

void SndfileReadAhead::work() {
    sndfile::SndfileHandle file;
    sndfile::OpenedSource opened = sndfile::OpenSource(path_, info_.frames);
    // A worker whose own open does not match the expected file keeps an empty handle, and the
    // segments it claims are marked as cut short.
    if (opened.file && opened.info.frames == info_.frames && opened.info.format == info_.format &&
        opened.info.channels == info_.channels)
        file = std::move(opened.file);
    sndfile::DecodeScratch scratch;
    const auto window = static_cast<std::int64_t>(ring_.size());
    for (;;) {
        std::unique_lock<std::mutex> hold(lock_);
        // Claims stay within one ring length of the reader. With 4 slots and the reader on segment
        // 5, segments up to 8 may be claimed; 9 would land in the slot of 5.
        changed_.wait(
            hold, [&] { return stop_ || claimed_ >= segments_ || claimed_ < current_ + window; });
        if (stop_ || claimed_ >= segments_)
            return;
        const std::int64_t index = claimed_++;
        Segment& slot = ring_[static_cast<std::size_t>(index % window)];
        hold.unlock();
        // The slot's last segment has been taken: no one else touches it until it is ready.
        decodeSegment(file, scratch, index, slot);
        hold.lock();
        slot.index = index;
        slot.ready = true;
        hold.unlock();
        // Workers and the reader wait on the same condition variable, so waking just one could
        // wake the wrong one.
        changed_.notify_all();
    }
}

std::int64_t SndfileReadAhead::take(std::uint8_t* out, std::int64_t frames) {
    if (failed_)
        return -1;
    const auto window = static_cast<std::int64_t>(ring_.size());
    std::int64_t done = 0;
    while (done < frames && !ended_) {
        Segment* slot = &ring_[static_cast<std::size_t>(current_ % window)];
        {
            std::unique_lock<std::mutex> hold(lock_);
            // Once ready, the slot can be read without the lock, since no worker may claim it
            // again before the reader moves on.
            changed_.wait(hold, [&] { return slot->ready && slot->index == current_; });
        }
        if (slot->failed) {
            // Frames already copied from earlier segments are returned first; the next call gives
            // -1.
            failed_ = true;
            return done > 0 ? done : -1;
        }
        const std::int64_t n = std::min(frames - done, slot->frames - offset_);
        std::memcpy(out + done * static_cast<std::int64_t>(frameBytes_),
                    slot->bytes.data() + offset_ * static_cast<std::int64_t>(frameBytes_),
                    static_cast<std::size_t>(n) * frameBytes_);
        done += n;
        offset_ += n;
        if (offset_ < slot->frames)
            break; // the caller has what it asked for
        // A segment cut short ends the stream even if later ones are ready, as going on would
        // leave a gap in the sound.
        if (slot->cutShort || current_ + 1 >= segments_) {
            ended_ = true;
            break;
        }
        {
            // Moving on under the lock frees the slot for the segment one ring length later, and
            // the workers waiting for that are woken below.
            std::lock_guard<std::mutex> hold(lock_);
            slot->ready = false;
            ++current_;
            offset_ = 0;
        }
        changed_.notify_all();
    }
    return done;
}

} // namespace sonkara
