#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sonkara::test {

// Files in the formats people have, made in the test by sox and ffmpeg from a WAV of
// tones that this code writes, and the reference decodings to judge a reader by.
struct FormatCase {
    const char* name;
    const char* file;    // the name made, its extension included
    int channels;        // of the source WAV
    int bits;            // the source WAV's depth, and what FileInfo reports
    bool lossless;       // decoded samples are the source's, bit for bit
    std::uint16_t code;  // GraphFormatTag
    const char* encoder; // command with %IN% and %OUT%
    const char* decoder; // ffmpeg input options for the reference decoding, or "sox"
};

// A case prints as its name, so a failing parameterised test says which format it was.
inline void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// FLAC 16/24, Ogg Vorbis, Opus, MP3, AIFF, W64, and 5.1 and 7.1 as FLAC.
const std::vector<FormatCase>& formatCases();
// Those, and WAV files of 5.1 (16-bit) and 7.1 (24-bit), which DecWAV reads.
const std::vector<FormatCase>& formatAndWavCases();

// Tones, a different one on each channel, with a little noise so a frame out of place
// shows: `frames` frames as little-endian PCM of `bits` (16 or 24).
std::vector<std::uint8_t> toneSamples(int channels, int bits, int frames, int rate);

// Writes the source WAV and encodes it into `dir`: the path of the file made, or "" when
// the tool failed (the test then fails and says so).
std::string makeFormatFile(const std::string& dir, const FormatCase& c, int frames,
                           int rate = 44100);

// The reference decoding on the 16-bit scale: `ffmpeg [decoder] -i path -f s16le -`, or
// sox's decoding for "sox".
std::vector<std::int16_t> referenceS16(const std::string& path, const char* decoderOptions = "");
// mpg123's gapless decoding of an MP3 file, on the 16-bit scale.
std::vector<std::int16_t> mpg123S16(const std::string& path);

// Runs a shell command; its exit status.
int runCommand(const std::string& command);

} // namespace sonkara::test
