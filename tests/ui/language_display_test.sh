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
for tool in Xvfb openbox xdotool xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-language.XXXXXX")
server=
manager=
app=
cleanup() {
  for pid in $app $manager $server; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; cat "$log" >&2; }
  done
  exit 1
}

poll() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
}

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$(realpath "$0")")/display_leaks.supp:print_suppressions=0"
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

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
poll 30 grep -q . "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
poll 30 xprop -root -len 0 WM_NAME >/dev/null 2>&1 || fail "Xvfb does not answer on $DISPLAY"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
manager=$!
poll 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

# start ARGUMENTS...: the program; sets $app and $main.
start() {
  "$tessaro" "$@" >"$work/tessaro.log" 2>&1 &
  app=$!
  main=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$app" --name '^Tessaro v' | head -n 1)
  [ -n "$main" ] || fail "the main window did not appear"
}

focus_main() { timeout 10 xdotool windowactivate --sync "$main" >/dev/null 2>&1 || fail "the main window could not be activated"; }

# about TITLE: F1 opens the About box, whose title must be TITLE; Escape closes it.
about() {
  focus_main
  xdotool key F1
  # The box is the program's other visible window; its title is compared whole here, as xdotool's patterns do
  # not take every script.
  local box title
  poll 20 sh -c '[ -n "$(xdotool search --onlyvisible --pid "$0" --name . 2>/dev/null | grep -vx "$1")" ]' "$app" "$main" ||
    fail "the About box did not open"
  box=$(xdotool search --onlyvisible --pid "$app" --name . | grep -vx "$main" | head -n 1)
  title=$(xdotool getwindowname "$box")
  [ "$title" = "$1" ] || fail "the About box is titled \"$title\", not \"$1\""
  timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
  xdotool key Escape
  poll 10 sh -c '[ -z "$(xdotool search --onlyvisible --pid "$0" --name . 2>/dev/null | grep -vx "$1")" ]' "$app" "$main" ||
    fail "the About box stayed open"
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
  poll 60 sh -c '! kill -0 "$0" 2>/dev/null' "$app" || fail "$1: the program did not end"
  wait "$app"
  local status=$?
  app=
  [ "$status" -eq 0 ] || fail "$1: the program exited with $status"
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|Segmentation fault' "$work/tessaro.log"; then
    fail "$1: sanitizer report"
  fi
  echo "ok: $1"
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
