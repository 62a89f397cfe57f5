#!/usr/bin/env bash
# The window as a desktop program on a real X server (Xvfb, openbox, xdotool), driven as a user would:
#   the satellites open beside the main window, never over it, nor over each other
#   the list's keys: Home and End go to the first and last row, Shift+F10 opens the row's menu at the row
#   Escape on the JFIF question replaces nothing
#   an edit marks the title with " *"; Ctrl+Z pressed in the gallery takes it back
# The program must exit 0 with no sanitizer report. Skipped (77) when Xvfb, openbox or xdotool is missing.
# Usage: desktop_display_test.sh TESSARO DEMO_FILE TEST_DATA_FOLDER
set -u

tessaro=$(realpath "$1")
demo=$(realpath "$2")
data=$(realpath "$3")
source "$(dirname "$(realpath "$0")")/display_session.sh"
display_tools_or_skip Xvfb openbox xdotool xprop
display_begin desktop
unset DBUS_SESSION_BUS_ADDRESS
display_start 1920x1280x24

# ---- Driving the window --------------------------------------------------------------------------------------

focus() { timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || fail "a window could not be activated"; }
title() { xdotool getwindowname "$main"; }

# x y w h of a window, its frame left out.
place() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
# overlap "x y w h" "x y w h": succeeds when the rectangles share a pixel.
overlap() {
  set -- $1 $2
  [ "$1" -lt $(($5 + $7)) ] && [ "$5" -lt $(($1 + $3)) ] && [ "$2" -lt $(($6 + $8)) ] && [ "$6" -lt $(($2 + $4)) ]
}

# menu_opened KEYS...: presses the keys in the main window and prints the top of the pop-up menu that opens.
menu_opened() {
  local before menu
  before=$(windows)
  xdotool key "$@"
  poll 5 windows_differ_from "$before" ||
    fail "no menu opened for $*"
  menu=$(comm -13 <(echo "$before") <(windows) | head -n 1)
  place "$menu" | cut -d' ' -f2
}

# The tree at the left (16-pixel rows below an 18-pixel menu bar), the list at its right (17-pixel rows).
readonly FirstRow="400 78"

cp "$demo" "$work/demo.ppm"
cp "$data/jpeg_exif_64x48.jpg" "$work/camera.jpg"
"$tessaro" "$work/demo.ppm" >"$work/tessaro.log" 2>&1 &
app=$!
main_window
focus "$main"
caption=$(title)

# The ANIM node listed from the keyboard: the root, opened, two nodes down, Enter.
sleep 1
xdotool mousemove --window "$main" $TreeRoot click 1
xdotool key --delay 80 Right Down Down Return
sleep 1
xdotool mousemove --window "$main" $FirstRow click 1

# Home and End go to the first and last row; the menu opens at the row.
home_top=$(menu_opened Home shift+F10)
xdotool key Escape
end_top=$(menu_opened End shift+F10)
xdotool key Escape
[ $((end_top - home_top)) -ge 170 ] ||
  fail "the menu opened at $home_top on the first row and at $end_top on the last: Home and End did not move rows"
echo "ok: Home, End and Shift+F10 (menu at $home_top, then $end_top)"

# Escape on the JFIF question: the replacement does not go ahead.
menu_opened shift+F10 >/dev/null
xdotool key Down Return
poll 10 sh -c '[ "$(xdotool getactivewindow 2>/dev/null)" != "$0" ]' "$main" || fail "no file dialog came"
sleep 0.5
xdotool type --delay 20 "$work/camera.jpg"
sleep 0.5
xdotool key Return
question=$(window_named '^Warning$') || exit 1
focus "$question"
xdotool key Escape
poll 10 not_shown '^Warning$' || fail "the question stayed open"
sleep 0.5
[ "$(title)" = "$caption" ] || fail "Escape on the JFIF question replaced the resource: the title reads \"$(title)\""
echo "ok: Escape on the JFIF question replaced nothing"

# An edit marks the title; the data flag of the last row, the menu's last item.
focus "$main"
menu_opened shift+F10 >/dev/null
xdotool key Up Return
poll 5 sh -c '[ "$(xdotool getwindowname "$0")" = "$1 *" ]' "$main" "$caption" || fail "the title reads \"$(title)\" after an edit"

# The satellites beside the main window, not over it nor over each other.
xdotool key ctrl+g
gallery=$(window_named '^Tessaro gallery$') || exit 1
focus "$main"
xdotool key ctrl+i
inspector=$(window_named '^Inspector$') || exit 1
sleep 0.5
main_place=$(place "$main")
gallery_place=$(place "$gallery")
inspector_place=$(place "$inspector")
overlap "$main_place" "$gallery_place" && fail "the gallery ($gallery_place) opened over the main window ($main_place)"
overlap "$main_place" "$inspector_place" && fail "the inspector ($inspector_place) opened over the main window ($main_place)"
overlap "$gallery_place" "$inspector_place" && fail "the inspector ($inspector_place) opened over the gallery ($gallery_place)"
echo "ok: main $main_place, gallery $gallery_place, inspector $inspector_place"

# Ctrl+Z in the gallery takes the edit back.
focus "$gallery"
xdotool key ctrl+z
poll 5 sh -c '[ "$(xdotool getwindowname "$0")" = "$1" ]' "$main" "$caption" || fail "Ctrl+Z in the gallery left \"$(title)\""
echo "ok: Ctrl+Z from the gallery"

# A minimised gallery comes back with Ctrl+G.
xdotool windowminimize --sync "$gallery"
focus "$main"
xdotool key ctrl+g
poll 10 shown '^Tessaro gallery$' || fail "Ctrl+G did not bring the gallery back"
echo "ok: Ctrl+G restores the gallery"

focus "$main"
xdotool key ctrl+q
finished "Ctrl+Q"
exit 0
