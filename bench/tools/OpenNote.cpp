// Preloaded into a peer (aplay) so that its own call to snd_pcm_open can be timed: the
// test PCM notes only when ALSA reaches the plugin, after the configuration has been read
// and the plugin loaded.
// The time of the first call is kept and written at exit, so that the note costs the peer
// nothing between its open and its first write: "call N" (CLOCK_MONOTONIC nanoseconds),
// appended to the file that SONKARA_OPEN_NOTE names.
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

namespace {
using Open = int (*)(snd_pcm_t**, const char*, snd_pcm_stream_t, int);
long long gCalledNs = 0;
Open gOpen = nullptr;

// Looked up at load, so that the look-up is not timed as part of the peer's open.
__attribute__((constructor)) void findOpen() {
    gOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "snd_pcm_open"));
}

__attribute__((destructor)) void writeNote() {
    const char* note = std::getenv("SONKARA_OPEN_NOTE");
    if (note == nullptr || gCalledNs == 0)
        return;
    if (FILE* f = std::fopen(note, "a")) {
        std::fprintf(f, "call %lld\n", gCalledNs);
        std::fclose(f);
    }
}
} // namespace

extern "C" int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    if (gCalledNs == 0)
        gCalledNs = static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
    return gOpen ? gOpen(pcm, name, stream, mode) : -ENOSYS;
}
