// Converts a WAV file to 16-bit PCM WAV with the control's decoder, converter and encoder:
// the conversion a save makes, as a process of its own, for side-by-side runs with sox and
// ffmpeg.
//
//   sonkara_convert_wav IN.wav OUT.wav [--no-flush]
//
// --no-flush leaves the output in the page cache, as the peers do: no early writeback and
// no flush before the rename.
#include "Control/sound/DecWAV.h"
#include "Control/sound/EncWAV.h"
#include "Control/sound/cCallback.h"
#include "Control/sound/cPCM.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace sonkara;

class NoHook final : public cCallback {
public:
    void Samples(std::span<std::int16_t>, std::int32_t, std::int16_t) override {}
};

class NoFlushIo final : public platform::AtomicFileIo {
public:
    int fsync(int) override { return 0; }
    int startWriteback(int, off_t, off_t) override { return 0; }
};

bool convert(const char* in, const char* out, bool flush) {
    DecWAV source;
    if (source.OpenSource(in) != SOUND_OK)
        return false;
    NoHook hook;
    cPCM pcm;
    if (!pcm.InitConversion(source, hook, true))
        return false;
    EncWAV enc(flush ? nullptr : std::make_unique<NoFlushIo>());
    enc.SetFormatX(pcm.OutputSamplerate(), pcm.OutputChannels(), pcm.OutputBitsPerSample());
    std::int32_t block = 0;
    if (enc.Init(out, pcm.OutputSamplerate(), pcm.OutputChannels(), pcm.OutputBitsPerSample(),
                 block) != SOUND_OK)
        return false;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(block));
    std::int32_t got = 0;
    do {
        pcm.GetSamples(buf.data(), block, got);
        if (got > 0 && enc.Encode(buf.data(), got) != SOUND_OK)
            return false;
    } while (got == block);
    pcm.CloseConverter();
    source.CloseSource();
    return enc.DeInit() == 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool noFlush = argc == 4 && std::strcmp(argv[3], "--no-flush") == 0;
    if (argc != 3 && !noFlush) {
        std::fprintf(stderr, "usage: sonkara_convert_wav IN.wav OUT.wav [--no-flush]\n");
        return 2;
    }
    if (!convert(argv[1], argv[2], !noFlush)) {
        std::fprintf(stderr, "sonkara_convert_wav: %s: conversion failed\n", argv[1]);
        return 1;
    }
    return 0;
}
