// Feeds arbitrary bytes, as a file, to the chunk search and the WAV decoder: open, read
// to the end, seek by percent and by time, and read again. Checks that reads stay inside
// the "data" chunk and the format bytes are as long as promised.
#include "Control/sound/DecWAV.h"
#include "Control/sound/mdlMultimedia.h"
#include "fuzz/FuzzInput.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sonkara::fuzz::check;
using sonkara::fuzz::writeInput;

// One scratch file per process, removed after each input.
const std::string& scratchFile() {
    static const std::string path = "/tmp/fuzz_wav_reader." + std::to_string(::getpid()) + ".wav";
    return path;
}

// Reads in blocks until the decoder reports the end; returns the bytes delivered.
std::int64_t drain(sonkara::DecWAV& dec, std::vector<std::uint8_t>& buf, std::int32_t block) {
    std::int64_t total = 0;
    for (int i = 0; i < 256; ++i) {
        std::int32_t got = 0;
        const auto r = dec.Read(buf.data(), block, got);
        check(got <= block);
        if (got > 0)
            total += got;
        if (r != sonkara::SOUND_OK)
            return total;
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sonkara;
    const std::string& path = scratchFile();
    writeInput(path, data, size);

    const auto fmt = mdlMultimedia::LocateChunk(path, "fmt ");
    const auto dat = mdlMultimedia::LocateChunk(path, "data");
    check(fmt.Start >= 0 && fmt.Size >= 0 && dat.Start >= 0 && dat.Size >= 0);

    DecWAV dec;
    if (dec.OpenSource(path) != SOUND_OK) {
        ::unlink(path.c_str());
        return 0;
    }
    check(dec.dataChunk().Start == dat.Start && dec.fmtChunk().Start == fmt.Start);
    check(dec.WFXSize() >= 18 && dec.WFXSize() >= static_cast<std::size_t>(fmt.Size));
    unsigned sum = 0;
    for (std::size_t i = 0; i < dec.WFXSize(); ++i)
        sum += dec.WFXPointer()[i];
    (void)sum;

    const std::int32_t block = 1 + (size > 0 ? data[size - 1] : 0) * 7;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(block));
    check(drain(dec, buf, block) <= dat.Size);

    (void)dec.Duration();
    (void)dec.Bitrate();
    (void)dec.bitspersample();
    for (const auto& [value, mode] :
         {std::pair{50, SEEK_BY_PERCENT}, std::pair{100, SEEK_BY_PERCENT},
          std::pair{dec.Duration() / 2, SEEK_BY_MILLISECONDS},
          std::pair{dec.Duration(), SEEK_BY_MILLISECONDS},
          std::pair{dec.Duration() + 1, SEEK_BY_MILLISECONDS}, std::pair{-1, SEEK_BY_PERCENT}}) {
        eSeekMode m = mode;
        const auto r = dec.SeekTo(value, m);
        check(r == SOUND_OK || r == SOUND_BAD_POSITION);
        (void)dec.position();
        (void)dec.EndOfStream();
        check(drain(dec, buf, block) <= dat.Size);
    }
    dec.CloseSource();
    (void)dec.position();
    ::unlink(path.c_str());
    return 0;
}
