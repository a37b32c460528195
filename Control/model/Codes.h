#pragma once

#include <cstdint>
#include <string>

namespace sonkara {

// The control's own codes.
inline constexpr std::int32_t kErrOpeningFile = -101;
inline constexpr std::int32_t kErrNotAudioFile = -102;
inline constexpr std::int32_t kErrAlreadyPlaying = -201;
inline constexpr std::int32_t kErrAlreadyRecording = -202;

// The text of a code; any other code gives an empty text.
std::string ErrorTextOut(std::int32_t lErrNum);

} // namespace sonkara
