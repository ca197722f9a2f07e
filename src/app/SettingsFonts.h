#pragma once
#include <QFont>

namespace vextil {

// The font sizes of the settings panes are logical pixels, not points: the
// window is 600 x 450 whatever DPI the desktop reports, and at 96 DPI a
// 13-point title is 17 px, which wraps every row and pushes controls out.
class SettingsFonts {
public:
    static void setSize(QFont& font, qreal size) { font.setPixelSize(qMax(1, qRound(size))); }
};

} // namespace vextil
