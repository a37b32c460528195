#pragma once

#include <cstdint>

namespace sonkara {

// Result codes of the sound classes; callers test zero against non-zero only.
enum eSoundResult : std::int32_t {
    SOUND_OK = 0,
    SOUND_BAD_FILE = 1,
    SOUND_BAD_POSITION = 3,
    SOUND_NO_CODEC = 4,
    SOUND_END_OF_DATA = 5,
    SOUND_BLOCK_TOO_BIG = 6,
    SOUND_CONVERT_FAILED = 8,
};

// Seek units.
enum eSeekMode : std::int32_t {
    SEEK_BY_PERCENT = 0,
    SEEK_BY_MILLISECONDS = 1,
    // Whole blocks of nBlockAlign bytes from the start of the data: a frame of PCM, a
    // codec block of ADPCM. Reaches every block exactly, whatever the byte rate.
    SEEK_BY_BLOCKS = 2,
};

} // namespace sonkara
