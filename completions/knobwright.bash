# bash completion for knobwright                             -*- shell-script -*-
#
# Options come from the program's own --help, so they are those of the program completed.
# Shader arguments are the .slo files and the directories of the word typed, as ls shows
# them; the shader search path is not walked. After --remove, the names of the blocks in
# the output folder's four files.

# The options --help lists: one "NAME" or "NAME ARG" line each, from the option column
# of the lines that start with two blanks and a dash ("  -o DIR, --output-dir DIR, ...").
# ARG is a word of capitals alone ("--remove NAME..." takes no value); "--name=ARG" is the
# same option again.
_knobwright_options()
{
    "$1" --help 2>/dev/null | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/  .*//; s/, /\n/g' |
        sed -n 's/^\(-[-A-Za-z0-9]*\)\( [A-Z][A-Z]*\)\{0,1\}\( .*\)\{0,1\}$/\1\2/p'
}

# The block names of the four dialog-script files in folder: the word after "\tname" at
# the head of each block, unquoted as the program quotes it.
_knobwright_block_names()
{
    local folder=$1 file
    for file in RMatmosphere.ds RMdisplace.ds RMlight.ds RMshader.ds; do
        [[ -r $folder/$file ]] && cat -- "$folder/$file"
    done | awk '
        /^\tname[ \t]/ {
            sub(/\r$/, "")
            sub(/^\tname[ \t]+/, "")
            if (substr($0, 1, 1) != "\"") { sub(/[ \t].*/, ""); print; next }
            name = ""
            for (i = 2; i <= length($0); i++) {
                c = substr($0, i, 1)
                if (c == "\"") break
                if (c == "\\") { i++; c = substr($0, i, 1) }
                name = name c
            }
            print name
        }' | LC_ALL=C sort -u
}

_knobwright()
{
    local cur prev words cword split
    _init_completion -s || return

    local -a options=()
    local -A takes_value=()
    local line name
    while IFS= read -r line; do
        name=${line%% *}
        options+=("$name")
        [[ $line == *' '* ]] && takes_value[$name]=${line#* }
    done < <(_knobwright_options "$1")

    # What the words before this one say: a help or version that makes the rest pointless,
    # the end of the options, the output folder, --remove, --all.
    local i word output_dir=. removing= all= options_done=
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ $options_done ]]; then
            continue
        fi
        case $word in
            -h | --help | --version)
                return
                ;;
            --)
                options_done=1
                ;;
            --remove)
                removing=1
                ;;
            -a | --all)
                all=1
                ;;
            -o | --output-dir)
                ((i + 1 < cword)) && output_dir=${words[i + 1]}
                ((i++))
                ;;
            --output-dir=*)
                output_dir=${word#--output-dir=}
                ;;
            -*)
                [[ ${takes_value[$word]+set} ]] && ((i++))
                ;;
            *)
                # The first shader: options after it are refused.
                options_done=1
                ;;
        esac
    done

    if [[ ! $options_done && $prev && ${takes_value[$prev]+set} ]]; then
        # The value of an option: a folder for DIR, folders (of a search path) for PATH.
        case ${takes_value[$prev]} in
            DIR | PATH) _filedir -d ;;
        esac
        return
    fi

    if [[ ! $options_done && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '${options[*]}' -- "$cur"))
        return
    fi

    # --all names the shaders itself, and refuses others.
    [[ $all && ! $removing ]] && return

    if [[ $removing ]]; then
        # The folder as the shell will pass it: quotes and backslashes taken off, ~ expanded
        # (never evaluated: the word may hold anything).
        case $output_dir in
            \'*\') output_dir=${output_dir:1:${#output_dir}-2} ;;
            \"*\") output_dir=${output_dir:1:${#output_dir}-2} ;;
            *) output_dir=${output_dir//\\/} ;;
        esac
        [[ $output_dir == '~'/* ]] && output_dir=$HOME/${output_dir#'~'/}
        local -a names=()
        while IFS= read -r name; do
            [[ $name == "$cur"* ]] && names+=("$(printf '%q' "$name")")
        done < <(_knobwright_block_names "$output_dir")
        COMPREPLY=("${names[@]}")
        return
    fi

    # Shader objects: the .slo files and the directories, case-sensitive as the program is;
    # a directory named like a shader comes once.
    local IFS=$'\n' quoted reset entry
    local -a found
    local -A seen=()
    _quote_readline_by_ref "$cur" quoted
    reset=$(shopt -po noglob)
    set -o noglob
    found=($(compgen -f -X '!*.slo' -- $quoted) $(compgen -d -- $quoted))
    IFS=' '
    $reset
    IFS=$'\n'
    for entry in "${found[@]}"; do
        [[ ${seen[$entry]+set} ]] && continue
        seen[$entry]=1
        COMPREPLY+=("$entry")
    done
    ((${#COMPREPLY[@]})) && compopt -o filenames 2>/dev/null
} &&
    complete -F _knobwright knobwright

# ex: filetype=sh
