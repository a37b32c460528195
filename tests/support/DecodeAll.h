#pragma once

#include "Control/sound/cSoundSTRM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sonkara::test {

// Opens `path` in `dec` and returns every byte it hands out, read in 64 KiB blocks until
// it reports anything but SOUND_OK.
inline std::vector<std::uint8_t> decodeAll(cSoundSTRM& dec, const std::string& path) {
    EXPECT_EQ(dec.OpenSource(path), SOUND_OK);
    std::vector<std::uint8_t> all, buf(65536);
    for (;;) {
        std::int32_t got = 0;
        const eSoundResult r = dec.Read(buf.data(), static_cast<std::int32_t>(buf.size()), got);
        all.insert(all.end(), buf.begin(), buf.begin() + std::max(got, 0));
        if (r != SOUND_OK)
            return all;
    }
}

} // namespace sonkara::test
