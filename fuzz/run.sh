#!/usr/bin/env bash
# Runs every fuzz target for a while on a copy of its seed corpus, so what the
# fuzzer adds stays in the build folder. Fails when any target finds a crash,
# a leak, a timeout or a broken property.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
seconds="${2:-60}"
shift 2 || shift $#
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_library fuzz_librarycheck fuzz_slotnumber fuzz_browsersetting fuzz_helpfile fuzz_syntax fuzz_scriptpieces fuzz_editorsnippets)

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for target in "${targets[@]}"; do
    work="$build/fuzz-run/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -R "$here/corpus/$target/." "$work/corpus/"

    args=(-max_total_time="$seconds" -max_len=65536 -timeout=25 -print_final_stats=1
          -artifact_prefix="$work/artifacts/")
    dict="$here/${target#fuzz_}.dict"
    [ -f "$dict" ] && args+=(-dict="$dict")

    echo "== $target: ${seconds}s (log: $work/log.txt)"
    if "$build/fuzz/$target" "${args[@]}" "$work/corpus" >"$work/log.txt" 2>&1; then
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/log.txt"
    else
        echo "$target FAILED; the input is in $work/artifacts/:" >&2
        ls -l "$work/artifacts" >&2
        tail -n 40 "$work/log.txt" >&2
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found problems in: ${failed[*]}" >&2
    exit 1
fi
