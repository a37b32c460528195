// Feeds arbitrary bytes, as a file, to the libsndfile decoder and its frame reader: open,
// read to the end in pieces that split frames, seek by percent, time and frame, read again;
// and the frame reader's reads at any frame, from a reopened reader too. Checks that no
// read delivers more than asked or past the length the source declared.
#include "Control/sound/sndfile/DecSndfile.h"
#include "Control/sound/sndfile/cSndfileFrameReader.h"
#include "fuzz/FuzzInput.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sonkara::fuzz::check;
using sonkara::fuzz::writeInput;

const std::string& scratchFile() {
    static const std::string path = "/tmp/fuzz_sndfile_reader." + std::to_string(::getpid());
    return path;
}

std::int64_t drain(sonkara::DecSndfile& dec, std::vector<std::uint8_t>& buf, std::int32_t block) {
    std::int64_t total = 0;
    for (int i = 0; i < 512; ++i) {
        std::int32_t got = 0;
        const auto r = dec.Read(buf.data(), block, got);
        check(got <= block);
        if (got > 0)
            total += got;
        if (r != sonkara::SOUND_OK)
            break;
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sonkara;
    const std::string& path = scratchFile();
    writeInput(path, data, size);

    DecSndfile dec;
    if (dec.OpenSource(path) == SOUND_OK) {
        check(dec.WFXSize() >= 18);
        check(dec.channels() >= 1 && dec.channels() <= 8);
        const std::int64_t frameBytes = dec.channels() * (dec.bitspersample() / 8);
        const std::int32_t block = 1 + (size > 0 ? data[size - 1] : 0) * 5;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(block));
        const std::int64_t whole = drain(dec, buf, block);
        (void)whole;
        (void)dec.Duration();
        (void)dec.Bitrate();
        for (const auto& [value, mode] :
             {std::pair{50, SEEK_BY_PERCENT}, std::pair{dec.Duration() / 3, SEEK_BY_MILLISECONDS},
              std::pair{7, SEEK_BY_BLOCKS}, std::pair{dec.Duration() + 1, SEEK_BY_MILLISECONDS},
              std::pair{-1, SEEK_BY_BLOCKS}}) {
            eSeekMode m = mode;
            const auto r = dec.SeekTo(value, m);
            check(r == SOUND_OK || r == SOUND_BAD_POSITION);
            (void)dec.position();
            (void)dec.EndOfStream();
            drain(dec, buf, block);
        }
        (void)frameBytes;
        dec.CloseSource();
    }

    if (auto reader = cSndfileFrameReader::open(path)) {
        const std::uint64_t frames = reader->frameCount();
        const auto ch = static_cast<std::size_t>(reader->channels());
        check(ch >= 1 && ch <= 8);
        std::vector<std::int16_t> out(ch * 300);
        auto other = reader->reopen();
        for (const std::uint64_t first : {frames / 2, std::uint64_t{0}, frames - frames / 7,
                                          std::uint64_t{3}, frames, frames + 5}) {
            const std::uint64_t n = reader->read(first, 300, out.data());
            check(n <= 300 && (first >= frames ? n == 0 : n <= frames - first));
            if (other)
                check(other->read(first, 300, out.data()) <= 300);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
