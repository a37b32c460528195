#pragma once

#include <string>

namespace sonkara::platform {

// ALSA prints its own errors ("ALSA lib pcm.c:...") on standard error, which is the
// host's: a command-line host's one-line reasons and a GUI's terminal get lines they did
// not write. Once this is called, ALSA's messages are kept instead, and printed as ALSA
// prints them only when SONKARA_ALSA_VERBOSE is set to a non-empty value.
void keepAlsaMessages();

// The text of the first message ALSA gave since the last call (empty when none), for a
// host that reports why a device did not open.
std::string takeAlsaMessage();

} // namespace sonkara::platform
