#!/usr/bin/env bash
# The running program read through AT-SPI, as a screen reader reads it: on Xvfb with openbox, in a D-Bus session of
# its own with the accessibility bus, tessaro with the file open; atspi_read_list.py lists the ANIM node from the
# keyboard and reads the resource list as a table whose first row is what tessaro-cli lists.
# Skipped (77) where Xvfb, openbox, xdotool, dbus-run-session, at-spi2-core or python3-pyatspi is missing.
# Usage: atspi_test.sh TESSARO TESSARO_CLI DEMO_FILE
set -u

here=$(dirname "$(realpath "$0")")
source "$here/display_session.sh"
display_tools_or_skip Xvfb openbox xdotool xprop dbus-run-session
# The system's Python, which the Debian package of pyatspi is for (a Python of the user's own may come first).
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
if [ -z "$python" ] || ! "$python" -c 'import pyatspi' 2>/dev/null || [ ! -e /usr/share/dbus-1/services/org.a11y.Bus.service ]; then
  echo "SKIPPED: at-spi2-core and python3-pyatspi are not installed (scripts/install-deps.sh installs them)"
  exit 77
fi
# A session bus of our own, on which the accessibility bus starts when asked for.
if [ -z "${TESSARO_ATSPI_SESSION:-}" ]; then
  TESSARO_ATSPI_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

tessaro=$(realpath "$1")
cli=$(realpath "$2")
demo=$(realpath "$3")
display_begin atspi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
display_start 1600x1000x24

cp "$demo" "$work/demo.ppm"
"$cli" list "$work/demo.ppm" >"$work/expected.txt" || fail "tessaro-cli could not list the demo file"
"$tessaro" "$work/demo.ppm" >"$work/tessaro.log" 2>&1 &
app=$!
main_window
timeout 10 xdotool windowactivate --sync "$main" >/dev/null 2>&1 || fail "the main window could not be activated"

timeout 90 "$python" "$here/atspi_read_list.py" "$app" "$work/expected.txt" || fail "the list does not read as the list"
xdotool key --window "$main" ctrl+q
finished "the resource list reads as a table through AT-SPI"
exit 0
