#include "Control/sound/cSaveJob.h"

#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/FrameTime.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cPCM.h"
#include "Control/sound/cSoundInf.h"
#include "Control/sound/cSoundSTRM.h"
#include "Control/sound/mdlMultimedia.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/file/AtomicFile.h"
#if SONKARA_SNDFILE
#include "Control/sound/sndfile/EncFLAC.h"
#endif

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace sonkara {

namespace {

// The job yields to the host between blocks, and a host may call back in from there; a
// second save of the same control would share its encoder and its source with the first.
// Another control's save shares nothing and may run.
struct Running {
    explicit Running(bool& saving) : saving_(saving) {
        if (saving_)
            throw RuntimeError(RuntimeError::InvalidCall, "A save is already running");
        saving_ = true;
    }
    ~Running() { saving_ = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    bool& saving_;
};

// The samples a save writes: PCM or float of a depth.
struct Target {
    std::uint16_t tag;
    std::int16_t bits;
};

Target targetOf(const cSaveJob::Request& request) {
    switch (request.formatTag) {
    case 0:
    case WAVE_FORMAT_PCM:
        return {WAVE_FORMAT_PCM, request.bitsPerSample};
    case WAVE_FORMAT_IEEE_FLOAT:
        return {WAVE_FORMAT_IEEE_FLOAT, request.bitsPerSample};
    default:
        return {WAVE_FORMAT_PCM, 16}; // a compressed format: the sound it decodes to
    }
}

void setTarget(EncWAV& encoder, const cSaveJob::Request& request, const Target& target) {
    if (target.tag == WAVE_FORMAT_PCM) {
        encoder.SetFormatX(request.sampleRate, request.channels, target.bits);
        return;
    }
    attempt([&] {
        WAVEFORMATEX f =
            mdlMultimedia::MakePCMFormat(request.sampleRate, request.channels, target.bits);
        f.wFormatTag = target.tag;
        std::uint8_t bytes[WAVEFORMATEX::kSize];
        f.toBytes(bytes);
        encoder.SetFormat(bytes, WAVEFORMATEX::kSize);
    });
}

enum class Opened { Failed, Own, Converted };

// The source's own record. Its bits are those its header gives, whatever their container
// (20 bits in 3 bytes, 24 in 4), as the graph shows them.
WAVEFORMATEX sourceFormatOf(const cSoundSTRM& source) {
    return source.WFXPointer() && source.WFXSize() >= 16
               ? WAVEFORMATEX::fromBytes(source.WFXPointer(),
                                         std::min(source.WFXSize(), WAVEFORMATEX::kSize))
               : WAVEFORMATEX{};
}

// Opens the converter for the target: in the source's own format the samples pass
// through untouched, whatever the depth; otherwise they are converted, with 16 bits for
// any target wider than 8.
Opened openConverter(cPCM& converter, cSoundSTRM& source, cCallback& hook,
                     const cSaveJob::Request& request, const Target& target) {
    const WAVEFORMATEX sourceFormat = sourceFormatOf(source);
    if (converter.InitPassThrough(source, hook) && converter.OutputFormatTag() == target.tag &&
        (converter.OutputBitsPerSample() == target.bits ||
         sourceFormat.wBitsPerSample == target.bits) &&
        converter.OutputSamplerate() == request.sampleRate &&
        converter.OutputChannels() == request.channels)
        return Opened::Own;
    return converter.InitConversion(source, hook, target.bits > 8) ? Opened::Converted
                                                                   : Opened::Failed;
}

// The stretch, to the frame: from the frame at SaveFrom, SaveLength's worth of frames or
// to the end of the data. The converter starts and stops there, whatever its block. A
// SaveFrom outside the data is not sought: the save starts at the first frame and still
// ends at SaveFrom + SaveLength counted from there, as it always has.
struct Stretch {
    bool seeks = false;
    std::int64_t startFrame = 0;
    std::int64_t limit = -1; // frames; -1: to the end
};

Stretch stretchOf(cSoundInf& info, const cSaveJob::Request& request) {
    const std::int32_t rate = info.samplerate();
    Stretch s;
    // Frames given by number take the place of the times.
    const bool byFrame = request.fromFrame >= 0;
    s.seeks = byFrame || (request.SaveFrom > 0 && request.SaveFrom <= info.Duration());
    s.startFrame = byFrame   ? request.fromFrame
                   : s.seeks ? frametime::frameAt(request.SaveFrom, rate)
                             : 0;
    if (request.frameCount >= 0) {
        if (request.frameCount > 0)
            s.limit = request.frameCount;
    } else if (request.SaveLength > 0) {
        const std::int64_t end = std::int64_t{request.SaveFrom} + request.SaveLength;
        s.limit = s.seeks ? frametime::framesIn(request.SaveLength, rate)
                          : std::max<std::int64_t>(frametime::framesIn(end, rate), 0);
    }
    return s;
}

void placeOnStretch(cPCM& converter, const Stretch& stretch) {
    if (stretch.seeks)
        converter.SeekToFrame(stretch.startFrame);
    if (stretch.limit >= 0)
        converter.LimitFrames(stretch.limit);
}

class NoSampleHook final : public cCallback {
public:
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

// The bytes the stretch converts to, by a run of a converter of its own that reads the
// source and delivers nothing; -1 when the source cannot be read that far, 0 when no
// converter opens (the save's own then fails as it would). The source is back on its
// first sound byte afterwards.
std::int64_t countStretch(cSoundSTRM& source, const cSaveJob::Request& request,
                          const Target& target) {
    NoSampleHook hook;
    cPCM counter;
    std::int64_t total = 0;
    if (openConverter(counter, source, hook, request, target) != Opened::Failed) {
        placeOnStretch(counter, stretchOf(source.info(), request));
        constexpr std::int32_t kStep = 1 << 24;
        for (std::int32_t got = kStep; got == kStep;) {
            got = 0;
            counter.GetSamples(nullptr, kStep, got); // counted, not copied
            total += got;
        }
        if (counter.ReadFailed())
            total = -1;
        counter.CloseConverter();
    }
    eSeekMode percentMode = SEEK_BY_PERCENT;
    source.SeekTo(0, percentMode);
    return total;
}

// The failure that names a destination's problem, from the encoder's errno; `otherwise`
// when it gave none.
std::int32_t reportFileError(cSaveJob::Host& host, int error, std::int32_t otherwise,
                             const char* text) {
    if (error == 0) {
        host.raiseError(otherwise, text);
        return otherwise;
    }
    const RuntimeError::Kind kind = kindOfFileError(error);
    host.raiseError(kind, describe(kind));
    return kind;
}

// How a run ended.
enum class Ending { Finished, Cancelled, WriteFailed };

// A save goes in slices: the host's messages, Cancel and Progress come once a slice, not
// once a block (each wake of the host's event loop costs more than the block). A slice is
// the whole blocks in a hundredth of the stretch, at least one and at most kMaxSlice
// bytes, so a long save wakes the host about a hundred times and a short one block by
// block, as it always has.
constexpr std::int64_t kSlicesPerSave = 100;
constexpr std::int64_t kMaxSlice = std::int64_t{8} << 20;

// Blocks of `block` bytes in a slice of a stretch of `total` bytes.
std::int64_t blocksPerSlice(std::int64_t total, std::int64_t block) {
    return std::max<std::int64_t>(std::min(total / kSlicesPerSave, kMaxSlice) / block, 1);
}

// The blocks through the converter and the encoder (`encode`), a slice of `sliceBytes` at a
// time: the host's messages, then pulls and encodes until the slice is done, then Cancel
// and Progress. A pull asks for `piece(left)` bytes, whole frames and at most the `left`
// of the slice. The length reached or the end of the source ends it at once.
template <class Piece, class Encode, class Percent>
Ending convertBlocks(cPCM& converter, std::uint8_t* block, std::int64_t sliceBytes, Piece&& piece,
                     Encode&& encode, bool& CancelRequested, cSaveJob::Host& host,
                     Percent&& percent) {
    for (;;) {
        host.yieldToHost();
        for (std::int64_t left = sliceBytes; left > 0;) {
            const std::int32_t ask = piece(left);
            std::int32_t got = 0;
            converter.GetSamples(block, ask, got);
            // A short pull is the last: the converter has delivered the stretch, or
            // everything it held when the source ended.
            if (got < ask) {
                const bool failed = got > 0 && encode(block, got) == SOUND_BAD_FILE;
                if (converter.LimitReached())
                    host.raiseProgress(100); // the length was reached
                return failed ? Ending::WriteFailed : Ending::Finished;
            }
            const eSoundResult r = encode(block, got);
            if (r != SOUND_OK)
                return r == SOUND_BAD_FILE ? Ending::WriteFailed : Ending::Finished;
            if (converter.LimitReached()) {
                host.raiseProgress(100);
                return Ending::Finished;
            }
            left -= got;
        }
        if (CancelRequested) {
            CancelRequested = false;
            return Ending::Cancelled;
        }
        host.raiseProgress(percent());
    }
}

// The bytes a stretch of a WAV source placed on its first frame will deliver, exactly, or
// -1 when that cannot be told (another decoder, a first frame past the end).
std::int64_t stretchBytes(cSoundSTRM& source, const Stretch& stretch, std::int32_t align) {
    const auto* wav = dynamic_cast<const DecWAV*>(&source);
    DecWAV::SoundSpan span;
    if (wav == nullptr || align <= 0 || wav->format().nBlockAlign != align ||
        (stretch.seeks && stretch.startFrame * align > wav->dataChunk().Size) ||
        !wav->soundSpan(span))
        return -1;
    const std::int64_t avail = span.end - span.from;
    const std::int64_t whole = avail - avail % align;
    return stretch.limit >= 0 ? std::min(whole, stretch.limit * align) : whole;
}

} // namespace

std::int32_t cSaveJob::Run(cSoundSTRM* source, EncWAV* encoder, cCallback& hook,
                           const Request& request, bool& CancelRequested, bool& Saving,
                           Host& host) {
    if (!source || !encoder)
        raise(RuntimeError::ObjectNotSet);
    Running running(Saving);

    const Target target = targetOf(request);
    setTarget(*encoder, request, target);
    CancelRequested = false;
    // A pipe or a device is written straight through, so its header goes out first: the
    // stretch is counted before a byte is written.
    std::int64_t exact = -1;
    if (platform::AtomicFile::streamsTo(request.Destination)) {
        exact = countStretch(*source, request, target);
        if (exact < 0) {
            host.raiseError(kReadFailed, "Could not read file");
            return kReadFailed;
        }
    }
    auto converter = std::make_unique<cPCM>();
    const Opened how = openConverter(*converter, *source, hook, request, target);
    if (how == Opened::Failed) {
        host.raiseError(5, "Can't init conversion");
        return 5;
    }
    const bool own = how == Opened::Own;
    // A record that plain 16-byte PCM cannot say (extensible with its valid bits and
    // channel mask, bits narrower than their container, float) is saved as it is.
    const WAVEFORMATEX sourceFormat = sourceFormatOf(*source);
    const bool plainPcm = sourceFormat.wFormatTag == WAVE_FORMAT_PCM &&
                          sourceFormat.wBitsPerSample == converter->OutputBitsPerSample();
    const bool ownRecord = own && (target.tag != WAVE_FORMAT_PCM || !plainPcm);

    cSoundInf& info = source->info();
    const Stretch stretch = stretchOf(info, request);
    // What the file will hold, with a second to spare for the rounding of Duration: the
    // encoder keeps room for RF64 sizes when that may pass 4 GiB.
    const std::int32_t rate = info.samplerate();
    const std::int64_t sourceFrames = frametime::framesIn(info.Duration(), rate);
    const std::int64_t frames =
        std::max<std::int64_t>(stretch.limit >= 0
                                   ? std::min(stretch.limit, sourceFrames - stretch.startFrame)
                                   : sourceFrames - stretch.startFrame,
                               0) +
        rate;
    encoder->ExpectDataBytes(frames * converter->OutputBlockAlign());
    if (exact >= 0)
        encoder->ExpectSourceBytes(exact);

    std::int32_t cbPCMData = 0;
    // FLAC holds the samples a WAV file would hold.
#if SONKARA_SNDFILE
    std::unique_ptr<EncFLAC> flac;
    if (request.container == Container::Flac ||
        (request.container == Container::ByName && EncFLAC::IsFlacName(request.Destination)))
        flac = std::make_unique<EncFLAC>();
#endif
    const auto encode = [&](const void* data, std::int32_t bytes) {
#if SONKARA_SNDFILE
        if (flac)
            return flac->Encode(data, bytes);
#endif
        return encoder->Encode(data, bytes);
    };
    const eSoundResult opened =
#if SONKARA_SNDFILE
        flac ? flac->Init(request.Destination, converter->OutputSamplerate(),
                          converter->OutputChannels(), converter->OutputBitsPerSample(),
                          converter->OutputFormatTag() == WAVE_FORMAT_IEEE_FLOAT, cbPCMData)
        :
#endif
        ownRecord ? encoder->InitOwnFormat(
                        request.Destination, source->WFXPointer(),
                        static_cast<std::int32_t>(std::min<std::size_t>(
                            source->WFXSize(), std::numeric_limits<std::int32_t>::max())),
                        cbPCMData)
                  : encoder->Init(request.Destination, converter->OutputSamplerate(),
                                  converter->OutputChannels(), converter->OutputBitsPerSample(),
                                  cbPCMData);
    if (opened != SOUND_OK) {
        converter->CloseConverter();
        // A destination that cannot be written is named as such, not as a conversion.
        if (opened == SOUND_BAD_FILE)
            return reportFileError(host, encoder->FileError(), 6, "Can't init formats conversion");
        host.raiseError(6, "Can't init formats conversion");
        return 6;
    }
    // Whole frames a block, since the encoder writes no part of a frame (a frame is at
    // most 32 channels of 8 bytes, the block 16384 bytes).
    const std::int32_t pull = cbPCMData - cbPCMData % converter->OutputBlockAlign();
    // The source's own samples going into a file are read straight into one large block
    // and written from there, in pieces that end where the file reaches a whole batch:
    // no copy through the converter, the encoder or the file's gathering, and a read and
    // a write for each half megabyte instead of one for each block.
    const bool direct = own && encoder->WritesInPlace()
#if SONKARA_SNDFILE
                        && !flac
#endif
        ;
    const std::int32_t align = converter->OutputBlockAlign();
    constexpr auto kBatch = static_cast<std::int64_t>(platform::AtomicFile::kBatchBytes);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(direct ? kBatch / 2 * 3 : pull));
    placeOnStretch(*converter, stretch);
    // Room for it all at once, where its size is known exactly, so that the writes do not
    // allocate the file's blocks page by page.
    if (direct) {
        if (const std::int64_t bytes = stretchBytes(*source, stretch, align); bytes > 0)
            encoder->Reserve(bytes);
    }
    const auto piece = [&](std::int64_t left) {
        if (!direct)
            return pull; // a slice is whole blocks
        std::int64_t room = encoder->InPlaceRoom();
        // A piece too short to be worth its read and write runs on to the next batch's end.
        if (room < kBatch / 2)
            room += kBatch;
        const std::int64_t frames = room / align;
        return static_cast<std::int32_t>(std::min(left, frames * align));
    };

    auto percent = [&] {
        std::int32_t p = 100;
        attempt([&] {
            p = platform::roundLong(platform::divide(info.position(), info.Duration()) * 100);
        });
        return std::min(p, 100);
    };
    const std::int64_t sliceBytes =
        blocksPerSlice((frames - rate) * converter->OutputBlockAlign(), pull) * pull;
    const auto write = [&](const void* data, std::int32_t bytes) {
        return direct ? encoder->EncodeFrom(data, bytes) : encode(data, bytes);
    };
    const Ending ending = convertBlocks(*converter, block.data(), sliceBytes, piece, write,
                                        CancelRequested, host, percent);
    const bool cancelled = ending == Ending::Cancelled;
    bool writeFailed = ending == Ending::WriteFailed;

    const bool readFailed = converter->ReadFailed();
    eSeekMode percentMode = SEEK_BY_PERCENT;
    source->SeekTo(0, percentMode);
    source->CloseSource();
    converter->CloseConverter();
    converter.reset();
    if (readFailed) {
        // Part of the stretch could not be read: the file is not finished, and the
        // earlier destination stays as it was.
#if SONKARA_SNDFILE
        if (flac)
            flac->Abandon();
#endif
        encoder->Abandon();
        host.raiseError(kReadFailed, "Could not read file");
        return kReadFailed;
    }
#if SONKARA_SNDFILE
    if (flac && flac->DeInit() != SOUND_OK)
        writeFailed = true;
    if (!flac && encoder->DeInit() != SOUND_OK)
        writeFailed = true;
#else
    if (encoder->DeInit() != SOUND_OK)
        writeFailed = true;
#endif

    // A file that could not be written in full is not a save: the earlier destination is
    // left as it was, and the host hears of it instead of Done.
    if (writeFailed)
        return reportFileError(host, encoder->FileError(), kWriteFailed, "Could not write file");
    if (cancelled) {
        host.raiseAborted();
    } else {
        host.raiseProgress(100);
        host.raiseDone();
    }
    return 0;
}

} // namespace sonkara
