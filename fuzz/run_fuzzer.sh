#!/usr/bin/env bash
# The two ways the tests run a fuzz target.
#
#   run_fuzzer.sh replay TARGET DIR...
#       runs every file of the folders once (inputs that once crashed, seeds).
#   run_fuzzer.sh fuzz TARGET SECONDS WORKDIR SEEDS KEPT [LIBFUZZER OPTIONS...]
#       fuzzes for SECONDS from the seeds and the kept inputs. New inputs go to
#       WORKDIR/corpus, which later runs start from too; a crash, hang, leak or
#       oversized allocation fails the run and leaves its input in WORKDIR/found.
#       The whole log is WORKDIR/fuzz.log.
set -uo pipefail

mode=$1
target=$2
shift 2
name=$(basename "$target")

case "$mode" in
  replay)
    inputs=()
    for dir in "$@"; do
      for file in "$dir"/*; do
        [ -f "$file" ] && inputs+=("$(readlink -f "$file")")
      done
    done
    if [ ${#inputs[@]} -eq 0 ]; then
      echo "$name: nothing to replay"
      exit 0
    fi
    # Given files, libFuzzer runs each once and stops at the first failure.
    "$target" -timeout=60 -malloc_limit_mb=64 "${inputs[@]}"
    ;;
  fuzz)
    seconds=$1 work=$2 seeds=$3 kept=$4
    shift 4
    rm -rf "$work/found"
    mkdir -p "$work/corpus" "$work/found"
    dirs=("$work/corpus" "$seeds")
    [ -d "$kept" ] && dirs+=("$kept")
    # A hang is an input that runs for a minute: on a loaded machine a unit
    # can wait seconds for a processor without being slow itself.
    "$target" -max_total_time="$seconds" -seed=1 -timeout=60 -report_slow_units=60 -malloc_limit_mb=64 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/found/" "$@" "${dirs[@]}" >"$work/fuzz.log" 2>&1
    status=$?
    # A unit reported slow is kept for a look, but is no failure: speed is
    # measured in benchmarks, not here.
    failures=$(ls -A "$work/found" | grep -v '^slow-unit-' || true)
    if [ "$status" -ne 0 ] || [ -n "$failures" ]; then
      tail -n 200 "$work/fuzz.log"
      echo "$name: the fuzzer found a failure; its input is in $work/found:"
      ls -l "$work/found"
      echo "fix it, then keep the input in fuzz/regressions/$name/"
      exit 1
    fi
    # Where the run started from, how far it got, and how fast.
    grep -E 'INFO: seed corpus|INITED|DONE|stat::' "$work/fuzz.log"
    ;;
  *)
    echo "usage: run_fuzzer.sh replay|fuzz TARGET ..." >&2
    exit 2
    ;;
esac
