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

} // namespace tessaro
