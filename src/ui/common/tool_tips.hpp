#pragma once
// Tool tips that wrap at a readable width: Qt shows a plain tip as one line, however long.
#include <QString>

namespace tessaro {

// Tips longer than this many characters are wrapped.
inline constexpr int ReadableTipLength = 80;

// A long plain tip as rich text, which the tip wraps at about 80 characters; a short or rich one as it is.
QString ReadableToolTip(const QString& tip);
// Shows every long plain tip of the application's widgets and item views wrapped. Installed once.
void InstallReadableToolTips();

} // namespace tessaro
