#!/usr/bin/env bash
# A mod applied through the real program on a real X server (Xvfb, openbox, xdotool), as a user applies it.
# The firmware has 200 bytes free; the mod, made by tessaro-cli mod create from it and its modded copy, first grows
# one resource by 2,000 bytes, then shrinks another by far more. Tested as the save needs it, it fits:
#   工具 > 应用模组… by keyboard, the package typed into the file dialog, then the question "Apply mod" (not the
#   refusal) answered Apply; Ctrl+Q, "Save changes?" answered Save, a name typed: the file saved holds the modded
#   copy's resources.
# The run must exit 0 with no sanitizer report. Skipped (77) when Xvfb, openbox or xdotool is missing.
# Usage: mod_room_display_test.sh TESSARO TESSARO_CLI DEMO_FILE
set -u

tessaro=$(realpath "$1")
cli=$(realpath "$2")
demo=$(realpath "$3")
source "$(dirname "$(realpath "$0")")/display_session.sh"
display_tools_or_skip Xvfb openbox xdotool xprop
display_begin mod
unset DBUS_SESSION_BUS_ADDRESS

# ---- The inputs, made with the command-line tool -------------------------------------------------------------

cd "$work" || exit 1
blob() { head -c "$2" /dev/zero | tr '\0' "$3" >"$1"; }
free_bytes() { "$cli" info "$1" | sed -n 's/^Free: \([0-9]*\) byte$/\1/p'; }
room=$(free_bytes "$demo")
[ -n "$room" ] || fail "tessaro-cli info gave no free bytes for $demo"
# Row 14 (a nif of 128 bytes) takes all but 200 bytes of the room.
blob filler.nif $((128 + room - 200)) x
blob small.nif 64 y
blob big.nif $((898 + 2000)) z
"$cli" replace "$demo" --row 14 --with filler.nif -o full.ppm >/dev/null || fail "the full firmware could not be made"
[ "$(free_bytes full.ppm)" -lt 2000 ] || fail "full.ppm has $(free_bytes full.ppm) bytes free, not under 2000"
# Shrunk first, then grown: replace tests the room file by file.
"$cli" replace full.ppm --row 14 --with small.nif --row 13 --with big.nif -o modded.ppm >/dev/null ||
  fail "the modded copy could not be made"
"$cli" mod create full.ppm modded.ppm -o blue.tmod >/dev/null 2>&1 || fail "mod create failed"
# The entry that grows comes first.
"$cli" mod apply full.ppm blue.tmod --dry-run 2>/dev/null | head -n 1 | grep -q '^resource 0083 (row 13)' ||
  fail "the mod's first entry is not the growing one"

display_start 1600x1000x24

# ---- Driving the window --------------------------------------------------------------------------------------

start() {
  "$tessaro" "$1" >"$work/tessaro.log" 2>&1 &
  app=$!
  main_window
}

# The tree and the list at the default size (as real_display_test.sh finds them): a right-click on the ANIM node
# opens its menu once the file is read; a double click lists it.
one_window() { [ "$(windows | wc -l)" -eq 1 ]; }

# ---- The mod, applied and saved --------------------------------------------------------------------------------

start "$work/full.ppm"
poll 30 anim_node_ready || fail "the ANIM node did not appear in the tree"
poll 10 one_window || fail "the node's menu stayed open"
xdotool mousemove --window "$main" $AnimNode click --repeat 2 --delay 60 1
sleep 1
# 工具 is the last menu; in it, 应用模组… stands just above the language submenu, the last item.
focus_main
before=$(app_windows)
xdotool key alt+f
sleep 0.3
xdotool key Left
sleep 0.3
xdotool key Up Up Return
answer_file "$before" "$work/blue.tmod"
# The dry run on the worker, then its summary: the question when the mod fits, an error box when it is refused.
asked_or_refused() { shown '^Apply mod$' || shown '^Tessaro$'; }
poll 60 asked_or_refused || fail "neither the question nor a refusal appeared after the package was chosen"
shown '^Apply mod$' || fail "the mod that fits as a whole was refused"
box=$(window_named '^Apply mod$') || exit 1
timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
# Apply is the default button.
xdotool key Return
poll 30 not_shown '^Apply mod$' || fail "the question stayed open"
# The edit is pending: quitting asks, Save asks for a name and writes it.
sleep 1
focus_main
before=$(app_windows)
xdotool key ctrl+q
box=$(window_named '^Tessaro$') || exit 1
timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Return
answer_file "$before $box" "$work/applied.ppm"
finished "a mod that grows one resource before it shrinks another, applied and saved"
[ -f "$work/applied.ppm" ] || fail "no file was saved"
"$cli" diff "$work/applied.ppm" "$work/modded.ppm" >"$work/diff.log" 2>&1 ||
  fail "the saved file differs from the modded copy: $(cat "$work/diff.log")"
echo "ok: the saved file holds the modded copy's resources"
exit 0
