#include "Control/graph/cGraph.h"

#include "Platform/base/Numeric.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/base/WaveFormat.h"

#include <array>
#include <cstring>
#include <optional>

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

double cGraph::viewMs() const {
    const auto& s = ed_.state();
    return num::divide(static_cast<double>(s.ViewSampleCount) * 1000.0, s.GraphSampleRate);
}

void cGraph::selectFrames(std::int32_t count, std::int32_t endMs) {
    auto& s = ed_.state();
    s.SelStartSample = 0;
    s.SelSampleCount = count;
    s.SelEndSample = count > 0 ? count - 1 : 0;
    s.SelStartMs = 0;
    s.SelEndMs = endMs;
    s.PlayToMs = endMs;
}

void cGraph::ClearGraph() {
    auto& s = ed_.state();
    attempt([&] { s.PlayFromMs = 0; });
    attempt([&] { s.GraphLoaded = false; });
    // No selection survives into the next file: none of its frames need exist there.
    attempt([&] { selectFrames(0, 0); });
    hideSelectionWindows();
    erasePanes();
}

void cGraph::ZoomIn() {
    auto& s = ed_.state();
    auto& ui = ed_.ui();
    attempt([&] { ed_.setControlPointer(fw::MousePointer::Hourglass); });
    attempt([&] { ui.picLeft->setFocus(); });
    hideSelectionWindows();
    erasePanes();
    // Exactly the selected frames.
    std::int32_t start = 0, count = 0;
    attempt([&] {
        start = num::addLong(s.GraphDataStart, num::mulLong(s.SelStartSample, s.GraphBlockAlign));
    });
    attempt([&] { count = s.SelSampleCount; });
    attempt([&] { file_.open(s.GraphFile); });
    attempt([&] { DrawWaveform(start, count); });
    file_.close();
    attempt([&] { s.ViewStartMs = s.PlayFromMs; });
    attempt([&] { s.ViewSampleCount = count; });
    attempt([&] { s.ViewSeconds = num::divide(count, s.GraphSampleRate); });
    attempt([&] { s.ViewStartSample = s.SelStartSample; });
    attempt([&] { ed_.setControlPointer(fw::MousePointer::Default); });
}

void cGraph::ZoomRestore() {
    auto& s = ed_.state();
    auto& ui = ed_.ui();
    attempt([&] { ed_.setControlPointer(fw::MousePointer::Hourglass); });
    attempt([&] { ui.picLeft->setFocus(); });
    s.PlayFromMs = 0;
    s.ViewStartMs = 0;
    attempt([&] { s.ViewSeconds = num::divide(s.GraphSampleCount, s.GraphSampleRate); });
    s.ViewSampleCount = s.GraphSampleCount;
    s.ViewStartSample = 0;
    hideSelectionWindows();
    erasePanes();
    attempt([&] { file_.open(s.GraphFile); });
    attempt([&] { DrawWaveform(s.GraphDataStart, s.GraphSampleCount); });
    file_.close();
    attempt([&] { s.PlayToMs = num::roundLong(viewMs()); });
    s.GraphLoaded = true; // whatever was drawn
    attempt([&] { SelectWholeView(); });
    attempt([&] { ed_.setControlPointer(fw::MousePointer::Default); });
}

void cGraph::SelectWholeView() {
    auto& s = ed_.state();
    attempt([&] { ed_.ui().picLeft->setFocus(); });
    if (!s.GraphLoaded)
        return;
    hideSelectionWindows();
    s.PlayFromMs = s.ViewStartMs;
    attempt([&] { s.PlayToMs = num::roundLong(viewMs() + s.PlayFromMs); });
    // A selection that starts at the beginning is left as it is, and not reported.
    if (s.SelStartMs == 0)
        return;
    s.SelStartMs = s.PlayFromMs;
    s.SelEndMs = s.PlayToMs;
    s.SelStartSample = s.ViewStartSample;
    attempt([&] {
        s.SelEndSample = num::subLong(num::addLong(s.ViewStartSample, s.ViewSampleCount), 1);
    });
    s.SelSampleCount = s.ViewSampleCount;
    ed_.reportSelection();
}

void cGraph::findFmtChunk() {
    // Only tags on the 4-byte grid are seen; after 100 reads the header is read from
    // where the search stopped, as if the tag had been found.
    std::uint8_t tag[4];
    for (int i = 0; i < 100; ++i) {
        file_.read(tag, 4);
        if (tagIs(tag, "fmt "))
            return;
    }
}

bool cGraph::findDataChunk() {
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

std::int32_t cGraph::OpenGraph(const std::string& sFileName) {
    auto& s = ed_.state();
    try {
        s.GraphFile = sFileName;
        ClearGraph();
        file_.open(s.GraphFile);
        s.ViewStartMs = 0;
        s.ViewStartSample = 0;

        findFmtChunk();
        file_.readInt32(); // chunk size: the data scan starts behind the 16 fields
        file_.readInt16(); // format tag: any is accepted
        const std::int16_t channels = file_.readInt16();
        if (channels == 2 || channels == 1) {
            s.GraphChannels = channels;
        } else {
            ed_.raiseError(52, "Error channels...");
            throw Rejected{};
        }
        s.GraphSampleRate = file_.readInt32();
        file_.readInt32(); // byte rate
        s.GraphBlockAlign = file_.readInt16();
        const std::int16_t bits = file_.readInt16();
        if (bits == 8 || bits == 16) {
            s.GraphBitsPerSample = bits;
        } else {
            ed_.raiseError(-51, "No bits..");
            throw Rejected{};
        }

        if (!findDataChunk())
            throw Rejected{};

        // The size field is unsigned: a size of 2 GiB or more stays a size, not a
        // negative count.
        std::uint8_t sizeBytes[4];
        file_.read(sizeBytes, 4);
        const double size = readLE32(sizeBytes);
        s.GraphSampleCount = num::roundLong(num::divide(size, s.GraphBlockAlign));
        s.ViewSampleCount = s.GraphSampleCount;
        // FileInfo publishes whole seconds; the view and every time go by the frames.
        s.GraphSeconds = num::roundLong(num::divide(s.GraphSampleCount, s.GraphSampleRate));
        s.ViewSeconds = num::divide(s.GraphSampleCount, s.GraphSampleRate);
        s.PlayToMs = num::roundLong(viewMs());
        selectFrames(s.GraphSampleCount, s.PlayToMs);
        s.GraphDataStart = file_.position();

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

void cGraph::DrawWaveform(std::int32_t start, std::int32_t count) {
    auto& s = ed_.state();
    auto& ui = ed_.ui();
    fw::PictureBox* const left[2] = {ui.picLeft, ui.picLeftRangeMark};
    fw::PictureBox* const right[2] = {ui.picRight, ui.picRightRangeMark};
    const bool stereo = s.GraphChannels == 2;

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
    attempt([&] { g = num::roundLong(num::roundLong(H * 3 / 8) / 128.0); });
    attempt([&] { spx = num::divide(count, W); });
    attempt([&] { base = num::floorInteger(midY + 1920); });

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

    const bool wide = s.GraphBitsPerSample == 16;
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
    if (stereo && !wide)
        attempt([&] { base = num::floorInteger(midY + 896); });

    // The values read last and their heights; a failed read or a failed height keeps
    // the previous one, so the previous value is drawn again.
    std::int32_t valueL = 0, valueR = 0;
    std::int16_t yL = 0, yR = 0;
    auto readSample = [&](std::int32_t& value) {
        attempt([&] {
            value = wide ? file_.readInt16() : static_cast<std::int32_t>(file_.readByte());
        });
    };
    auto heightOf = [&](std::int32_t value, std::int16_t& y) {
        attempt([&] {
            if (wide)
                y = num::roundInteger(midY - value / (stereo ? 35.0 : 17.0));
            else
                y = num::subInteger(
                    base, num::mulInteger(stereo ? 7 : 15, static_cast<std::int16_t>(value)));
        });
    };
    // Reads the frame at `position`, or the one after the frame read last. When the
    // frame's first sample cannot be read, its second keeps its value too: the frame lies
    // beyond the file.
    auto readFrame = [&](std::optional<std::int32_t> position) {
        const bool first = attempt([&] {
            std::uint8_t b[2] = {};
            if (position)
                file_.readAt(*position, b, wide ? 2 : 1);
            else
                file_.read(b, wide ? 2 : 1);
            valueL = wide ? static_cast<std::int16_t>(b[0] | (b[1] << 8)) : b[0];
        });
        heightOf(valueL, yL);
        if (stereo) {
            if (first)
                readSample(valueR);
            heightOf(valueR, yR);
        }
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
        attempt([&] { tps = num::divide(W, count); });
        std::int16_t x = 0;
        for (std::int32_t i = 1; i <= count - 1; ++i) {
            attempt([&] { x = num::floorInteger(i * tps); });
            readFrame(std::nullopt);
            drawTo(x);
        }
    } else {
        std::int32_t index = 0;
        std::int32_t position = 0;
        for (std::int32_t x = 1; x <= loops; ++x) {
            attempt([&] { index = num::floorLong(x * spx); });
            attempt([&] { position = num::roundLong(start + double(index) * bytesPerFrame); });
            readFrame(position);
            drawTo(x);
        }
    }
}

} // namespace sonkara
