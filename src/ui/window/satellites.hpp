#pragma once
// The main window creates its satellite windows and wires them to its menus, tool bar and keys; the satellites
// know only the session, the prompts, the selection and the jobs they are given.
#include "ui/gallery/gallery.hpp"
#include "ui/inspector/inspector.hpp"

namespace tessaro {

class TfrmMain;

// Adds the gallery's tool button, its menu item ("工具" > "资源画廊", a new menu after the others) and its key
// (Ctrl+G) to the window; the gallery is made when first opened and kept, hidden, when closed.
void InstallGallery(TfrmMain& window);
// The window's gallery, made on first use.
TGallery& GalleryOf(TfrmMain& window);

// Creates the inspector of a window's session, its "Inspect" menu after the window's own menus, and its keys.
TInspector* InstallInspector(TfrmMain& window, TPrompts& prompts);

// Where a satellite window goes (frames, title bars included): beside the main window's frame `main`, in space of
// `available` that neither it nor the frames `taken` cover: at its right, left, below, above, at the size wanted
// where one has room, else at the largest size the room allows down to `least` (the window's smallest, and a
// readable one); with no room, cascaded from the main window's top left (`cascade` steps), always whole on the
// available screen.
QRect PlaceBeside(const QRect& main, QSize wanted, QSize least, const QRect& available, const QList<QRect>& taken,
                  int cascade);
// Shows a satellite window of the main window where it was left or beside the main window, restores it when
// minimised and brings it to the front.
void ShowSatellite(TfrmMain& window, QWidget& satellite);
// Keeps the places of the satellite windows on show with the window's settings.
void SaveSatellitePlaces(TfrmMain& window);

} // namespace tessaro
