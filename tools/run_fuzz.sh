#!/usr/bin/env bash
# Runs every fuzz_* program of a folder for a set time, seeded from fuzz/corpus/<name>/ (read only; what a run
# finds is kept beside the programs), at most JOBS at a time. Prints the runs of each target and fails when any
# target crashed; the crashing input is saved under <folder>/../fuzz-work/artifacts/.
# Usage: tools/run_fuzz.sh <folder> [seconds each, default 60] [jobs, default 1] [runs each, default no limit]
# FUZZ_TARGETS="date_time money_text" limits the run to those targets (names without "fuzz_").
set -uo pipefail
bin_dir=$(cd "$1" && pwd)
seconds=${2:-60}
jobs=${3:-1}
runs=${4:--1}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$(dirname "$bin_dir")/fuzz-work"
mkdir -p "$work/artifacts"

run_target() {
    local program=$1 seconds=$2 runs=$3 root=$4 work=$5
    local name short
    name=$(basename "$program")
    short=${name#fuzz_}
    rm -f "$work/$name.rc"
    mkdir -p "$work/corpus/$short"
    local corpora=("$work/corpus/$short")
    [ -d "$root/fuzz/corpus/$short" ] && corpora+=("$root/fuzz/corpus/$short")
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$program" -max_total_time="$seconds" -runs="$runs" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$name-" "${corpora[@]}" >"$work/$name.log" 2>&1
    echo $? >"$work/$name.rc"
}
export -f run_target

mapfile -t programs < <(find "$bin_dir" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ -n "${FUZZ_TARGETS:-}" ]; then
    chosen=()
    for program in "${programs[@]}"; do
        for wanted in $FUZZ_TARGETS; do
            [ "$(basename "$program")" = "fuzz_$wanted" ] && chosen+=("$program")
        done
    done
    programs=("${chosen[@]}")
fi
if [ ${#programs[@]} -eq 0 ]; then
    echo "No fuzz targets in $bin_dir" >&2
    exit 1
fi
limit="${seconds} s"
[ "$runs" -ge 0 ] && limit="${seconds} s or ${runs} runs"
echo "Fuzzing ${#programs[@]} targets for ${limit} each, ${jobs} at a time; logs in $work"
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$@"' _ {} "$seconds" "$runs" "$root" "$work"

failed=0
printf '%-36s %14s  %s\n' target runs result
for program in "${programs[@]}"; do
    name=$(basename "$program")
    executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$' | tail -1)
    rc=$(cat "$work/$name.rc" 2>/dev/null || echo 1)
    result=ok
    if [ "$rc" -ne 0 ]; then
        result="CRASH (exit $rc, see $work/$name.log)"
        failed=1
    fi
    printf '%-36s %14s  %s\n' "$name" "${executed:-?}" "$result"
done
exit $failed
