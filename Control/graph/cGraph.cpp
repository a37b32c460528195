#include "Control/graph/cGraph.h"

#include "Control/model/EditorElements.h"
#include "Control/model/EditorTimes.h"
#include "Control/sound/DecWAV.h"
#include "Control/sound/FrameReaders.h"
#include "Control/sound/RiffWalker.h"
#include "Platform/base/LittleEndian.h"
#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/base/WaveFormat.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace sonkara {

namespace {

// Thrown inside OpenGraph to reach the common exit without a run-time failure.
struct Rejected {};

bool tagIs(const std::uint8_t* b, const char* tag) {
    return std::memcmp(b, tag, 4) == 0;
}

} // namespace

void cGraph::hideSelectionWindows() {
    auto& ui = ed_.ui();
    attempt([&] {
        ui.picLeftRange->setWidth(0);
        ui.picLeftRange->setVisible(false);
    });
    attempt([&] {
        ui.picRightRange->setWidth(0);
        ui.picRightRange->setVisible(false);
    });
}

void cGraph::erasePanes() {
    auto& ui = ed_.ui();
    for (fw::PictureBox* p : {ui.picLeft, ui.picRight, ui.picLeftRangeMark, ui.picRightRangeMark})
        attempt([&] { p->Cls(); });
}

void cGraph::ClearGraph() {
    attempt([&] { graph_.GraphLoaded = false; });
    // A cleared graph holds no decoder's file open, and draws nothing from it again.
    layout_.reader.reset();
    // No selection survives into the next file: none of its frames need exist there.
    attempt([&] { ed_.selectFromStart(0, 0); });
    hideSelectionWindows();
    erasePanes();
}

void cGraph::ZoomIn() {
    const auto& s = ed_.state();
    auto& ui = ed_.ui();
    attempt([&] { ed_.setControlPointer(fw::MousePointer::Hourglass); });
    attempt([&] { ui.picLeft->setFocus(); });
    hideSelectionWindows();
    erasePanes();
    // Exactly the selected frames.
    std::int32_t start = 0, count = 0;
    attempt([&] {
        start = platform::addLong(s.GraphDataStart,
                                  platform::mulLong(s.SelStartSample, s.GraphBlockAlign));
    });
    attempt([&] { count = s.SelSampleCount; });
    attempt([&] { file_.open(s.GraphFile); });
    attempt([&] { DrawWaveform(start, count); });
    file_.close();
    attempt([&] { view_.ViewStartMs = s.PlayFromMs; });
    attempt([&] { view_.ViewSampleCount = count; });
    attempt([&] { view_.ViewSeconds = platform::divide(count, s.GraphSampleRate); });
    attempt([&] { view_.ViewStartSample = s.SelStartSample; });
    attempt([&] { ed_.setControlPointer(fw::MousePointer::Default); });
}

void cGraph::ShowView(std::int32_t first, std::int32_t count) {
    const auto& s = ed_.state();
    hideSelectionWindows();
    erasePanes();
    std::int32_t start = 0;
    attempt([&] {
        start = platform::addLong(s.GraphDataStart, platform::mulLong(first, s.GraphBlockAlign));
    });
    attempt([&] { file_.open(s.GraphFile); });
    attempt([&] { DrawWaveform(start, count); });
    file_.close();
    view_.ViewStartSample = first;
    view_.ViewSampleCount = count;
    attempt([&] {
        view_.ViewStartMs = platform::roundLong(
            platform::divide(static_cast<double>(first) * 1000.0, s.GraphSampleRate));
    });
    attempt([&] { view_.ViewSeconds = platform::divide(count, s.GraphSampleRate); });
}

void cGraph::ZoomRestore() {
    const auto& g = graph_;
    auto& v = view_;
    auto& ui = ed_.ui();
    attempt([&] { ed_.setControlPointer(fw::MousePointer::Hourglass); });
    attempt([&] { ui.picLeft->setFocus(); });
    v.ViewStartMs = 0;
    attempt([&] { v.ViewSeconds = platform::divide(g.GraphSampleCount, g.GraphSampleRate); });
    v.ViewSampleCount = g.GraphSampleCount;
    v.ViewStartSample = 0;
    hideSelectionWindows();
    erasePanes();
    attempt([&] { file_.open(g.GraphFile); });
    attempt([&] { DrawWaveform(g.GraphDataStart, g.GraphSampleCount); });
    file_.close();
    graph_.GraphLoaded = true; // whatever was drawn
    // Playing covers the whole view again, from its start.
    attempt([&] { SelectWholeView(); });
    attempt([&] { ed_.setControlPointer(fw::MousePointer::Default); });
}

void cGraph::SelectWholeView() {
    attempt([&] { ed_.ui().picLeft->setFocus(); });
    if (!graph_.GraphLoaded)
        return;
    hideSelectionWindows();
    ed_.selectWholeView();
}

bool cGraph::scanFmtChunk() {
    // Only tags on the 4-byte grid are seen.
    std::uint8_t tag[4];
    for (int i = 0; i < 100; ++i) {
        file_.read(tag, 4);
        if (tagIs(tag, "fmt "))
            return true;
    }
    return false;
}

void cGraph::findFmtChunk() {
    // Where the chunks can be walked from the RIFF header, the walk finds the fmt chunk:
    // a "fmt " that the grid scan would meet inside another chunk is not one.
    walked_.reset();
    RiffWalker riff(graph_.GraphFile);
    if (riff.isOpen() && riff.findRiff("WAVE")) {
        if (const auto fmt = riff.findChunk("fmt ")) {
            walked_ = Walked{};
            if (const auto data = riff.findChunk("data"))
                walked_->data = DataChunk{data->start + 1, data->size};
            file_.seek(fmt->start - 3); // the size field, 1-based
            return;
        }
    }
    // The scan serves only files whose chunks cannot be walked. When it finds nothing
    // the header is read from where it stopped, as if the tag had been found.
    scanFmtChunk();
}

bool cGraph::scanDataChunk() {
    // A byte scan: each stretch between candidate "d" bytes may be up to 100 bytes long.
    for (;;) {
        int j = 1;
        while (j <= 100) {
            if (file_.readByte() == 'd')
                break;
            ++j;
        }
        std::uint8_t rest[3];
        file_.read(rest, 3);
        if (std::memcmp(rest, "ata", 3) == 0)
            return true;
        if (j > 90)
            return false;
        file_.seek(file_.position() - 3);
    }
}

std::optional<cGraph::DataChunk> cGraph::findDataChunk() {
    // A walked file's data chunk is the walk's: a "data" word inside a LIST is no chunk.
    if (walked_ && walked_->data)
        return walked_->data;
    // The scan serves files whose chunks cannot be walked, and walked files whose data
    // chunk lies behind a chunk whose size the walk could not pass.
    if (scanDataChunk()) {
        // The size field is unsigned: 2 GiB or more stays a size.
        std::uint8_t size[4];
        file_.read(size, 4);
        return DataChunk{file_.position(), readLE32(size)};
    }
    return std::nullopt;
}

std::optional<platform::FrameDecoder> cGraph::decoderFor(std::int64_t fmtBody,
                                                         std::uint32_t fmtSize) {
    // The chunk as far as the file holds it, at most as large as the source reader takes.
    const std::int64_t present = std::max<std::int64_t>(0, file_.size() - (fmtBody - 1));
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>({fmtSize, DecWAV::kMaxFormatSize, present}));
    std::vector<std::uint8_t> bytes(n);
    if (!file_.tryReadAt(fmtBody, bytes.data(), n))
        return std::nullopt;
    return platform::FrameDecoder::open(bytes.data(), n);
}

std::int32_t cGraph::OpenGraph(const std::string& sFileName) {
    auto& s = graph_;
    auto& v = view_;
    try {
        s.GraphFile = sFileName;
        ClearGraph();
        file_.open(s.GraphFile);
        v.ViewStartMs = 0;
        v.ViewStartSample = 0;

        // A file that is no RIFF (or RF64) WAVE goes to the other decoders' readers first; what
        // none of them reads meets the header checks as it always did.
        std::uint8_t riff[12] = {};
        const bool isWave = file_.tryReadAt(1, riff, sizeof riff) &&
                            (tagIs(riff, "RIFF") || tagIs(riff, "RF64")) && tagIs(riff + 8, "WAVE");
        if (!isWave && openDecoded())
            return 0;

        findFmtChunk();
        const auto fmtSize = static_cast<std::uint32_t>(file_.readInt32());
        const std::int64_t fmtBody = file_.position();
        const auto tag = static_cast<std::uint16_t>(file_.readInt16());
        const std::int16_t channels = file_.readInt16();
        if (channels == 2 || channels == 1) {
            s.GraphChannels = channels;
        } else {
            // Up to eight channels are drawn (the first two) from a frame reader.
            if (channels > 2 && channels <= 8 && openDecoded())
                return 0;
            ed_.raiseError(52, "Error channels...");
            throw Rejected{};
        }
        s.GraphSampleRate = file_.readInt32();
        file_.readInt32(); // byte rate
        s.GraphBlockAlign = file_.readInt16();
        const std::int16_t bits = file_.readInt16();
        // 8- and 16-bit PCM are read as they always were; any other format is drawn when
        // the conversion service decodes it, as it is played.
        std::uint16_t formatTag = tag;
        if (tag == WAVE_FORMAT_EXTENSIBLE) {
            std::uint8_t sub[2] = {};
            formatTag = fmtSize >= 26 && file_.tryReadAt(fmtBody + 24, sub, 2) ? readLE16(sub) : 0;
        }
        std::optional<platform::FrameDecoder> decoder;
        if (!(formatTag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16))) {
            decoder = decoderFor(fmtBody, fmtSize);
            if (!decoder) {
                ed_.raiseError(-51, "No bits..");
                throw Rejected{};
            }
        }
        s.GraphBitsPerSample = bits;
        s.GraphFormatTag = formatTag;
        s.GraphDecodedTag = 0;
        layout_ = FrameLayout{};
        layout_.decoder = std::move(decoder);
        // The rate and the frame size are signed in the record and in FileInfo: a header
        // whose values do not fit them is refused, so no negative count or time is drawn,
        // published or printed. (A decoded format's frame size is its decoder's.)
        if (s.GraphSampleRate < 0 || (!layout_.decoder && s.GraphBlockAlign < 0))
            raise(RuntimeError::Overflow);

        const auto data = findDataChunk();
        if (!data)
            throw Rejected{};

        // A data chunk that runs past the end of the file (a stream written to a pipe, a
        // cut file) is read to the end of the file.
        const std::int64_t present = std::max<std::int64_t>(0, file_.size() - (data->start - 1));
        const std::int64_t size = std::min<std::int64_t>(data->size, present);
        layout_.dataStart = data->start;
        layout_.dataEnd = data->start + size;
        if (layout_.decoder && layout_.decoder->format().isBlockCodec()) {
            layout_.frames = layout_.decoder->framesIn(static_cast<std::uint64_t>(size));
            layout_.stride = 2 * channels;
            s.GraphBlockAlign = static_cast<std::int16_t>(layout_.stride);
            s.GraphSampleCount = platform::toLong(static_cast<std::int64_t>(layout_.frames));
        } else {
            layout_.stride = layout_.decoder
                                 ? static_cast<std::int32_t>(layout_.decoder->format().blockBytes)
                                 : s.GraphBlockAlign;
            s.GraphSampleCount =
                platform::roundLong(platform::divide(static_cast<double>(size), s.GraphBlockAlign));
            layout_.frames = static_cast<std::uint64_t>(s.GraphSampleCount);
        }
        v.ViewSampleCount = s.GraphSampleCount;
        // FileInfo publishes whole seconds; the view and every time go by the frames.
        s.GraphSeconds =
            platform::roundLong(platform::divide(s.GraphSampleCount, s.GraphSampleRate));
        v.ViewSeconds = platform::divide(s.GraphSampleCount, s.GraphSampleRate);
        ed_.selectFromStart(s.GraphSampleCount, platform::roundLong(viewMs(ed_.state())));
        s.GraphDataStart = platform::toLong(data->start);

        DrawWaveform(s.GraphDataStart, s.GraphSampleCount);
        file_.close();
        s.GraphLoaded = true;
        ed_.setControlPointer(fw::MousePointer::Default);
        ed_.raiseFileInfo(s.GraphSampleRate, s.GraphBitsPerSample, s.GraphChannels, s.GraphSeconds,
                          s.GraphSampleCount);
        return 0;
    } catch (const RuntimeError& e) {
        file_.close();
        ClearGraph();
        ed_.raiseError(e.number(), e.description());
        return e.number();
    } catch (const Rejected&) {
        file_.close();
        ClearGraph();
        ed_.raiseError(0, "");
        return 0;
    }
}

bool cGraph::openDecoded() {
    auto& s = graph_;
    auto& v = view_;
    DecodedFrames opened = OpenFrameReader(s.GraphFile);
    if (!opened.reader)
        return false;
    cFrameReader& reader = *opened.reader;
    const std::int32_t channels = reader.channels();
    s.GraphChannels = channels;
    s.GraphSampleRate = reader.sampleRate();
    s.GraphBitsPerSample = reader.bitsPerSample();
    s.GraphFormatTag = opened.formatCode;
    s.GraphDecodedTag = opened.sampleTag;
    layout_ = FrameLayout{};
    layout_.reader = std::move(opened.reader);
    layout_.dataStart = 1;
    layout_.stride = 2 * channels;
    layout_.frames = reader.frameCount();
    s.GraphBlockAlign = static_cast<std::int16_t>(layout_.stride);
    s.GraphSampleCount = platform::toLong(static_cast<std::int64_t>(layout_.frames));
    s.GraphDataStart = 1;
    v.ViewSampleCount = s.GraphSampleCount;
    s.GraphSeconds = platform::roundLong(platform::divide(s.GraphSampleCount, s.GraphSampleRate));
    v.ViewSeconds = platform::divide(s.GraphSampleCount, s.GraphSampleRate);
    ed_.selectFromStart(s.GraphSampleCount, platform::roundLong(viewMs(ed_.state())));
    DrawWaveform(s.GraphDataStart, s.GraphSampleCount);
    file_.close();
    s.GraphLoaded = true;
    ed_.setControlPointer(fw::MousePointer::Default);
    ed_.raiseFileInfo(s.GraphSampleRate, s.GraphBitsPerSample, s.GraphChannels, s.GraphSeconds,
                      s.GraphSampleCount);
    return true;
}

void cGraph::DrawWaveform(std::int64_t start, std::int32_t count) {
    const auto& s = graph_;
    auto& ui = ed_.ui();
    fw::PictureBox* const left[2] = {ui.picLeft, ui.picLeftRangeMark};
    fw::PictureBox* const right[2] = {ui.picRight, ui.picRightRangeMark};
    // More than two channels show their first two, as Left and Right.
    const bool stereo = s.GraphChannels >= 2;

    attempt([&] {
        ui.picLeft->setHeight(stereo ? 1240 : 2480);
        ui.picRight->setVisible(stereo);
    });

    double W = 0, H = 0, midY = 0, spx = 0, tps = 0;
    std::int32_t g = 0;
    std::int16_t base = 0;
    attempt([&] { W = static_cast<float>(ui.picLeft->ScaleWidth()); });
    attempt([&] { H = ui.picLeft->ScaleHeight(); });
    attempt([&] { midY = H / 2; });
    attempt([&] { g = platform::roundLong(platform::roundLong(H * 3 / 8) / 128.0); });
    attempt([&] { spx = platform::divide(count, W); });
    attempt([&] { base = platform::floorInteger(midY + 1920); });

    auto referenceLines = [&](fw::PictureBox* p) {
        attempt([&] { p->Line(0, midY, W, midY); });
        attempt([&] { p->Line(0, midY - 128.0 * g, W, midY - 128.0 * g, fw::kColorButtonFace); });
        attempt([&] { p->Line(0, midY + 128.0 * g, W, midY + 128.0 * g, fw::kColorButtonFace); });
    };
    auto caption = [&](fw::PictureBox* p, const char* text) {
        attempt([&] { p->setCurrent(0, 0); });
        attempt([&] { p->Print(QString::fromLatin1(text)); });
    };
    referenceLines(ui.picLeft);
    referenceLines(ui.picLeftRangeMark);
    if (stereo) {
        caption(ui.picLeft, "Left");
        caption(ui.picLeftRangeMark, "Left");
        referenceLines(ui.picRight);
        caption(ui.picRight, "Right");
        referenceLines(ui.picRightRangeMark);
        caption(ui.picRightRangeMark, "Right");
    }

    // Decoded formats are drawn on the 16-bit scale; 8- and 16-bit PCM on their own.
    const auto& decoder = layout_.decoder;
    cFrameReader* const reader = layout_.reader.get();
    const bool wide = decoder || reader || s.GraphBitsPerSample == 16;
    int bytesPerFrame = 0;
    std::int32_t loops = 9999;
    if (wide && stereo) {
        bytesPerFrame = 4;
        loops = 19998;
    } else if (wide || stereo) {
        bytesPerFrame = 2;
    } else {
        bytesPerFrame = 1;
    }
    if (decoder || reader)
        bytesPerFrame = layout_.stride;
    if (stereo && !wide)
        attempt([&] { base = platform::floorInteger(midY + 896); });

    // The values read last and their heights; a failed read or a failed height keeps
    // the previous one, so the previous value is drawn again. Reads never throw: past
    // the end of the file is an ordinary outcome here, for positions drawn outside the
    // pane.
    std::int32_t valueL = 0, valueR = 0;
    std::int16_t yL = 0, yR = 0;
    auto heightOf = [&](std::int32_t value, std::int16_t& y) {
        attempt([&] {
            if (wide)
                y = platform::roundInteger(midY - value / (stereo ? 35.0 : 17.0));
            else
                y = platform::subInteger(
                    base, platform::mulInteger(stereo ? 7 : 15, static_cast<std::int16_t>(value)));
        });
    };
    // Sparse positions read just their bytes; close ones share the reader's pages.
    auto access = platform::ByteReader::Access::Sequential;
    // The 1-based position of the frame after the one read last.
    std::int64_t next = start;
    std::vector<std::uint8_t> block(decoder ? decoder->maxFrameBytes() : 0);

    // Samples come from the data chunk only: a chunk behind it is not sound.
    auto inData = [&](std::int64_t at, std::size_t n) {
        return at >= layout_.dataStart && at + static_cast<std::int64_t>(n) <= layout_.dataEnd;
    };
    // The file position a frame at `position` is read from; block codecs map their frame
    // positions to the block that holds the frame.
    auto fileSpan = [&](std::int64_t position, std::uint64_t& frame, std::int64_t& at,
                        std::size_t& n) {
        if (!decoder->format().isBlockCodec()) {
            at = position;
            n = static_cast<std::size_t>(layout_.stride);
            return true;
        }
        const std::int64_t offset = position - layout_.dataStart;
        if (offset < 0)
            return false;
        frame = static_cast<std::uint64_t>(offset / layout_.stride);
        if (frame >= layout_.frames)
            return false;
        at = layout_.dataStart + static_cast<std::int64_t>(decoder->frameOffset(frame));
        n = decoder->frameBytes(frame);
        return true;
    };
    auto readDecoded = [&](std::int64_t position) {
        std::uint64_t frame = 0;
        std::int64_t at = 0;
        std::size_t n = 0;
        if (!fileSpan(position, frame, at, n) || !inData(at, n) ||
            !file_.tryReadAt(at, block.data(), n, access))
            return false;
        std::int16_t v[platform::kAcmMaxChannels];
        decoder->decode(frame, block.data(), v);
        valueL = v[0];
        valueR = v[1 % decoder->format().channels];
        next = position + layout_.stride;
        return true;
    };
    // 8- and 16-bit PCM: each sample on its own. When the frame's first sample cannot be
    // read, its second keeps its value too: the frame lies beyond the file.
    auto readSample = [&](std::int32_t& value) {
        std::uint8_t b[2];
        if (!inData(next, wide ? 2 : 1) || !file_.tryReadAt(next, b, wide ? 2 : 1, access))
            return false;
        value = wide ? readLE16s(b) : b[0];
        next += wide ? 2 : 1;
        return true;
    };
    // A frame reader's frame; one that cannot be read keeps the values read last.
    std::vector<std::int16_t> frame(reader ? static_cast<std::size_t>(reader->channels()) : 0);
    auto readFromReader = [&](std::int64_t position) {
        const std::int64_t offset = position - layout_.dataStart;
        if (offset < 0 ||
            reader->read(static_cast<std::uint64_t>(offset / layout_.stride), 1, frame.data()) != 1)
            return;
        valueL = frame[0];
        valueR = frame[1 % frame.size()];
        next = position + layout_.stride;
    };
    // Reads the frame at `position`, or the one after the frame read last.
    auto readFrame = [&](std::optional<std::int64_t> position) {
        if (reader) {
            readFromReader(position ? *position : next);
        } else if (decoder) {
            readDecoded(position ? *position : next);
        } else {
            if (position)
                next = *position;
            // A whole frame in one read where the file holds it.
            std::uint8_t b[4];
            if (stereo && inData(next, 2 * (wide ? 2 : 1)) &&
                file_.tryReadAt(next, b, 2 * (wide ? 2 : 1), access)) {
                valueL = wide ? readLE16s(b) : b[0];
                valueR = wide ? readLE16s(b + 2) : b[1];
                next += 2 * (wide ? 2 : 1);
            } else if (readSample(valueL) && stereo) {
                readSample(valueR);
            }
        }
        heightOf(valueL, yL);
        if (stereo)
            heightOf(valueR, yR);
    };
    auto drawTo = [&](double x) {
        for (auto* p : left)
            attempt([&] { p->LineTo(x, yL); });
        if (stereo)
            for (auto* p : right)
                attempt([&] { p->LineTo(x, yR); });
    };

    readFrame(start);
    for (auto* p : left)
        attempt([&] { p->PSet(0, yL); });
    if (stereo)
        for (auto* p : right)
            attempt([&] { p->PSet(0, yR); });

    if (W >= count) {
        attempt([&] { tps = platform::divide(W, count); });
        std::int16_t x = 0;
        for (std::int32_t i = 1; i <= count - 1; ++i) {
            attempt([&] { x = platform::floorInteger(i * tps); });
            readFrame(std::nullopt);
            drawTo(x);
        }
    } else {
        // The positions first, so that a cold cache fetches them together.
        std::vector<std::int64_t> positions(static_cast<std::size_t>(loops));
        std::int32_t index = 0;
        std::int64_t position = 0;
        for (std::int32_t x = 1; x <= loops; ++x) {
            attempt([&] { index = platform::floorLong(x * spx); });
            attempt([&] {
                position = platform::roundOffset(static_cast<double>(start) +
                                                 double(index) * bytesPerFrame);
            });
            positions[static_cast<std::size_t>(x - 1)] = position;
        }
        if (spx * bytesPerFrame >= 4096 && !reader) {
            access = platform::ByteReader::Access::Sparse;
            const bool blocks = decoder && decoder->format().isBlockCodec();
            std::vector<std::int64_t> at(positions);
            if (blocks) {
                for (std::size_t i = 0; i < at.size(); ++i) {
                    std::uint64_t frame = 0;
                    std::size_t n = 0;
                    fileSpan(positions[i], frame, at[i], n);
                }
            }
            file_.prefetch(at.data(), at.size(),
                           blocks ? decoder->maxFrameBytes()
                                  : static_cast<std::size_t>(bytesPerFrame));
        }
        for (std::int32_t x = 1; x <= loops; ++x) {
            readFrame(positions[static_cast<std::size_t>(x - 1)]);
            drawTo(x);
        }
    }
}

} // namespace sonkara
