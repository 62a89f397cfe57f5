#!/usr/bin/env bash
# Hostile and oversized mod packages applied in the real program on a real X server (Xvfb, openbox, xdotool),
# with an edit pending and the program's address space held to a little more than it uses (prlimit):
#   1: a 64 KiB package whose mod.json unpacks to 64 MiB of empty objects: an error box, the window keeps its edit
#   2: a package whose one file unpacks to 60 MiB, more than the room left: "Out of memory" in an error box, the
#      window keeps its edit
# Then the edit is still asked about on quitting, Discard ends the program with status 0.
# The boxes' texts are read through AT-SPI (atspi_read_box.py). Skipped (77) when Xvfb, openbox, xdotool, prlimit,
# dbus-run-session, at-spi2-core or python3-pyatspi is missing.
# Usage: mod_display_test.sh TESSARO DEMO_FILE
set -u

here=$(dirname "$(realpath "$0")")
source "$here/display_session.sh"
display_tools_or_skip Xvfb openbox xdotool xprop prlimit dbus-run-session
# The system's Python, which the Debian package of pyatspi is for; the boxes' texts are read as a screen reader
# reads them.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
if [ -z "$python" ] || ! "$python" -c 'import pyatspi' 2>/dev/null || [ ! -e /usr/share/dbus-1/services/org.a11y.Bus.service ]; then
  echo "SKIPPED: at-spi2-core and python3-pyatspi are not installed (scripts/install-deps.sh installs them)"
  exit 77
fi
if [ -z "${TESSARO_ATSPI_SESSION:-}" ]; then
  TESSARO_ATSPI_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

tessaro=$(realpath "$1")
demo=$(realpath "$2")
display_begin mod
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
display_start 1280x1024x24

# The packages, written by Python's zipfile.
"$python" - "$work" <<'EOF' || fail "the packages could not be written"
import sys, zipfile, zlib
work = sys.argv[1]
with zipfile.ZipFile(work + "/bomb.tmod", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("mod.json", "[" + "{}," * ((64 << 20) // 3 - 1) + "{}]")
big = bytes(60 << 20)
entry = {"number": 7, "occurrence": 0, "ident": 7, "change": "replace", "file": "0008.nif", "ext": "nif",
         "size": len(big), "crc32": "%08X" % zlib.crc32(big), "base_crc32": "00000000"}
import json
text = json.dumps({"format": "tessaro-mod", "version": 1, "base": {"file": "demo.ppm", "crc32": "00000000",
                   "name": "", "region": "", "resources": 1}, "entries": [entry]})
with zipfile.ZipFile(work + "/large.tmod", "w", zipfile.ZIP_STORED) as z:
    z.writestr("mod.json", text)
    z.writestr("0008.nif", big)
EOF
[ "$(stat -c %s "$work/bomb.tmod")" -lt $((256 * 1024)) ] || fail "the bomb is not small"

readonly SecondRow="400 95"

# apply PACKAGE: 工具 (the last menu) > 应用模组… (above the language menu, its last item), and PACKAGE typed into
# the file dialog.
apply() {
  focus_main
  local before dialog
  before=$(echo $(windows))
  xdotool key alt+f
  sleep 0.3
  xdotool key Left
  sleep 0.3
  xdotool key Up Up Return
  dialog=$(new_window "$before") || fail "no file dialog appeared"
  timeout 10 xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
  xdotool key ctrl+a
  xdotool type --delay 2 "$1"
  xdotool key Return
}

# refused WHAT TEXT: the error box (titled as the program) comes while the program runs and says TEXT, and is
# closed.
refused() {
  local box said
  box=$(window_named '^Tessaro$') || exit 1
  kill -0 "$app" 2>/dev/null || fail "$1: the program ended"
  said=$(timeout 60 "$python" "$here/atspi_read_box.py" "$app")
  grep -qF "$2" <<<"$said" || fail "$1: the box says \"$said\", not \"$2\""
  timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
  xdotool key Return
  poll 10 not_shown '^Tessaro$' || fail "$1: the error box stayed open"
  kill -0 "$app" 2>/dev/null || fail "$1: the program ended"
  echo "ok: $1"
}

cp "$demo" "$work/demo.ppm"
"$tessaro" "$work/demo.ppm" >"$work/tessaro.log" 2>&1 &
app=$!
main_window
poll 30 anim_node_ready || fail "the ANIM node did not appear in the tree"
xdotool mousemove --window "$main" $AnimNode click --repeat 2 --delay 60 1
sleep 1
# The edit that must outlive the packages: the second row's data flag ("变化数据", the list menu's last item).
popup_at $SecondRow || fail "the list's menu did not open"
xdotool key Up Return
sleep 0.5

# Room for what the window does, not for a package's claims. A sanitizer build reserves its address space
# beforehand and ends the program on an allocation that fails: there the bomb is applied without the limit, and
# running out of memory is left to the plain build.
sanitized=0
grep -qa __asan_init "$tessaro" && sanitized=1
if [ "$sanitized" -eq 0 ]; then
  used=$(awk '/^VmSize:/ { print $2 * 1024 }' "/proc/$app/status")
  prlimit --pid "$app" --as=$((used + 96 * 1024 * 1024)):unlimited || fail "the address space could not be limited"
fi

apply "$work/bomb.tmod"
refused "a 64 KiB package of 64 MiB of empty objects" "Refused mod package: mod.json is not an object."
if [ "$sanitized" -eq 0 ]; then
  apply "$work/large.tmod"
  refused "a package larger than the memory left" "Out of memory."
  prlimit --pid "$app" --as=unlimited:unlimited || fail "the address space could not be freed again"
fi

# The edit is still there: quitting asks, and Discard (after the default Save) ends the program.
focus_main
xdotool key ctrl+q
box=$(window_named '^Tessaro$') || exit 1
timeout 10 xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Tab space
finished "the edit kept through both refusals, then Discard"
cmp -s "$demo" "$work/demo.ppm" || fail "Discard changed the file"
exit 0
