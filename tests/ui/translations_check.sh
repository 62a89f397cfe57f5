#!/usr/bin/env bash
# Every text that the window's code marks for translation has its English in tessaro_en.ts: lupdate gathers the
# texts of src/ui afresh into a copy of the file, and a text left unfinished there (new, or changed since it was
# translated) fails the check, as does an English text that still holds Chinese or Cyrillic letters.
# Usage: translations_check.sh LUPDATE SOURCE_DIR
set -eu

lupdate=$1
source_dir=$(realpath "$2")
committed=$source_dir/src/ui/assets/translations/tessaro_en.ts
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-ts.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$committed" "$work/tessaro_en.ts"
"$lupdate" -silent -I "$source_dir/src" -no-obsolete -locations none "$source_dir/src/ui" -ts "$work/tessaro_en.ts" \
  >"$work/lupdate.log" 2>&1 || { cat "$work/lupdate.log" >&2; echo "FAIL: lupdate failed" >&2; exit 1; }

status=0
if grep -q 'type="unfinished"' "$work/tessaro_en.ts"; then
  echo "FAIL: texts without an English translation in src/ui/assets/translations/tessaro_en.ts:" >&2
  grep -B 1 'type="unfinished"' "$work/tessaro_en.ts" | sed -n 's/^ *<source>\(.*\)<\/source>$/  \1/p' >&2
  echo "Run lupdate as this check does over the committed file and translate them." >&2
  status=1
fi
if grep -P '<translation>.*[\x{0400}-\x{04FF}\x{2E80}-\x{9FFF}\x{F900}-\x{FAFF}\x{FF00}-\x{FFEF}]' "$work/tessaro_en.ts" >&2; then
  echo "FAIL: the English translations above still hold Chinese or Cyrillic letters" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "ok: every marked text of src/ui has its English translation"
exit "$status"
