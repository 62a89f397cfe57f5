#!/usr/bin/env bash
# The interface language through the real program on a real X server (Xvfb, openbox, xdotool), as a user switches
# it: the About box's title (F1) tells the face shown.
#   an unknown --language is refused with the usage and exit 2, before any window
#   round 1: an English system locale still shows the window's own face; 工具 > 语言 / Language > English by
#            keyboard (Alt+F, Left to the last menu, L, Return) switches at once
#   round 2: the choice is kept: the next start is English
#   round 3: --language zh for one start; the kept choice stays English
# Skipped (77) when Xvfb, openbox or xdotool is missing.
# Usage: language_display_test.sh TESSARO
set -u

tessaro=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/display_session.sh"
display_tools_or_skip Xvfb openbox xdotool xprop
display_begin language
unset DBUS_SESSION_BUS_ADDRESS
# A system that speaks English: the window's own face is still the default.
english=$(locale -a 2>/dev/null | grep -m 1 -iE '^en_[A-Z]+\.utf-?8$' || echo C.UTF-8)
export LANG=$english LANGUAGE=en
unset LC_ALL LC_MESSAGES
settings=$XDG_CONFIG_HOME/Tessaro/window.ini

# An unknown language: the usage, exit 2, no window.
QT_QPA_PLATFORM=offscreen "$tessaro" --language fr >"$work/refused.log" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "--language fr exited with $status, not 2"
grep -q '^usage: tessaro \[--language en|zh\]' "$work/refused.log" || fail "--language fr printed no usage"
rm -f "$work/refused.log"
echo "ok: --language fr refused with the usage"

display_start 1600x1000x24

# start ARGUMENTS...: the program; sets $app and $main.
start() {
  "$tessaro" "$@" >"$work/tessaro.log" 2>&1 &
  app=$!
  main_window
}

# The program's visible window other than the main window, when there is one.
other_window() { find_windows --onlyvisible --pid "$app" --name . | grep -vx -m 1 "$main"; }
no_other_window() { [ -z "$(other_window)" ]; }

# about TITLE: F1 opens the About box, whose title must be TITLE; Escape closes it.
about() {
  focus_main
  xdotool key F1
  # The box is the program's other visible window; its title is compared whole here, as xdotool's patterns do
  # not take every script.
  local box title
  poll 20 eval 'other_window >/dev/null' || fail "the About box did not open"
  box=$(other_window)
  title=$(xdotool getwindowname "$box")
  [ "$title" = "$1" ] || fail "the About box is titled \"$title\", not \"$1\""
  timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
  xdotool key Escape
  poll 10 no_other_window || fail "the About box stayed open"
}

# choose ITEM_KEYS...: 工具 (the last menu) > 语言 / Language, then the keys given inside it.
choose() {
  focus_main
  xdotool key alt+f
  sleep 0.3
  xdotool key Left
  sleep 0.3
  xdotool key l
  sleep 0.3
  xdotool key "$@"
}

quit() {
  focus_main
  xdotool key ctrl+q
  finished "$1"
}

# 1: the default face under an English locale, then English chosen in the menu: at once.
start
about '关于 Tessaro'
choose Return
poll 10 grep -q 'Language=en' "$settings" 2>/dev/null || fail "the choice of English was not kept in $settings"
about 'About Tessaro'
quit "the default face, English chosen in the menu at once"

# 2: kept for the next start.
start
about 'About Tessaro'
quit "English kept for the next start"

# 3: --language zh for one start only; back to English through the menu's other item is not needed.
start --language zh
about '关于 Tessaro'
quit "--language zh for one start"
grep -q 'Language=en' "$settings" || fail "--language zh changed the kept choice"
exit 0
