# Bash completion of tessaro-cli: its commands, the options of each command, and file names that fit each
# argument. Installed as share/bash-completion/completions/tessaro-cli, which bash-completion loads on first use.

# One row per option of a command: COMMAND NAMES [VALUE], NAMES as in the tool's help (-o,--output). VALUE says
# what follows the option; an option without one is a flag. A command without options has a row of its own.
#   ppm  a flash file     bin   a .bin file   picture  a file a resource can be replaced by
#   dir  a folder         path  any file      row      a row or ident number (nothing offered)   flag  0 or 1
#   node a chunk or sub-section name or index (nothing offered)   text  bytes or text to find (nothing offered)
#   tmod a mod package
# A command's own subcommands are rows "COMMAND:SUB" (mod:apply). Every command also takes -h,--help and one flash
# file, but for those _tessaro_cli_files names. tests/packaging/completion_test.sh checks this table
# against the tool's help, so a new command or option fails the package test until it has its row here.
_tessaro_cli_table='
info        --json
tree
list        --json
extract     --all
extract     --dir          dir
extract     --row          row
extract     -o,--output    path
extract     --ident        row
replace     --row          row
replace     --with         picture
replace     -o,--output    ppm
replace     --ident        row
replace     --from-dir     dir
replace     --skip-unknown
replace     --add-jfif
set-flag    --row          row
set-flag    --value        flag
set-flag    -o,--output    ppm
set-flag    --ident        row
export-anim -o,--output    bin
import-anim --from         bin
import-anim -o,--output    ppm
resave      -o,--output    ppm
verify      --json
export      --chunk        node
export      --sub          node
export      -o,--output    bin
import      --chunk        node
import      --sub          node
import      --from         bin
import      -o,--output    ppm
find        --hex          text
find        --text         text
find        --json
diff        --json
mod
mod:create  -o,--output    tmod
mod:create  --title        text
mod:create  --author       text
mod:create  --description  text
mod:apply   -o,--output    ppm
mod:apply   --dry-run
mod:apply   --strict
mod:apply   --add-jfif
mod:apply   --json
mod:show    --json
'

# The kinds of the words of command $1 that are neither options nor their values, in order.
_tessaro_cli_files() {
    case $1 in
    diff) echo ppm ppm ;;
    mod:create) echo ppm ppm ;;
    mod:apply) echo ppm tmod ;;
    mod:show) echo tmod ;;
    *) echo ppm ;;
    esac
}

# The subcommands of command $1, in the table's order.
_tessaro_cli_subcommands() {
    local command rest seen=' '
    while read -r command rest; do
        [[ $command == "$1":* && $seen != *" $command "* ]] || continue
        seen+="$command "
        printf '%s\n' "${command#*:}"
    done <<<"$_tessaro_cli_table"
}

# The commands, in the table's order.
_tessaro_cli_commands() {
    local command rest seen=' '
    while read -r command rest; do
        [[ -z $command || $command == *:* || $seen == *" $command "* ]] && continue
        seen+="$command "
        printf '%s\n' "$command"
    done <<<"$_tessaro_cli_table"
}

# "NAME VALUE" for each option name of command $1, VALUE "-" for a flag.
_tessaro_cli_options() {
    local command names value name list
    printf '%s\n' '-h -' '--help -'
    while read -r command names value; do
        [[ $command == "$1" && -n $names ]] || continue
        IFS=, read -ra list <<<"$names"
        for name in "${list[@]}"; do printf '%s %s\n' "$name" "${value:--}"; done
    done <<<"$_tessaro_cli_table"
}

# Offers what fits a value of kind $1.
_tessaro_cli_value() {
    case $1 in
    ppm) _filedir ppm ;;
    tmod) _filedir tmod ;;
    bin) _filedir bin ;;
    picture) _filedir '@(gif|png|jpg|m3g|nif)' ;;
    dir) _filedir -d ;;
    path) _filedir ;;
    flag) mapfile -t COMPREPLY < <(compgen -W '0 1' -- "$cur") ;;
    esac
}

_tessaro_cli() {
    local cur prev words cword split
    _init_completion -s || return

    # The command is the first word after the program that is not an option.
    local i command=
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--help --version' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_tessaro_cli_commands)" -- "$cur")
        fi
        return
    fi

    [[ $'\n'$(_tessaro_cli_commands)$'\n' == *$'\n'"$command"$'\n'* ]] || return
    # A command with subcommands: the next word that is not an option names one.
    local subcommands
    subcommands=$(_tessaro_cli_subcommands "$command")
    if [[ -n $subcommands ]]; then
        local sub=
        for ((i++; i < cword; i++)); do
            if [[ ${words[i]} != -* ]]; then
                sub=${words[i]}
                break
            fi
        done
        if [[ -z $sub ]]; then
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W '--help -h' -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
            fi
            return
        fi
        [[ $'\n'$subcommands$'\n' == *$'\n'"$sub"$'\n'* ]] || return
        command=$command:$sub
    fi
    local -A kinds=()
    local name kind
    while read -r name kind; do kinds[$name]=$kind; done < <(_tessaro_cli_options "$command")

    # The value of the option before the cursor (also --option=value).
    if [[ -n ${kinds[$prev]-} && ${kinds[$prev]} != - ]]; then
        _tessaro_cli_value "${kinds[$prev]}"
        return
    fi
    [[ $split == true ]] && return

    # The files come first among the words that are neither options nor their values.
    local word files=0
    local -a wanted
    read -ra wanted <<<"$(_tessaro_cli_files "$command")"
    for ((i++; i < cword; i++)); do
        word=${words[i]}
        if [[ $word == -* ]]; then
            [[ $word != *=* && -n ${kinds[$word]-} && ${kinds[$word]} != - ]] && ((i++))
        else
            ((files++))
        fi
    done
    if [[ $cur == -* || $files -ge ${#wanted[@]} ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${!kinds[*]}" -- "$cur")
    else
        _tessaro_cli_value "${wanted[files]}"
    fi
} &&
    complete -F _tessaro_cli tessaro-cli
