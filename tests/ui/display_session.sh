# The X session the real-display tests share, sourced by them: a private home, Xvfb and openbox, and the means of
# finding the program's windows with xdotool.
#   display_tools_or_skip TOOL...   exits 77 (skipped) when a tool is missing
#   display_begin NAME              the work folder ($work), removed at exit with the processes below; a private home
#   display_start SIZE [CONFIG]     Xvfb at SIZE (WxHxD) and openbox (with CONFIG, an openbox rc file, when given)
#   finished WHAT                   the program ended, and ended well
# The test sets $app to the program's process, which is stopped at exit when it still runs.

display_tools_or_skip() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs it)"
      exit 77
    fi
  done
}

server=
manager=
app=
work=
display_cleanup() {
  for pid in $app $manager $server; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  [ -n "$work" ] && rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  # What the screen showed, where a picture of it was asked for.
  if [ -n "${TESSARO_FAILURE_SHOT:-}" ] && command -v import >/dev/null; then
    import -window root "$TESSARO_FAILURE_SHOT" 2>/dev/null
  fi
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; cat "$log" >&2; }
  done
  exit 1
}

# poll SECONDS COMMAND...: runs COMMAND until it succeeds; fails after SECONDS. The limits are generous: they only
# matter when something is wrong, and a sanitizer build on a busy machine is slow.
poll() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
}

display_begin() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-$1.XXXXXX")
  trap display_cleanup EXIT
  # A private home: the settings the window keeps are the test's own.
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/home/.cache
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset SESSION_MANAGER
  export QT_QPA_PLATFORM=xcb
  # In a sanitizer build: what the system libraries keep to the end is not ours to report.
  local here
  here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/display_leaks.supp:print_suppressions=0"
}

display_start() {
  # The server picks a free display and writes its number when it is ready.
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  server=$!
  poll 30 grep -q . "$work/display" || fail "Xvfb did not start"
  export DISPLAY=:$(head -n 1 "$work/display")
  poll 30 xprop -root -len 0 WM_NAME >/dev/null 2>&1 || fail "Xvfb does not answer on $DISPLAY"
  openbox --sm-disable ${2:+--config-file "$2"} >"$work/openbox.log" 2>&1 &
  manager=$!
  poll 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
}

# ---- Finding windows -----------------------------------------------------------------------------------------

# find_windows ARGS...: xdotool search ARGS, its windows one per line; fails when none is found. A window that goes
# away while xdotool walks the tree (a menu closing, a dialog giving way to a message box) makes xdotool die on the
# X error as if nothing were found: such a search is made again.
find_windows() {
  local found status try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    found=$(xdotool search "$@" 2>"$work/search.err")
    status=$?
    if ! grep -q 'X Error' "$work/search.err"; then
      [ -n "$found" ] && printf '%s\n' "$found"
      return "$status"
    fi
    sleep 0.02
  done
  echo "xdotool search $* failed on X errors $try times" >&2
  return 2
}

# shown PATTERN / not_shown PATTERN: a visible window with a title that matches PATTERN (a regular expression) is
# there or is not; an X error on the way is neither.
shown() { find_windows --onlyvisible --name "$1" >/dev/null; }
not_shown() {
  find_windows --onlyvisible --name "$1" >/dev/null
  [ $? -eq 1 ]
}

# The program's visible windows: the main window, its satellites, a pop-up menu, a message box.
windows() { find_windows --onlyvisible --classname '^tessaro$' | sort; }
windows_differ_from() { [ "$(windows)" != "$1" ]; }

# window_named PATTERN: the program's visible window of a title matching PATTERN, waited for.
window_named() {
  local found end=$((SECONDS + 30))
  until found=$(find_windows --all --onlyvisible --pid "$app" --name "$1" | head -n 1) && [ -n "$found" ]; do
    [ "$SECONDS" -ge "$end" ] && fail "no window \"$1\" appeared"
    sleep 0.05
  done
  echo "$found"
}

# main_window: waits for the program's main window and sets $main to it.
main_window() {
  main=$(window_named '^Tessaro v') || exit 1
}

# ---- Driving the window ------------------------------------------------------------------------------------

# Where the classic window shows the tree's root and the ANIM node under it (client coordinates).
readonly TreeRoot="40 61" AnimNode="55 93"

focus_main() { timeout 10 xdotool windowactivate --sync "$main" >/dev/null 2>&1 || fail "the main window could not be activated"; }
app_windows() { echo $(windows); }

# popup_at X Y [close]: right-clicks at X Y in the main window; succeeds when a window (the menu) appeared, which
# `close` shuts again with Escape.
popup_at() {
  local before
  before=$(windows)
  xdotool mousemove --window "$main" "$1" "$2" click 3
  if poll 2 windows_differ_from "$before"; then
    [ "${3:-}" = close ] && xdotool key Escape
    return 0
  fi
  return 1
}

# anim_node_ready: the tree unfolded and its ANIM node answering. Selecting the root and pressing + expands it;
# both are harmless when done twice.
anim_node_ready() {
  xdotool mousemove --window "$main" $TreeRoot click 1 key plus
  popup_at $AnimNode close
}

# new_window BEFORE: the program's visible window that was not among BEFORE (a list of ids), waited for.
new_window() {
  local end=$((SECONDS + 30)) w
  while [ "$SECONDS" -lt "$end" ]; do
    for w in $(windows); do
      case " $1 " in *" $w "*) ;; *) echo "$w"; return 0 ;; esac
    done
    sleep 0.05
  done
  return 1
}

# answer_file BEFORE PATH: types PATH into the file dialog that opened after BEFORE, over what it proposes.
answer_file() {
  local dialog
  dialog=$(new_window "$1") || fail "no file dialog appeared"
  timeout 10 xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
  xdotool key ctrl+a
  xdotool type --delay 2 "$2"
  xdotool key Return
  dialog_gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1 || ! find_windows --onlyvisible --name . | grep -qx "$1"; }
  poll 30 dialog_gone "$dialog" || fail "the file dialog stayed open"
}

# finished WHAT: waits for the program (its output in $work/tessaro.log) to end and checks that it ended well:
# status 0, no sanitizer report.
app_ended() { ! kill -0 "$app" 2>/dev/null; }
finished() {
  local ended=0
  poll 60 app_ended || ended=1
  if [ "$ended" -ne 0 ]; then
    windows | while read -r w; do echo "open window: $(xdotool getwindowname "$w" 2>/dev/null)" >&2; done
    fail "$1: the program did not end"
  fi
  wait "$app"
  local status=$?
  app=
  [ "$status" -eq 0 ] || fail "$1: the program exited with $status"
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|Segmentation fault' "$work/tessaro.log"; then
    fail "$1: sanitizer report"
  fi
  echo "ok: $1"
}
