#pragma once
// The window's face. Debian's fonts-wine ships a free Tahoma made as a stand-in for the one the window was
// drawn with; it lies outside the folders fontconfig searches, so the program loads it itself. The panels and
// columns keep their narrow widths; what they show is given the whole of them.

class QAbstractItemView;
class QLabel;

namespace tessaro {

inline constexpr const char* WineTahomaPath = "/usr/share/wine/fonts/tahoma.ttf";

// Adds the Tahoma of fonts-wine to the application's fonts, once; true when Tahoma is there to use. Its bold
// face draws the regular strokes under a bold name, so it is left out: bold texts are thickened by the font
// engine, as for any face without a bold of its own.
// Where they are missing, Tahoma() falls back to a face of similar width.
bool LoadTahoma();

// A status panel's text takes its whole width but the line that ends it on the right.
void FitPanelText(QLabel& panel);
// A list's cells keep one pixel of margin beside their texts instead of the style's focus-frame margin, so
// that five digits fit a 35-pixel column.
void FitCellTexts(QAbstractItemView& view);

} // namespace tessaro
