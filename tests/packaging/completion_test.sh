#!/usr/bin/env bash
# The bash completion of tessaro-cli as bash-completion runs it: the script is sourced after bash-completion's own
# functions, and each case completes a command line in a folder of sample files and compares COMPREPLY. Then the
# completion's table is held against the tool's help: every command and option the help lists, and whether the
# option takes a value, must be in the table, and nothing else.
# Usage: completion_test.sh COMPLETION_SCRIPT TESSARO_CLI
set -u

script=$(realpath "$1")
cli=$(realpath "$2")
"$cli" --help >/dev/null || { echo "FAIL: $cli --help exited with $?" >&2; exit 1; }
framework=/usr/share/bash-completion/bash_completion
if [ ! -f "$framework" ]; then
  echo "FAIL: $framework missing: install bash-completion (scripts/install-deps.sh)" >&2
  exit 1
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$script"
complete -p tessaro-cli >/dev/null 2>&1 || { echo "FAIL: $script registers no completion" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch phone.ppm OTHER.PPM anim.bin logo.png clip.m3g notes.txt blue.tmod

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Completes LINE as readline would hand it over with the cursor at its end; prints the sorted candidates on one
# line. "=" breaks words as in COMP_WORDBREAKS.
complete_line() {
  local line=$1
  local -a words
  read -ra words <<<"${line//=/ = }"
  [[ $line == *" " || $line == *= ]] && words+=("")
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  _tessaro_cli tessaro-cli "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

commands='diff export export-anim extract find import import-anim info list mod replace resave set-flag tree verify'
while IFS='|' read -r line expected; do
  [ -n "$line" ] || continue
  found=$(complete_line "$line")
  [ "$found" = "$expected" ] || fail "'$line' offers '$found', not '$expected'"
done <<EOF
tessaro-cli |$commands
tessaro-cli ex|export export-anim extract
tessaro-cli import phone.ppm --chunk |
tessaro-cli import phone.ppm --chunk ANIM --from |anim.bin sub
tessaro-cli find phone.ppm --|--help --hex --json --text
tessaro-cli -|--help --version
tessaro-cli info |OTHER.PPM phone.ppm sub
tessaro-cli info phone.ppm --|--help --json
tessaro-cli info phone.ppm |--help --json -h
tessaro-cli info phone.ppm --json=|
tessaro-cli tree phone.ppm -|--help -h
tessaro-cli replace phone.ppm --row 0 --with |clip.m3g logo.png sub
tessaro-cli replace --row 3 |OTHER.PPM phone.ppm sub
tessaro-cli replace --row |
tessaro-cli replace phone.ppm -o |OTHER.PPM phone.ppm sub
tessaro-cli set-flag phone.ppm --row 1 --value |0 1
tessaro-cli import-anim phone.ppm --from |anim.bin sub
tessaro-cli import-anim phone.ppm --from=|anim.bin sub
tessaro-cli export-anim phone.ppm --output |anim.bin sub
tessaro-cli extract --dir |sub
tessaro-cli extract phone.ppm --row 2 -o |OTHER.PPM anim.bin blue.tmod clip.m3g logo.png notes.txt phone.ppm sub
tessaro-cli extract phone.ppm --a|--all
tessaro-cli replace phone.ppm --from-dir |sub
tessaro-cli replace phone.ppm --ident |
tessaro-cli diff phone.ppm |OTHER.PPM phone.ppm sub
tessaro-cli diff phone.ppm OTHER.PPM -|--help --json -h
tessaro-cli nosuch |
tessaro-cli mod |apply create show
tessaro-cli mod a|apply
tessaro-cli mod apply |OTHER.PPM phone.ppm sub
tessaro-cli mod apply phone.ppm |blue.tmod sub
tessaro-cli mod apply phone.ppm blue.tmod --d|--dry-run
tessaro-cli mod apply phone.ppm blue.tmod -o |OTHER.PPM phone.ppm sub
tessaro-cli mod create phone.ppm |OTHER.PPM phone.ppm sub
tessaro-cli mod create phone.ppm OTHER.PPM -o |blue.tmod sub
tessaro-cli mod show |blue.tmod sub
tessaro-cli mod nosuch |
EOF

# The table against the help. Each line: "COMMAND NAME value|flag".
from_table() {
  local command name kind
  while read -r command; do
    while read -r name kind; do
      [ "$kind" = - ] && kind=flag || kind=value
      echo "$command $name $kind"
    done < <(_tessaro_cli_options "$command")
  done < <(
    _tessaro_cli_commands
    for command in $(_tessaro_cli_commands); do _tessaro_cli_subcommands "$command" | sed "s/^/$command:/"; done
  )
}
# An option line of CLI11's help is "  NAMES [TYPE] [REQUIRED|Needs:|Excludes: ...]  description"; a TYPE means
# the option takes a value.
from_help() {
  local command aliases names type name
  while read -r command; do
    "$cli" ${command/:/ } --help | sed -n '/^Options:/,/^$/p' | grep -E '^  -' | sed -E 's/^  //; s/  .*//' |
      while read -r names type _; do
        case ${type:-} in "" | REQUIRED | Needs: | Excludes:) type=flag ;; *) type=value ;; esac
        IFS=, read -ra aliases <<<"$names"
        for name in "${aliases[@]}"; do echo "$command $name $type"; done
      done
  done < <(subcommands "$cli")
}
# The subcommands a help lists, and those of each of them as COMMAND:SUB.
subcommands() {
  local command sub
  "$@" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | while read -r command; do
    echo "$command"
    "$@" "$command" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' |
      while read -r sub; do echo "$command:$sub"; done
  done
}
differences=$(diff <(from_table | LC_ALL=C sort) <(from_help | LC_ALL=C sort))
[ -z "$differences" ] || fail "the completion's table (<) differs from tessaro-cli's help (>):
$differences"

if [ "$failures" -ne 0 ]; then
  echo "$failures completion failures" >&2
  exit 1
fi
echo "bash completion: all checks passed"
