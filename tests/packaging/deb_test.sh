#!/bin/sh
# Unpacks the built .deb into a scratch root (dpkg -x) and checks what a user gets from it: the programs run
# from there, the demo file opens and checks clean, the desktop entry and the AppStream metadata validate, the
# MIME type tells a flash file from a Netpbm pixmap of the same extension, the bash completion completes, the
# licence and changelogs are there as Debian wants them, and the package depends on the runtime libraries.
# With --lintian (as `make package` runs it) lintian checks the package too and any error of it fails.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR [--lintian]. Exits 77 (skipped) when no package has been built.
set -eu

build=$1
source=$2
lintian=${3:-}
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

# A check that needs a tool fails without it: install-deps.sh installs them all.
need() {
  command -v "$1" >/dev/null || fail "$1 is missing (package $2): run scripts/install-deps.sh"
}

dpkg -x "$deb" "$root"
usr=$root/usr
doc=$usr/share/doc/tessaro
demo=$doc/examples/demo.ppm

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

# The licence in the machine-readable format with the text of LICENSE; the changelog is CHANGELOG.md compressed
# without name or time, so that two builds give the same bytes; the Debian changelog names this version.
copyright=$doc/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
  grep -qx 'License: Expat' "$copyright" || fail "the copyright file does not name the Expat (MIT) licence"
  licence=$(sed -n '/^License: /,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')
  [ "$licence" = "$(sed -n '/^Copyright (c)/,$p' "$source/LICENSE" | tail -n +3)" ] ||
    fail "the copyright file's licence text is not LICENSE's"
else
  fail "usr/share/doc/tessaro/copyright missing"
fi
gzip -9 -n -c "$source/CHANGELOG.md" | cmp -s - "$doc/changelog.gz" ||
  fail "changelog.gz is not CHANGELOG.md compressed by gzip -9n"
deb_version=$(dpkg-deb -f "$deb" Version)
gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^tessaro ($deb_version) " ||
  fail "changelog.Debian.gz does not begin with version $deb_version"

# The bash completion, where bash-completion looks for it, completes and knows every command and option.
completion=$usr/share/bash-completion/completions/tessaro-cli
if [ -f "$completion" ]; then
  need bash bash
  bash "$source/tests/packaging/completion_test.sh" "$completion" "$cli" || fail "the bash completion"
else
  fail "usr/share/bash-completion/completions/tessaro-cli missing"
fi

# The window and the desktop, when the package holds the window.
if [ -e "$usr/bin/tessaro" ]; then
  for lib in libqt6widgets6 libqt6gui6 libqt6core6; do
    echo "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
  done
  desktop=$usr/share/applications/org.example.tessaro.desktop
  need desktop-file-validate desktop-file-utils
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $(basename "$desktop")"
  grep -qx 'Exec=tessaro %f' "$desktop" || fail "the desktop entry does not pass the file"
  # The AppStream metadata: valid, named as the desktop entry, its newest release the package's version.
  metainfo=$usr/share/metainfo/org.example.tessaro.metainfo.xml
  need appstreamcli appstream
  appstreamcli validate --no-net "$metainfo" >"$root/appstream.log" 2>&1 ||
    fail "appstreamcli rejects $(basename "$metainfo"): $(cat "$root/appstream.log")"
  grep -q '<launchable type="desktop-id">org.example.tessaro.desktop</launchable>' "$metainfo" ||
    fail "the AppStream metadata does not launch the desktop entry"
  newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
  [ "$newest" = "${deb_version%-*}" ] || fail "the newest AppStream release is '$newest', not ${deb_version%-*}"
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

# The programs are built as Debian's hardening builds them: position-independent, relocations read-only and
# bound at start (-z relro -z now), the stack protector and the fortified C library functions.
need readelf binutils
for program in "$usr"/bin/*; do
  name=$(basename "$program")
  readelf -h "$program" | grep -q 'Type:[[:space:]]*DYN' || fail "$name is not position-independent"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$name has no read-only relocations (-z relro)"
  readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$name does not bind at start (-z now)"
  symbols=$(readelf --dyn-syms -W "$program")
  echo "$symbols" | grep -q '__stack_chk_fail' || fail "$name is built without the stack protector"
  echo "$symbols" | grep -Eq '__[a-z_]+_chk@' || fail "$name calls no fortified function (_FORTIFY_SOURCE)"
done

# lintian: errors fail, and so does any hardening tag (shown among its informational tags); warnings are shown.
if [ "$lintian" = --lintian ]; then
  need lintian lintian
  status=0
  lintian --fail-on error --display-info "$deb" >"$root/lintian.log" 2>&1 || status=$?
  grep -v 'running with root privileges' "$root/lintian.log" >&2 || true
  [ "$status" -eq 0 ] || fail "lintian finds errors in $deb (exit status $status)"
  hardening=$(grep -o 'hardening-[a-z-]*' "$root/lintian.log" | sort -u | tr '\n' ' ')
  [ -z "$hardening" ] || fail "lintian finds the programs built without hardening: $hardening"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures in $deb" >&2
  exit 1
fi
echo "$deb: all checks passed"
