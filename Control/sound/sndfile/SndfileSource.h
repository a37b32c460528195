#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sonkara::sndfile {

// The largest channel count any reader here accepts: the graph's lanes, the device
// formats and the saves all stop at eight.
inline constexpr int kMaxChannels = 8;

// How the decoded samples of a source are handed out: PCM of the source's own precision
// (8, 16, 24 or 32 bits), or 32-bit float for float sources, so that a lossless source
// reaches a save bit for bit. Lossy codecs decode to 16 bits.
struct SampleLayout {
    int bits = 16;
    bool isFloat = false;
    int bytes() const { return bits / 8; }
};

// What libsndfile reads a file through: large reads, served in small pieces. Its MPEG
// decoder asks for a frame header and a frame at a time, and a seek walks the frames from
// the last one it knows, so an hour of MP3 would otherwise cost hundreds of thousands of
// system calls.
class BufferedInput;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// An open libsndfile handle that closes itself, with the input it reads through.
class SndfileHandle final {
public:
    SndfileHandle();
    ~SndfileHandle();
    SndfileHandle(SndfileHandle&& other) noexcept;
    SndfileHandle& operator=(SndfileHandle&& other) noexcept;

    SNDFILE* get() const { return file_.get(); }
    explicit operator bool() const { return file_ != nullptr; }
    void reset() noexcept;

private:
    friend struct OpenedSource OpenSource(const std::string& path, std::int64_t knownFrames);
    std::unique_ptr<BufferedInput> input_; // outlives file_, which reads through it
    std::unique_ptr<SNDFILE, SndfileCloser> file_;
};

// A readable, seekable source with a known length whose rate, channels (1 to 8) and
// length in frames and in milliseconds fit the control's 32-bit fields; empty otherwise.
// The file is opened close-on-exec and only for reading.
struct OpenedSource {
    SndfileHandle file;
    SF_INFO info{};
};
// `knownFrames` (when positive) is the length an earlier open of the same file found, so
// that an MP3 without an info frame is not counted again.
OpenedSource OpenSource(const std::string& path, std::int64_t knownFrames = 0);

// Seeks to `frame` so that the next frame decoded is exactly that one; false when the
// decoder cannot get there. libsndfile 1.2's Ogg Vorbis seek lands on wrong samples about
// half the time when it starts from anywhere but the first frame, so Vorbis goes there
// first.
bool SeekExactly(SNDFILE* file, int sfFormat, std::int64_t frame);

SampleLayout LayoutOf(int sfFormat);

// The buffers a decode's samples pass through on their way to a record's bytes.
struct DecodeScratch {
    std::vector<std::int16_t> shorts;
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
};

// Decodes up to `frames` frames from where `file` stands into `out`, as the bytes of a WAV
// record of `layout` (8-bit unsigned, 16-, 24- or 32-bit little-endian, or float); the
// frames decoded, fewer only at the end of the stream or when decoding fails.
std::int64_t DecodeRecord(SNDFILE* file, const SampleLayout& layout, int channels,
                          std::uint8_t* out, std::int64_t frames, DecodeScratch& scratch);

// The format's own code, as GraphFormatTag reports it: the WAVE format tag of the coding
// where one exists (PCM 1, float 3, A-law 6, mu-law 7, MS ADPCM 2, IMA ADPCM 0x11, GSM 0x31,
// MPEG 0x50, MP3 0x55) and the tags that WAVE files of the others carry (FLAC 0xF1AC,
// Vorbis 0x674F, Opus 0x704F, ALAC 0x6C61).
std::uint16_t FormatCode(int sfFormat);

// Whether the coding loses nothing: its samples are the file's own.
bool IsLossless(int sfFormat);

} // namespace sonkara::sndfile
