#!/bin/sh
# Unpacks the built .deb into a scratch root (dpkg -x) and checks what a user gets from it: the programs run
# from there, the demo file opens and checks clean, the desktop entry validates, the MIME type tells a flash file
# from a Netpbm pixmap of the same extension, and the package depends on the runtime libraries.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR. Exits 77 (skipped) when no package has been built.
set -eu

build=$1
source=$2
deb=$(ls -t "$build"/tessaro_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  echo "no tessaro_*.deb in $build: run 'make package' first" >&2
  exit 77
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dpkg -x "$deb" "$root"
usr=$root/usr
demo=$usr/share/doc/tessaro/examples/demo.ppm

# The command-line tool runs from the scratch root on the demo file it carries.
cli=$usr/bin/tessaro-cli
[ -x "$cli" ] || fail "usr/bin/tessaro-cli missing"
[ -f "$demo" ] || fail "the demo file is missing"
version=$("$cli" --version) || fail "tessaro-cli --version exited with $?"
[ "$version" = "tessaro-cli 3.0" ] || fail "tessaro-cli --version printed '$version'"
info=$("$cli" info "$demo") || fail "tessaro-cli info exited with $?"
echo "$info" | grep -qx 'PPM: Demo Phone (c) Nokia' || fail "info: no name line in: $info"
echo "$info" | grep -qx 'Free: 65536 byte' || fail "info: no free-room line in: $info"
"$cli" verify "$demo" >/dev/null || fail "verify finds problems in the demo file"
[ -f "$usr/share/man/man1/tessaro-cli.1.gz" ] || fail "the tessaro-cli man page is missing"
gzip -t "$usr/share/man/man1/tessaro-cli.1.gz" || fail "the man page is not gzip"

# The package depends on the libraries the programs link, by their Debian 12 names (zlib comes with libpng).
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libpng16-16 libjpeg62-turbo libgif7; do
  echo "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
done

# The window and the desktop, when the package holds the window.
if [ -e "$usr/bin/tessaro" ]; then
  for lib in libqt6widgets6 libqt6gui6 libqt6core6; do
    echo "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
  done
  desktop=$usr/share/applications/tessaro.desktop
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects tessaro.desktop"
  fi
  grep -qx 'Exec=tessaro %f' "$desktop" || fail "the desktop entry does not pass the file"
  for size in 48 256; do
    icon=$usr/share/icons/hicolor/${size}x$size/apps/tessaro.png
    [ -f "$icon" ] || fail "icon $icon missing"
  done
  [ -f "$usr/share/man/man1/tessaro.1.gz" ] || fail "the tessaro man page is missing"
fi

# The MIME type, in one database with the system's types as an installed copy has it: the flash signature wins
# over the Netpbm glob both types share, it alone names a file without extension, and a real pixmap stays one.
system_types=/usr/share/mime/packages/freedesktop.org.xml
if command -v update-mime-database >/dev/null && command -v gio >/dev/null && [ -f "$system_types" ]; then
  mime=$root/mime
  mkdir -p "$mime/mime/packages"
  cp "$system_types" "$usr/share/mime/packages/tessaro.xml" "$mime/mime/packages/"
  update-mime-database "$mime/mime" >/dev/null 2>&1 || fail "update-mime-database rejects tessaro.xml"
  cp "$demo" "$root/phone.ppm"
  cp "$demo" "$root/phone"
  printf 'P6\n2 1\n255\n\377\0\0\0\377\0' >"$root/picture.ppm"
  for pair in phone.ppm=application/x-tessaro-ppm phone=application/x-tessaro-ppm \
              picture.ppm=image/x-portable-pixmap; do
    file=${pair%%=*}
    expected=${pair#*=}
    found=$(XDG_DATA_DIRS="$mime" XDG_DATA_HOME="$root/nohome" gio info -a standard::content-type "$root/$file" |
            sed -n 's/^ *standard::content-type: //p')
    [ "$found" = "$expected" ] || fail "$file is taken as '$found', not $expected"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures in $deb" >&2
  exit 1
fi
echo "$deb: all checks passed"
