#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp) with clang in build-fuzz and runs each for a
# bounded time on its corpus in fuzz/corpus/<name>/ (fuzz_model_reader -> fuzz/corpus/model_reader).
# Usage: scripts/fuzz.sh [SECONDS] [NAME]...   (default 60 s each, every target)
# New inputs the fuzzer finds go to build-fuzz/new-corpus/<name>/, not into the repository; a
# crash leaves its input in build-fuzz/artifacts/ and fails the run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [SECONDS] [NAME]..." >&2; exit 2 ;; esac
jobs="${JOBS:-$(nproc)}"
build="$root/build-fuzz"

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
    echo "clang is missing: installing it"
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y clang; else sudo apt-get install -y clang; fi
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for src in "$root"/fuzz/fuzz_*.cpp; do
        n="$(basename "$src" .cpp)"
        names+=("${n#fuzz_}")
    done
fi
[ ${#names[@]} -gt 0 ] || { echo "no fuzz targets in fuzz/" >&2; exit 1; }

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARRELIN_FUZZ=ON -DVARRELIN_BENCH=OFF
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

mkdir -p "$build/artifacts"
start=$SECONDS
for n in "${names[@]}"; do
    corpus="$root/fuzz/corpus/$n"
    [ -d "$corpus" ] || { echo "fuzz_$n: no corpus folder $corpus" >&2; exit 1; }
    fresh="$build/new-corpus/$n"
    mkdir -p "$fresh"
    echo "== fuzz_$n for $seconds s (corpus: fuzz/corpus/$n, $(ls "$corpus" | wc -l) inputs)"
    # The first folder receives what the run discovers; the kept corpus is only read.
    exe="$(find "$build" -type f -name "fuzz_$n" -perm -u+x | head -n1)"
    [ -n "$exe" ] || { echo "fuzz_$n was not built" >&2; exit 1; }
    "$exe" "$fresh" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/fuzz_$n-" -print_final_stats=1
done
echo "fuzz: ${names[*]} ran $seconds s each without a crash ($((SECONDS - start)) s of fuzzing)"
