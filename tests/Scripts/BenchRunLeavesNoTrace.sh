#!/usr/bin/env bash
# The documented way to run a benchmark (scripts/run-bench) leaves the caller's HOME and
# TMPDIR as they were: the session bus's services (dconf, the accessibility bus) write
# nothing into the caller's home, and no run folder stays behind, also when two programs
# run one after the other. A check of what is left, not of time.
#   tests/Scripts/BenchRunLeavesNoTrace.sh <scripts-dir> <build-dir>
set -uo pipefail
scripts=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tbt.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/tmp"
failures=0

listing() {
    find "$work/home" "$work/tmp" -mindepth 1 -printf '%P %y\n' | sort
}

# A window program (GTK starts dconf and the accessibility bus) and an agent program
# (web processes), one after the other in the same TMPDIR.
for run in \
    "$build/bench/WindowPaletteBenchmarks --benchmark_filter=viewPaletteOpenToFrame/firstFrame" \
    "$build/bench/AgentPageReadingBenchmarks --benchmark_filter=BM_PageTextOverUnixSocket --benchmark_min_time=0.01"\
    "$build/bench/AgentPageReadingBenchmarks --benchmark_filter=BM_BareEvaluateAgentJavaScript --benchmark_min_time=0.01"; do
    # shellcheck disable=SC2086
    if ! HOME="$work/home" TMPDIR="$work/tmp" "$scripts/run-bench" $run >"$work/out" 2>&1; then
        echo "FAILED: run-bench $run exited non-zero:"
        tail -20 "$work/out"
        failures=$((failures + 1))
    fi
    left=$(listing)
    if [ -n "$left" ]; then
        echo "FAILED: after run-bench $run, the caller's HOME or TMPDIR holds:"
        printf '%s\n' "$left"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "run-bench left HOME and TMPDIR as they were"
exit $((failures > 0))
