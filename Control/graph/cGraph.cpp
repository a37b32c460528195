#include "Control/graph/cGraph.h"

#include "Control/graph/cWaveformSummary.h"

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

// WAVE format tags of MPEG audio (layers 1 and 2, and layer 3).
constexpr std::uint16_t kWaveFormatMpeg = 0x0050;
constexpr std::uint16_t kWaveFormatMp3 = 0x0055;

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
    for (fw::PictureBox* p :
         {ui.picMain, ui.picLeft, ui.picRight, ui.picLeftRangeMark, ui.picRightRangeMark})
        attempt([&] { p->Cls(); });
}

void cGraph::ClearGraph() {
    attempt([&] { graph_.GraphLoaded = false; });
    cancelSummary();
    model_ = cColumnModel{};
    classicAt_.clear();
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
    attempt([&] { DrawWaveform(start, count); });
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
    attempt([&] { DrawWaveform(g.GraphDataStart, g.GraphSampleCount); });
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
            // MPEG audio in a WAV file has no codec in the conversion service but may be
            // another decoder's. Every other header keeps the checks' verdict.
            const bool mpeg = formatTag == kWaveFormatMpeg || formatTag == kWaveFormatMp3;
            if (!decoder && mpeg && openDecoded())
                return 0;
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

} // namespace sonkara
