#pragma once

#include <QColor>
#include <cstdint>

namespace sonkara::fw {

// An OLE colour: 0x00BBGGRR, or 0x80000000 + a system colour index.
using OLE_COLOR = std::uint32_t;

inline constexpr OLE_COLOR kSystemColor = 0x80000000u;
inline constexpr OLE_COLOR kColorInactiveCaption = kSystemColor + 3;
inline constexpr OLE_COLOR kColorWindow = kSystemColor + 5;
inline constexpr OLE_COLOR kColorWindowText = kSystemColor + 8;
inline constexpr OLE_COLOR kColorCaptionText = kSystemColor + 9;
inline constexpr OLE_COLOR kColorHighlight = kSystemColor + 13;
inline constexpr OLE_COLOR kColorButtonFace = kSystemColor + 15;

// True when the value names a colour: an RGB value or a known system colour.
bool isValidOleColor(OLE_COLOR color);

// The colour an OLE colour stands for; system colours come from the application
// palette. Unknown system indices give black.
QColor toQColor(OLE_COLOR color);

inline constexpr OLE_COLOR rgb(int r, int g, int b) {
    return static_cast<OLE_COLOR>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

} // namespace sonkara::fw
