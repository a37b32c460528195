/*
 * Holds the first error text ALSA reports until a caller takes it. The handler may run on
 * whichever thread ALSA fails on, so the held text is touched only under guard().
 */
#include "Platform/waveout/alsa/AlsaMessages.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sonkara::platform {

namespace {

std::mutex& guard() {
    static std::mutex m;
    return m;
}

std::string& first() {
    static std::string s;
    return s;
}

// Text past 511 characters is cut. While a message is held, later ones are not stored.
void keep(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    {
        std::lock_guard lock(guard());
        if (first().empty())
            first() = text;
    }
    const char* verbose = std::getenv("SONKARA_ALSA_VERBOSE");
    if (verbose && *verbose)
        std::fprintf(stderr, "ALSA lib %s:%i:(%s) %s%s%s\n", file, line, function, text,
                     err ? ": " : "", err ? snd_strerror(err) : "");
}

} // namespace

void keepAlsaMessages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(keep); });
}

std::string takeAlsaMessage() {
    std::lock_guard lock(guard());
    std::string s;
    // The swap empties the slot, so the next message is kept again.
    s.swap(first());
    return s;
}

} // namespace sonkara::platform
