#!/usr/bin/env bash
# Holds the map of src/ against the build: src/README.md names every folder's target and uses as
# the build declares them (src/layers.txt, written by CMake), each declared use is included by the
# folder, and each folder compiles with a view of exactly what it uses. With the folder's own
# compile command taken from compile_commands.json, one probe include of every folder it must not
# use fails to compile and one include of a folder it uses compiles.
#   check-layers.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$2" && pwd)"
src="$root/src"
declared="$build/src/layers.txt"
commands="$build/compile_commands.json"
for f in "$declared" "$commands" "$src/README.md"; do
    [ -f "$f" ] || { echo "layers: $f is missing" >&2; exit 1; }
done
work=$(mktemp -d /tmp/varrelin-layers.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
problem() {
    echo "layers: $*" >&2
    failed=1
}

# folder|target|uses, one folder per line.
declare -A target uses
folders=()
while IFS='|' read -r folder t u; do
    [ -n "$folder" ] || continue
    folders+=("$folder")
    target[$folder]="$t"
    uses[$folder]="$u"
done <"$declared"

sorted() { tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort -u | tr '\n' ' ' | sed 's/ $//'; }

# What a folder sees: itself, what it uses and what those use, to a fixed point.
declare -A sees
for folder in "${folders[@]}"; do sees[$folder]=" $folder "; done
changed=1
while [ "$changed" -eq 1 ]; do
    changed=0
    for folder in "${folders[@]}"; do
        all="${sees[$folder]}"
        for use in ${uses[$folder]}; do
            all="$all ${sees[$use]:-}"
        done
        all=" $(echo "$all" | sorted) "
        if [ "$all" != "${sees[$folder]}" ]; then
            sees[$folder]="$all"
            changed=1
        fi
    done
done

# The README's tables: | `folder/` | `target` ... | holds | uses |, uses a comma-separated list of
# folders or "—".
declare -A readme_target readme_uses
while IFS= read -r row; do
    folder=$(echo "$row" | awk -F'|' '{print $2}' | tr -d ' `' | sed 's#/$##')
    t=$(echo "$row" | awk -F'|' '{print $3}' | sed -E 's/^[^`]*`([^`]*)`.*/\1/')
    u=$(echo "$row" | awk -F'|' '{print $(NF-1)}' | tr -d '`' |
        sed -E 's/—//; s/,/ /g; s#/( |$)#\1#g')
    readme_target[$folder]="$t"
    readme_uses[$folder]="$(echo "$u" | sorted)"
done < <(grep -E '^\| `[a-z0-9/]+/?` \|' "$src/README.md")

for folder in "${folders[@]}"; do
    if [ -z "${readme_target[$folder]+x}" ]; then
        problem "src/README.md has no row for $folder/ (target ${target[$folder]})"
        continue
    fi
    [ "${readme_target[$folder]}" = "${target[$folder]}" ] ||
        problem "src/README.md says $folder/ is ${readme_target[$folder]};" \
            "the build makes it ${target[$folder]}"
    want="$(echo "${uses[$folder]}" | sorted)"
    [ "${readme_uses[$folder]}" = "$want" ] ||
        problem "src/README.md says $folder/ uses '${readme_uses[$folder]}';" \
            "the build declares '$want'"
done
for folder in "${!readme_target[@]}"; do
    [ -n "${target[$folder]+x}" ] ||
        problem "src/README.md names $folder/, which the build does not declare"
done

# A declared use that nothing in the folder includes is a stale line of the map.
for folder in "${folders[@]}"; do
    for use in ${uses[$folder]}; do
        grep -qE "^#include \"$use/[^/\"]+\"" "$src/$folder"/*.h "$src/$folder"/*.cpp 2>/dev/null ||
            problem "$folder/ declares it uses $use/ but includes nothing of it"
    done
done

# An include that climbs out of its folder would reach past the views.
if climbing=$(grep -rnE '^#include "\.\./' "$src" --include='*.h' --include='*.cpp'); then
    problem "includes that climb out of their folder:"$'\n'"$climbing"
fi

# A file of each folder to include: its first header, else its first file.
declare -A probe_file
for folder in "${folders[@]}"; do
    f=$(find "$src/$folder" -maxdepth 1 -type f -name '*.h' | LC_ALL=C sort | sed -n 1p)
    [ -n "$f" ] || f=$(find "$src/$folder" -maxdepth 1 -type f | LC_ALL=C sort | sed -n 1p)
    probe_file[$folder]="$folder/$(basename "$f")"
done

# The compile command of one of the target's own sources, without its output and input.
commands_of() {
    grep "${@:2}" -E "\"command\": \".* -o [^ ]*CMakeFiles/$1(_headers)?\.dir/" "$commands"
}
compile_command() {
    local line
    line=$(commands_of "$1" -m1) || return 1
    line="${line#*\"command\": \"}"
    line="${line%\",}"
    line="${line%\"}"
    line="${line//\\\\/\\}"
    line="${line//\\\"/\"}"
    echo "${line% -o *}"
}

# Per folder, two compiles with its own command. The sweep asks the preprocessor, with
# __has_include (the lookup #include makes), for a file of every other folder: each one the
# folder must not use is missing, each one it sees is there; and it includes a file of its first
# use. The probe includes a file of one folder it must not use, and must fail for want of it.
jobs="$work/jobs"
: >"$jobs"
refused=0
allowed=0
n=0
for folder in "${folders[@]}"; do
    t="${target[$folder]}"
    if ! cmd=$(compile_command "$t"); then
        problem "no compile command of $t ($folder/) in $commands"
        continue
    fi
    if grep -qE -- " -(I|isystem) ?$src(/[^ ]*)? " <<<"$(commands_of "$t")"; then
        problem "$t ($folder/) is compiled with an include path into src/ itself"
    fi
    echo "$cmd" >"$work/$n.cmd"
    visible="${sees[$folder]}"
    sweep="$work/$n-sweep.cpp"
    : >"$sweep"
    forbidden=""
    for other in "${folders[@]}"; do
        include="${probe_file[$other]}"
        if [[ "$visible" == *" $other "* ]]; then
            printf '#if !__has_include("%s")\n#error "%s/ sees %s/ but not %s"\n#endif\n' \
                "$include" "$folder" "$other" "$include" >>"$sweep"
        else
            printf '#if __has_include("%s")\n#error "%s/ must not use %s/: %s is there"\n#endif\n' \
                "$include" "$folder" "$other" "$include" >>"$sweep"
            [ -n "$forbidden" ] || forbidden="$include"
            refused=$((refused + 1))
            continue
        fi
        allowed=$((allowed + 1))
    done
    first="${uses[$folder]%% *}"
    [ -z "$first" ] || echo "#include \"${probe_file[$first]}\"" >>"$sweep"
    echo "compiles $n $folder $sweep" >>"$jobs"
    if [ -n "$forbidden" ]; then
        echo "#include \"$forbidden\"" >"$work/$n-probe.cpp"
        echo "fails $n $folder $work/$n-probe.cpp $forbidden" >>"$jobs"
    fi
    n=$((n + 1))
done

# One job: compile a file with the folder's command, -fsyntax-only.
probe() {
    local expect="$1" n="$2" folder="$3" file="$4" include="${5:-}" out
    if out=$(cd "$build" && eval "$(cat "$work/$n.cmd")" -fsyntax-only "$file" 2>&1); then
        [ "$expect" = compiles ] || echo "$folder/ must not reach $include, yet it compiles"
    elif [ "$expect" = compiles ]; then
        echo "$folder/ does not follow the map:"$'\n'"$(grep 'error' <<<"$out")"
    elif [[ "$out" != *"$include: No such file or directory"* &&
        "$out" != *"'$include' file not found"* ]]; then
        echo "$folder/ including $include fails, but not for want of the file:"$'\n'"$out"
    fi
}
export -f probe
export work build
results=$(xargs -P "$(nproc)" -L1 bash -c 'probe "$@"' _ <"$jobs")
if [ -n "$results" ]; then
    problem "$results"
fi
if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "layers: ${#folders[@]} folders as src/README.md says;" \
    "$refused includes refused and $allowed reached, as declared"
