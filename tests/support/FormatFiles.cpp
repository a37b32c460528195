/*
 * Makes the sound files that reader tests open and the samples to judge them by. Tones are
 * computed as PCM, written to a WAV and turned into the wanted format by the shell command of a
 * case; the reference functions run ffmpeg, sox or mpg123 on a file and collect the output as
 * 16-bit samples. The tools must be installed: a failure gives an empty path when encoding and an
 * exception when decoding.
 */
#include "tests/support/FormatFiles.h"

#include "tests/support/WavBuilder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace sonkara::test {

namespace {

// The search goes on behind the inserted value, so a value that contains the key, as in quoted(),
// is not replaced again without end. The key must not be empty, since empty text is found
// everywhere.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        at += value.size();
    }
    return text;
}

// Makes the path one shell word. A single quote inside closes the text, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& path) {
    std::string text = "'";
    text += replaced(path, "'", "'\\''");
    text += '\'';
    return text;
}

std::vector<std::int16_t> s16From(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::vector<std::int16_t> samples;
    std::uint8_t b[8192];
    std::vector<std::uint8_t> bytes;
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, pipe)) > 0;)
        bytes.insert(bytes.end(), b, b + n);
    // The exit status is known only after the pipe has been read to its end, so output of a tool
    // that failed midway is thrown away and not returned.
    if (::pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    samples.resize(bytes.size() / 2);
    // Low byte first: 0x34, 0x12 gives 0x1234. An odd byte at the end is left out by the division
    // above.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

} // namespace

const std::vector<FormatCase>& formatCases() {
    // Flac51 and Flac71 both make s.flac, so in one folder the later replaces the earlier.
    static const std::vector<FormatCase> cases = {
        {"Flac16", "a.flac", 2, 16, true, 0xF1AC, "sox %IN% %OUT%", ""},
        {"Flac24", "a.flac", 2, 24, true, 0xF1AC, "sox %IN% %OUT%", ""},
        // ffmpeg 5.1 trims the end of an Ogg Vorbis stream wrongly (by up to a block either
        // way): judge by libvorbisfile, through sox, which keeps the source's length.
        {"OggVorbis", "a.ogg", 2, 16, false, 0x674F,
         "ffmpeg -v error -y -i %IN% -c:a libvorbis %OUT%", "sox"},
        // ffmpeg's own Opus decoder is not libopus's to the LSB: judge by libopus.
        {"Opus", "a.opus", 2, 16, false, 0x704F, "ffmpeg -v error -y -i %IN% -c:a libopus %OUT%",
         "-c:a libopus"},
        {"Mp3", "a.mp3", 2, 16, false, 0x0055, "ffmpeg -v error -y -i %IN% -c:a libmp3lame %OUT%",
         ""},
        {"Mp3Mono", "m.mp3", 1, 16, false, 0x0055,
         "ffmpeg -v error -y -i %IN% -c:a libmp3lame -b:a 64k %OUT%", ""},
        // Without the encoder's info frame the length is counted, not guessed.
        {"Mp3NoInfoFrame", "n.mp3", 2, 16, false, 0x0055,
         "ffmpeg -v error -y -i %IN% -c:a libmp3lame -write_xing 0 %OUT%", ""},
        // MP3 in a WAV file (format tag 0x55), which DecWAV and the conversion service
        // do not decode.
        {"Mp3InWav", "w.wav", 2, 16, false, 0x0055,
         "ffmpeg -v error -y -i %IN% -c:a libmp3lame -f wav %OUT%", ""},
        {"Aiff", "a.aiff", 2, 16, true, 0x0001, "sox %IN% %OUT%", ""},
        {"W64", "a.w64", 2, 24, true, 0x0001, "sox %IN% -t w64 %OUT%", ""},
        {"Flac51", "s.flac", 6, 16, true, 0xF1AC, "sox %IN% %OUT%", ""},
        {"Flac71", "s.flac", 8, 24, true, 0xF1AC, "sox %IN% %OUT%", ""},
    };
    return cases;
}

const std::vector<FormatCase>& formatAndWavCases() {
    static const std::vector<FormatCase> cases = [] {
        std::vector<FormatCase> all = formatCases();
        // The source WAV is already the file wanted, so the encoder is a plain copy.
        all.push_back({"Wav51", "s.wav", 6, 16, true, 1, "cp %IN% %OUT%", ""});
        all.push_back({"Wav71", "s.wav", 8, 24, true, 1, "cp %IN% %OUT%", ""});
        return all;
    }();
    return cases;
}

std::vector<std::uint8_t> toneSamples(int channels, int bits, int frames, int rate) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(frames) * channels * (bits / 8));
    // A fixed start value gives the same noise on every run, so a file can be made again with
    // identical samples.
    std::uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // Channel 0 sounds at 220 Hz and each further one 110 Hz higher, so swapped channels
            // show.
            const double tone = 0.6 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * i / rate);
            // The noise spans -32 to 31 steps of the 16-bit scale. With a tone peak of 0.6 the sum
            // stays well below 1 and cannot overflow.
            const double v = tone + ((noise >> 16) % 64 - 32) / 32768.0;
            if (bits == 24) {
                const auto s = static_cast<std::int32_t>(std::lround(v * 8388607.0));
                for (int k = 0; k < 3; ++k)
                    out.push_back(static_cast<std::uint8_t>(s >> (8 * k)));
            } else {
                const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
                out.push_back(static_cast<std::uint8_t>(s));
                out.push_back(static_cast<std::uint8_t>(s >> 8));
            }
        }
    }
    return out;
}

int runCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // -1 means that no shell could be started; otherwise the exit code is taken out of the wait
    // status.
    return status == -1 ? -1 : WEXITSTATUS(status);
}

std::string makeFormatFile(const std::string& dir, const FormatCase& c, int frames, int rate) {
    // The case's name keeps the sources of different cases apart and the source distinct from the
    // file made.
    const std::string source = dir + "/" + c.name + "-source.wav";
    writeFile(source, pcmWav(static_cast<std::uint16_t>(c.channels),
                             static_cast<std::uint32_t>(rate), static_cast<std::uint16_t>(c.bits),
                             toneSamples(c.channels, c.bits, frames, rate)));
    const std::string out = dir + "/" + c.file;
    const std::string command =
        replaced(replaced(c.encoder, "%IN%", quoted(source)), "%OUT%", quoted(out));
    return runCommand(command) == 0 ? out : std::string();
}

std::vector<std::int16_t> referenceS16(const std::string& path, const char* decoderOptions) {
    if (std::string(decoderOptions) == "sox")
        return s16From("sox " + quoted(path) + " -t s16 -");
    // The options stand before -i, where ffmpeg applies them to the input, so they can choose its
    // decoder.
    return s16From(std::string("ffmpeg -v error ") + decoderOptions + " -i " + quoted(path) +
                   " -f s16le -");
}

std::vector<std::int16_t> mpg123S16(const std::string& path) {
    return s16From("mpg123 -q -s " + quoted(path));
}

} // namespace sonkara::test
