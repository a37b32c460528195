/*
 * Turns the control's error codes into fixed English texts through one switch; a code without a
 * case here comes back as an empty text.
 */
#include "Control/model/Codes.h"

namespace sonkara {

std::string ErrorTextOut(std::int32_t lErrNum) {
    switch (lErrNum) {
    case kErrOpeningFile:
        return "Error opening file";
    case kErrNotAudioFile:
        return "Not audio file";
    case kErrAlreadyPlaying:
        return "component already playing, use the PlayStop function to stop playing.";
    case kErrAlreadyRecording:
        return "component already recording, use the RecordStop function to stop recording.";
    default:
        return {};
    }
}

} // namespace sonkara
