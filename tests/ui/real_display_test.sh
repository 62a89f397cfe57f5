#!/usr/bin/env bash
# The real program on a real X server: Xvfb, a small window manager (openbox) and the tessaro binary on the xcb
# platform with its animations on, driven with xdotool as a user would. The offscreen tests cannot see what only
# a display does: the fades, the window manager's close request, the place and size kept between runs.
#   round 1: list the ANIM node, resize, open the gallery and the inspector, flip a data flag, undo, Ctrl+Q
#   round 2: comes back at the size and place left; an edit, then the window manager's close, "Save changes?" answered
#            Discard: the file stays as it was
#   round 3: the gallery and the inspector open, a row being previewed, closed by the window manager
#   round 4: Ctrl+Q while a large file is still being read; the window manager's close while the records of a file
#            just over 4 GiB are walked: the window is gone at once
#   round 5: the window manager's close while a large ANIM import runs, answered Cancel: the window stays and the
#            import goes on; Ctrl+Q answered Save then writes a file that holds it
#   round 6: save all of 20,000 resources: the window answers while the files are written
#   round 7: save all of another version over that set, then into an empty folder, each stopped by the window
#            manager's close: the folder is left as it was
# Every run must exit 0 with no sanitizer report. Skipped (77) when Xvfb, openbox or xdotool is missing.
# Usage: real_display_test.sh TESSARO DEMO_FILE [DISPLAY_INPUTS]   (the last writes the inputs of rounds 5 to 7;
#        without it they are skipped)
# Environment: TESSARO_FIRST_RUN_SHOT  a PNG to write with the first run's window (docs/first-run.png)
#              TESSARO_FAILURE_SHOT    a PNG to write with the screen when a check fails
set -u

tessaro=$(realpath "$1")
demo=$(realpath "$2")
inputs=${3:+$(realpath "$3")}
source "$(dirname "$(realpath "$0")")/display_session.sh"
display_tools_or_skip Xvfb openbox xdotool xprop
display_begin display
unset DBUS_SESSION_BUS_ADDRESS
settings=$XDG_CONFIG_HOME/Tessaro/window.ini
# Alt+F4 is the window manager's close, whatever the system's openbox configuration says.
cat >"$work/openbox.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
</openbox_config>
EOF
display_start 1920x1280x24 "$work/openbox.xml"

# ---- Driving the window --------------------------------------------------------------------------------------

# start FILE: the program on FILE; sets $app and $main (the main window).
start() {
  "$tessaro" "$1" >"$work/tessaro.log" 2>&1 &
  app=$!
  main_window
}

# The window's controls stand at fixed places at its default size (the tree at the left, 16-pixel rows, the list
# to its right, 17-pixel rows, both below an 18-pixel menu bar). A right-click on the ANIM node opens the node's
# menu: that shows the file is open and the node is where it is expected.
readonly SecondRow="400 95" ThirdRow="400 112"

list_anim() {
  poll 30 anim_node_ready || fail "the ANIM node did not appear in the tree"
  xdotool mousemove --window "$main" $AnimNode click --repeat 2 --delay 60 1
}

# Opens the gallery (Ctrl+G) and the inspector (Ctrl+I) and moves them where the rounds below want them.
open_satellites() {
  local satellite
  focus_main
  xdotool key ctrl+g
  satellite=$(window_named '^Tessaro gallery$') || exit 1
  xdotool windowmove --sync "$satellite" 1100 0
  focus_main
  xdotool key ctrl+i
  satellite=$(window_named '^Inspector$') || exit 1
  xdotool windowmove --sync "$satellite" 0 700
  focus_main
}

# Flips the data flag of the list's second row through the list's menu ("变化数据", its last item).
flip_flag() {
  popup_at $SecondRow || fail "the list's menu did not open"
  xdotool key Up Return
}

# Asks to quit with Ctrl+Q: "Save changes?" must come, and is cancelled. Shows that an edit is pending.
expect_unsaved() {
  focus_main
  xdotool key ctrl+q
  local box
  box=$(window_named '^Tessaro$') || exit 1
  timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
  xdotool key Escape
  poll 10 not_shown '^Tessaro$' || fail "the question stayed open"
}

client_size() { xdotool getwindowgeometry "$main" | sed -n 's/^ *Geometry: //p'; }
client_place() { xdotool getwindowgeometry "$main" | sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p'; }

# ---- Rounds --------------------------------------------------------------------------------------------------

cp "$demo" "$work/demo.ppm"

# 1: a first run, at the default size.
start "$work/demo.ppm"
# The README's picture of a first run, when asked for (ImageMagick's import, frame included): taken once the
# file has been read and the window has faded in, which no check here needs to wait for.
if [ -n "${TESSARO_FIRST_RUN_SHOT:-}" ]; then
  sleep 2
  import -frame -window "$main" "$TESSARO_FIRST_RUN_SHOT" || fail "no picture taken"
fi
# 885 x 412 below the menu bar.
first=$(client_size)
[ "${first%x*}" = 885 ] && [ "${first#*x}" -ge 412 ] && [ "${first#*x}" -le 450 ] ||
  fail "the first run is $first, not 885 x 412 below the menu bar"
list_anim
# Near the top left, clear of where the satellites go; low enough that no title bar would stand above the
# screen, which the window avoids by moving down.
xdotool windowmove --sync "$main" 0 40
xdotool windowsize "$main" 1000 560
poll 10 sh -c '[ "$(xdotool getwindowgeometry "$0" | sed -n "s/^ *Geometry: //p")" = 1000x560 ]' "$main" ||
  fail "the window did not take the size 1000x560"
left=$(client_place)
open_satellites
flip_flag
expect_unsaved
focus_main
xdotool key ctrl+z
xdotool key ctrl+q
# Back at the saved point: no question, the program ends.
ended_or_asked() { ! kill -0 "$app" 2>/dev/null || shown '^Tessaro$'; }
poll 60 ended_or_asked
shown '^Tessaro$' && fail "the undo left the file modified: \"Save changes?\""
finished "list, resize, gallery, inspector, edit, undo, Ctrl+Q"
grep -q Geometry "$settings" 2>/dev/null || fail "no size and place were written to $settings"

# 2: the size left; an edit discarded at the window manager's close.
start "$work/demo.ppm"
[ "$(client_size)" = 1000x560 ] || fail "the second run is $(client_size), not the 1000x560 left"
[ "$(client_place)" = "$left" ] || fail "the second run is at $(client_place), not at $left where the first was left"
list_anim
flip_flag
focus_main
xdotool key alt+F4
box=$(window_named '^Tessaro$') || exit 1
timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
# Save is the default button; the next one is Discard.
xdotool key Tab space
finished "edit, window manager's close, Discard"
cmp -s "$demo" "$work/demo.ppm" || fail "Discard changed the file"

# 3: closed by the window manager with both satellites open and a picture being decoded.
start "$work/demo.ppm"
list_anim
open_satellites
focus_main
xdotool mousemove --window "$main" $ThirdRow click 1 key alt+F4
finished "window manager's close with the gallery and the inspector open"

# 4: Ctrl+Q while a large file is read (a copy of the demo, made long by a hole the open reads as zeros).
cp "$demo" "$work/large.ppm"
truncate -s 512M "$work/large.ppm"
start "$work/large.ppm"
focus_main
xdotool key ctrl+q
finished "Ctrl+Q during the open of a large file"

# A file just over 4 GiB: the demo, then zeros, which read as a quarter of a billion empty records. Their headers
# are walked before the file is read; the window manager's close stops the walk.
truncate -s $(((4 << 30) + 4096)) "$work/large.ppm"
start "$work/large.ppm"
focus_main
sleep 0.2
closing=$(date +%s%N)
xdotool key alt+F4
# Minutes when the walk cannot be stopped: a bound of seconds tells a hang from a slow machine.
main_gone() { ! xdotool getwindowname "$main" >/dev/null 2>&1 || ! find_windows --onlyvisible --name . | grep -qx "$main"; }
poll 10 main_gone || fail "the window stayed after the window manager's close while a file over 4 GiB was walked"
hidden=$((($(date +%s%N) - closing) / 1000000))
poll 10 app_ended || fail "the program went on after the window manager's close while a file over 4 GiB was walked"
echo "window gone ${hidden} ms, program ended $((($(date +%s%N) - closing) / 1000000)) ms after Alt+F4"
finished "the window manager's close while the records of a file over 4 GiB are walked"
rm -f "$work/large.ppm"
[ -n "$inputs" ] || exit 0

# 5: an ANIM import of a large .bin, closed by the window manager while it runs and answered Cancel.
"$inputs" "$work/room.ppm" 20000 "$work/large.bin" 48 || fail "the inputs of rounds 5 and 6 could not be written"
start "$work/room.ppm"
poll 30 anim_node_ready || fail "the ANIM node did not appear in the tree"
# The menu that showed the node is gone before it is opened again for the import.
one_window() { [ "$(windows | wc -l)" -eq 1 ]; }
poll 10 one_window ||
  fail "the node's menu stayed open"
poll 10 popup_at $AnimNode || fail "the ANIM node's menu did not open"
before=$(app_windows)
xdotool key Down Return
answer_file "$before" "$work/large.bin"
focus_main
xdotool key alt+F4
box=$(window_named '^Tessaro$') || exit 1
timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Escape
poll 10 not_shown '^Tessaro$' || fail "the question stayed open"
kill -0 "$app" 2>/dev/null || fail "Cancel closed the window"
# The import was kept: quitting asks again, and Save writes a file that holds it.
focus_main
before=$(app_windows)
xdotool key ctrl+q
box=$(window_named '^Tessaro$') || exit 1
timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Return
before="$before $box"
answer_file "$before" "$work/imported.ppm"
finished "the window manager's close during an import, Cancel; then Ctrl+Q, Save"
[ "$(stat -c %s "$work/imported.ppm" 2>/dev/null || echo 0)" -gt $((48 * 1024 * 1024)) ] ||
  fail "the file saved does not hold the import"

# 6: save all of 20,000 resources, from a copy of the program whose own folder is new (the work folders are made
# beside it), while the window keeps answering.
mkdir -p "$work/program"
cp "$tessaro" "$work/program/tessaro"
tessaro=$work/program/tessaro
start "$work/room.ppm"
list_anim
# The list is built on the worker and its first row selected; the list's menu then saves all.
sleep 3
popup_at $SecondRow || fail "the list's menu did not open"
before=$(app_windows)
# Alt+F right behind the command: a window held by the writing would take it only after the files, when the
# message that they are written stands in front.
xdotool key Down Down Down Return
sleep 0.3
xdotool key alt+f
menu=$(new_window "$before") || fail "no window appeared after save all"
xprop -id "$menu" _NET_WM_WINDOW_TYPE | grep -q POPUP_MENU || fail "the window did not answer while save all ran"
xdotool key Escape
poll 120 sh -c '[ "$(find "$0" -path "*Anim/*" -type f | wc -l)" -eq 20001 ]' "$work/program" ||
  fail "save all wrote $(find "$work/program" -path '*Anim/*' -type f | wc -l) files, not 20,000 and the manifest"
box=$(window_named '^Tessaro$') || exit 1
timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Return
poll 10 not_shown '^Tessaro$' || fail "the message stayed open"
focus_main
xdotool key ctrl+q
finished "save all of 20,000 resources with the window answering"

# 7: save all of another version of the file (the same numbers and more, other bytes) over that set, stopped a
# moment in by the window manager's close: the folder keeps the old set and its manifest, file for file, so that
# the round trip never takes the other file's bytes for edits. Then into an empty folder: nothing is left there.
anim=$(dirname "$(find "$work/program" -path '*Anim/*' -name tessaro-manifest.json)")
[ -d "$anim" ] || fail "no manifest of the set saved in round 6"
folder_digest() { (cd "$anim" && find . -print0 | sort -z | xargs -0r md5sum 2>&1) | md5sum; }
"$inputs" "$work/other.ppm" 60000 "$work/other.bin" 1 " (other)" || fail "the input of round 7 could not be written"
stop_save_all() {
  start "$work/other.ppm"
  list_anim
  sleep 3
  popup_at $SecondRow || fail "the list's menu did not open"
  xdotool key Down Down Down Return
  sleep 0.5
  shown '^Tessaro$' && fail "save all ended before the window was closed (its message stands)"
  xdotool key alt+F4
  finished "$1"
}
set_before=$(folder_digest)
stop_save_all "the window manager's close half a second into save all over another set"
[ "$(folder_digest)" = "$set_before" ] ||
  fail "the stopped save all changed the set: $(find "$anim" -newer "$work/other.ppm" | wc -l) entries written"
find "$anim" -mindepth 1 -delete
stop_save_all "the window manager's close half a second into save all into an empty folder"
[ -z "$(ls -A "$anim")" ] || fail "the stopped save all left $(ls -A "$anim" | wc -l) entries in the empty folder"
exit 0
