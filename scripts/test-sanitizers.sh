#!/usr/bin/env bash
# Builds and runs the tests under sanitizers:
#   build-asan: every test with AddressSanitizer + UndefinedBehaviorSanitizer (ctest);
#   build-tsan: the threaded engine, common and motion tests with ThreadSanitizer.
# Usage: scripts/test-sanitizers.sh [asan|tsan]...   (both when none is named)
# JOBS sets the build parallelism (default: all cores); ASAN_TESTS / TSAN_TESTS name the test
# programs to build and run instead (e.g. ASAN_TESTS=test_common for a quick check). Any sanitizer report fails the run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
which=("$@")
[ ${#which[@]} -eq 0 ] && which=(asan tsan)

# A report must fail the test that caused it, not scroll past. (No strict_string_checks: it
# flags legal strndup calls on unterminated buffers in libxkbcommon-x11, which every Qt client
# here goes through.)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

configure() {  # folder sanitizers
    cmake -S "$root" -B "$root/$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVARRELIN_SANITIZE="$2" -DVARRELIN_BENCH=OFF
}

for w in "${which[@]}"; do
    case "$w" in
    asan)
        start=$SECONDS
        configure build-asan address,undefined
        if [ -n "${ASAN_TESTS:-}" ]; then
            # Only the named test programs, run directly (a quick check of a few areas).
            cmake --build "$root/build-asan" -j"$jobs" --target $ASAN_TESTS
            for t in $ASAN_TESTS; do
                echo "== $t (AddressSanitizer + UndefinedBehaviorSanitizer)"
                "$(find "$root/build-asan/tests" -type f -name "$t" | head -n1)" --gtest_brief=1
            done
            echo "asan+ubsan: $ASAN_TESTS passed in $((SECONDS - start)) s (build included)"
        else
            cmake --build "$root/build-asan" -j"$jobs"
            # The normal runner: a private X server when there is no display, then ctest.
            "$root/scripts/run-tests.sh" "$root/build-asan"
            echo "asan+ubsan: every test passed in $((SECONDS - start)) s (build included)"
        fi
        ;;
    tsan)
        start=$SECONDS
        configure build-tsan thread
        targets=()
        for t in ${TSAN_TESTS:-test_engine test_common test_motion}; do
            if cmake --build "$root/build-tsan" --target help | grep -q "^$t:"; then
                targets+=("$t")
            fi
        done
        [ ${#targets[@]} -gt 0 ] || { echo "tsan: no test targets found" >&2; exit 1; }
        cmake --build "$root/build-tsan" -j"$jobs" --target "${targets[@]}"
        for t in "${targets[@]}"; do
            echo "== $t (ThreadSanitizer)"
            "$(find "$root/build-tsan/tests" -type f -name "$t" | head -n1)" --gtest_brief=1
        done
        echo "tsan: ${targets[*]} passed in $((SECONDS - start)) s (build included)"
        ;;
    *)
        echo "usage: $0 [asan|tsan]..." >&2
        exit 2
        ;;
    esac
done
