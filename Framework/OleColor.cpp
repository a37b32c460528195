#include "Framework/OleColor.h"

#include <QGuiApplication>
#include <QPalette>

namespace sonkara::fw {

namespace {

struct SystemColor {
    unsigned index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The system colours the control uses, mapped onto palette roles.
constexpr SystemColor kSystemColors[] = {
    {0, QPalette::Active, QPalette::Mid},                // scroll bar
    {1, QPalette::Active, QPalette::Window},             // desktop
    {2, QPalette::Active, QPalette::Highlight},          // active title bar
    {3, QPalette::Active, QPalette::Mid},                // inactive title bar
    {4, QPalette::Active, QPalette::Window},             // menu bar
    {5, QPalette::Active, QPalette::Base},               // window background
    {6, QPalette::Active, QPalette::Shadow},             // window frame
    {7, QPalette::Active, QPalette::WindowText},         // menu text
    {8, QPalette::Active, QPalette::Text},               // window text
    {9, QPalette::Active, QPalette::HighlightedText},    // title bar text
    {10, QPalette::Active, QPalette::Mid},               // active border
    {11, QPalette::Active, QPalette::Midlight},          // inactive border
    {12, QPalette::Active, QPalette::Dark},              // application workspace
    {13, QPalette::Active, QPalette::Highlight},         // highlight
    {14, QPalette::Active, QPalette::HighlightedText},   // highlight text
    {15, QPalette::Active, QPalette::Button},            // button face
    {16, QPalette::Active, QPalette::Dark},              // button shadow
    {17, QPalette::Disabled, QPalette::Text},            // grey text
    {18, QPalette::Active, QPalette::ButtonText},        // button text
    {19, QPalette::Inactive, QPalette::HighlightedText}, // inactive title bar text
    {20, QPalette::Active, QPalette::Light},             // button highlight
    {21, QPalette::Active, QPalette::Shadow},            // 3D dark shadow
    {22, QPalette::Active, QPalette::Midlight},          // 3D light
    {23, QPalette::Active, QPalette::ToolTipText},       // tooltip text
    {24, QPalette::Active, QPalette::ToolTipBase},       // tooltip background
};

const SystemColor* findSystem(OLE_COLOR color) {
    if (!(color & kSystemColor) || (color & 0x7FFFFF00u))
        return nullptr;
    for (const auto& s : kSystemColors)
        if (s.index == (color & 0xFFu))
            return &s;
    return nullptr;
}

} // namespace

bool isValidOleColor(OLE_COLOR color) {
    if (color & kSystemColor)
        return findSystem(color) != nullptr;
    return (color & 0xFF000000u) == 0;
}

QColor toQColor(OLE_COLOR color) {
    if (color & kSystemColor) {
        const SystemColor* s = findSystem(color);
        if (!s)
            return Qt::black;
        return QGuiApplication::palette().color(s->group, s->role);
    }
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

} // namespace sonkara::fw
