#!/usr/bin/env bash
# Whole-process benchmarks of qxarc against tar, gzip and lz4 on the same
# corpus, and the decoder benchmark, in one run. Every figure that matters is
# a ratio to a peer measured in the same run: the machine is shared and its
# speed comes and goes, so a time on its own says little.
#
# usage: bench/run.sh [--quick]
#   --quick leaves out the 1 GB archive (its memory figures take minutes).
# QX_BENCH_BUILD (default build-bench) and QX_BENCH_WORK (default
# BUILD/bench-work) choose the folders; QX_BENCH_RUNS the timed runs per command;
# QX_BENCH_QXARC another qxarc to measure; QX_BENCH_REAL the folders of real files.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${QX_BENCH_BUILD:-$ROOT/build-bench}")
WORK=$(realpath -m "${QX_BENCH_WORK:-$BUILD/bench-work}")
RUNS=${QX_BENCH_RUNS:-5}
LARGE=1
[ "${1:-}" = "--quick" ] && LARGE=0

say() { echo "run.sh: $*" >&2; }

# shellcheck source=/dev/null
source "$ROOT/tools/deps.sh"
qx_install_deps bench
say "building in $BUILD"
BUILD_LOG=$(mktemp)
{ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$BUILD" -j2 --target qxarc corpus_gen decode_bench sha_sum; } >"$BUILD_LOG" 2>&1 ||
    { cat "$BUILD_LOG" >&2; rm -f "$BUILD_LOG"; exit 1; }
rm -f "$BUILD_LOG"
# QX_BENCH_QXARC measures another qxarc (an earlier build, say) against the same peers.
QXARC=${QX_BENCH_QXARC:-$BUILD/tools/qxarc/qxarc}
SHA_SUM=$BUILD/bench/sha_sum

say "making the corpus in $WORK"
mkdir -p "$WORK"
"$ROOT/bench/make_corpus.sh" "$BUILD" "$WORK" 2>"$WORK/make_corpus.log" ||
    { cat "$WORK/make_corpus.log" >&2; exit 1; }
cd "$WORK"
RESULTS=$WORK/results
rm -rf "$RESULTS" out packed small large
mkdir -p "$RESULTS"
trap 'rm -rf "$WORK/out" "$WORK/large"' EXIT

declare -A MEDIAN USER SYS
# timed GROUP NAME PREPARE COMMAND [NAME PREPARE COMMAND ...]: runs the
# commands under hyperfine, each one's PREPARE (then sync) before each of its
# runs, and keeps each median.
timed() {
    local group=$1
    shift
    local args=()
    while [ $# -gt 0 ]; do
        args+=(-n "$1" --prepare "$2; sync" "$3")
        shift 3
    done
    say "timing $group"
    hyperfine --style basic --runs "$RUNS" --warmup 1 --export-csv "$RESULTS/$group.csv" "${args[@]}" >"$RESULTS/$group.log" 2>&1 ||
        { cat "$RESULTS/$group.log" >&2; exit 1; }
    local name median user sys
    while IFS=, read -r name median user sys; do
        MEDIAN[$name]=$median USER[$name]=$user SYS[$name]=$sys
    done < <(awk -F, 'NR > 1 { print $1 "," $4 "," $5 "," $6 }' "$RESULTS/$group.csv")
}

# peak_kb FILE: the peak resident size that /usr/bin/time wrote to FILE.
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
T="/usr/bin/time -v -o"

bytes() { du -cb "$@" | tail -1 | cut -f1; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

CORPUS_BYTES=$(find corpus -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
CORPUS_FILES=$(find corpus -type f | wc -l)

# --- pack: qxarc against tar piped into gzip -6 and lz4, and tar alone ---
mkdir packed
timed pack \
    "qxarc pack" "rm -rf packed/set; mkdir packed/set" \
    "$QXARC pack -o packed/set/SERVER15.CAB --title 'Servidor Quorvex' --volume-size 1400 corpus >/dev/null" \
    "tar|gzip -6" "rm -f packed/corpus.tar.gz" "tar -cf - corpus | gzip -6 > packed/corpus.tar.gz" \
    "tar|lz4" "rm -f packed/corpus.tar.lz4" "tar -cf - corpus | lz4 -1 -q > packed/corpus.tar.lz4" \
    "tar -cf" "rm -f packed/corpus.tar" "tar -cf packed/corpus.tar corpus"
# The last run of each left its output in place; extract and test read the
# set that make_corpus.sh packed, which is the same.
SIZE_QX=$(bytes set/*)
SIZE_GZ=$(bytes packed/corpus.tar.gz)
SIZE_LZ4=$(bytes packed/corpus.tar.lz4)

# A restore that does not give back the corpus exactly has no speed worth measuring.
say "checking that qxarc extract gives back the corpus"
rm -rf out && mkdir out
"$QXARC" extract --full-path set/SERVER15.CAB out >/dev/null
diff -r corpus out >/dev/null || { say "the restored tree differs from the corpus"; exit 1; }

# --- extract: qxarc against tar, alone and fed by lz4 -d and gzip -d ---
fresh="rm -rf out; mkdir out"
timed extract \
    "qxarc extract" "$fresh" "$QXARC extract --full-path set/SERVER15.CAB out >/dev/null" \
    "tar -xf" "$fresh" "tar -xf packed/corpus.tar -C out" \
    "lz4 -d|tar -x" "$fresh" "lz4 -dc packed/corpus.tar.lz4 | tar -x -C out" \
    "gzip -d|tar -x" "$fresh" "gzip -dc packed/corpus.tar.gz | tar -x -C out"
rm -rf out

# --- test: qxarc reads and decodes everything; the peers decode to nowhere ---
timed test \
    "qxarc test" true "$QXARC test set/SERVER15.CAB >/dev/null" \
    "lz4 -d" true "lz4 -dc packed/corpus.tar.lz4 > /dev/null" \
    "gzip -d" true "gzip -dc packed/corpus.tar.gz > /dev/null"

# --- SHA-256: the archive's own, both ways, against sha256sum on the same
# bytes (the plain tar of the corpus), and the check of every volume of the
# set that an installer makes before it restores ---
VOLUMES=$(find set -maxdepth 1 -type f ! -name '*.SHA256' | LC_ALL=C sort | tr '\n' ' ')
SHA_WAY=$("$SHA_SUM" /dev/null 2>&1 >/dev/null | sed 's/^sha_sum: //')
timed sha \
    "sha256 fast" true "$SHA_SUM packed/corpus.tar >/dev/null 2>&1" \
    "sha256 portable" true "$SHA_SUM --portable packed/corpus.tar >/dev/null 2>&1" \
    "sha256sum" true "sha256sum packed/corpus.tar >/dev/null" \
    "check volumes" true "$SHA_SUM $VOLUMES >/dev/null 2>&1"
TAR_BYTES=$(bytes packed/corpus.tar)
# The code's own speed, by processor time on data in memory.
SPEED_FAST=$("$SHA_SUM" --speed)
SPEED_PORTABLE=$("$SHA_SUM" --portable --speed)

# --- a second corpus: real files of this machine, as they are ---
# Headers, sources and compiled modules by default; QX_BENCH_REAL names
# other folders. Packed, extracted and tested as above, against the same peers.
say "making the corpus of real files"
rm -rf real && mkdir -p real/corpus real/set
for dir in ${QX_BENCH_REAL:-/usr/include /usr/lib/python3}; do
    [ -d "$dir" ] && cp -a "$dir" "real/corpus/$(basename "$dir")"
done
# Files only: links are not what an archive of a server holds. Names that
# differ only in case are one name on Windows: the first of each is kept.
find real/corpus -type l -delete
find real/corpus -type f | LC_ALL=C sort | awk '{ if (seen[tolower($0)]++) print }' |
    while IFS= read -r twin; do rm -f "$twin"; done
# An archive holds files, not empty folders.
find real/corpus -type d -empty -delete
REAL_BYTES=$(find real/corpus -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
REAL_FILES=$(find real/corpus -type f | wc -l)
"$QXARC" pack -o real/set/SERVER15.CAB --title 'Real' --volume-size 1400 real/corpus >/dev/null 2>"$RESULTS/real-pack.log" ||
    { cat "$RESULTS/real-pack.log" >&2; exit 1; }
tar -cf real/corpus.tar real/corpus
lz4 -1 -q -f real/corpus.tar real/corpus.tar.lz4
rm -rf out && mkdir out
"$QXARC" extract --full-path real/set/SERVER15.CAB out >/dev/null
diff -r real/corpus out >/dev/null || { say "the restored real files differ from the originals"; exit 1; }
timed real-extract \
    "real qxarc extract" "$fresh" "$QXARC extract --full-path real/set/SERVER15.CAB out >/dev/null" \
    "real tar -xf" "$fresh" "tar -xf real/corpus.tar -C out"
rm -rf out
timed real-test \
    "real qxarc test" true "$QXARC test real/set/SERVER15.CAB >/dev/null" \
    "real lz4 -d" true "lz4 -dc real/corpus.tar.lz4 > /dev/null"
rm -rf real

# --- peak resident memory, each process on its own ---
declare -A RSS
# memory SIZE TREE: packs TREE every way, then extracts and tests each result,
# recording each process's peak as RSS[process,SIZE]; leaves no output behind.
memory() {
    local size=$1 tree=$2 m=$RESULTS/mem
    say "measuring memory on the $size archive"
    rm -rf "$size.set" && mkdir "$size.set"
    $T "$m.pack" "$QXARC" pack -o "$size.set/SERVER15.CAB" --volume-size 1400 "$tree" >/dev/null
    RSS[qxarc pack,$size]=$(peak_kb "$m.pack")
    RSS[archive,$size]=$(bytes "$size".set/*)
    rm -rf out && mkdir out
    $T "$m.extract" "$QXARC" extract --full-path "$size.set/SERVER15.CAB" out >/dev/null
    RSS[qxarc extract,$size]=$(peak_kb "$m.extract")
    rm -rf out
    $T "$m.test" "$QXARC" test "$size.set/SERVER15.CAB" >/dev/null
    RSS[qxarc test,$size]=$(peak_kb "$m.test")
    rm -rf "$size.set"

    local tool
    for tool in gzip lz4; do
        local level=-6
        [ $tool = lz4 ] && level="-1 -q"
        # shellcheck disable=SC2086
        $T "$m.tarc" tar -cf - "$tree" | $T "$m.c" $tool $level > "$size.tar.$tool"
        RSS[tar -c,$size]=$(peak_kb "$m.tarc")
        RSS[$tool $level,$size]=$(peak_kb "$m.c")
        rm -rf out && mkdir out
        $T "$m.d" $tool -dc "$size.tar.$tool" | $T "$m.tarx" tar -x -C out
        RSS[$tool -d,$size]=$(peak_kb "$m.d")
        RSS[tar -x,$size]=$(peak_kb "$m.tarx")
        rm -rf out "$size.tar.$tool"
    done
}

# About 10 MB packed: every eighth file of the corpus, linked, not copied.
mkdir small
find corpus -type f -print0 | LC_ALL=C sort -z | awk -v RS='\0' -v ORS='\0' 'NR % 8 == 1' |
    xargs -0 cp -al --parents -t small
memory small small/corpus
rm -rf small
if [ $LARGE = 1 ]; then
    # At least 1 GB packed: copies of the corpus, linked, under names of their own.
    copies=$(( (1 << 30) / SIZE_QX + 1 ))
    mkdir large
    for i in $(seq -w 1 $copies); do cp -al corpus "large/copy$i"; done
    memory large large
    rm -rf large
fi

# --- decoder ---
say "running the decoder benchmark"
"$BUILD/bench/decode_bench" --corpus corpus --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_color=false >"$RESULTS/decode.log" 2>&1 || { cat "$RESULTS/decode.log" >&2; exit 1; }

# --- the table ---
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
row() {  # row OPERATION QXARC PEER GOAL
    printf "%-14s %-14s %8.2f s %8.2f s %8s  %s\n" "$1" "$3" "${MEDIAN[$2]}" "${MEDIAN[$3]}" \
        "$(ratio "${MEDIAN[$2]}" "${MEDIAN[$3]}")" "$4"
}
echo
echo "Corpus: $(mb "$CORPUS_BYTES") MB in $CORPUS_FILES files; medians of $RUNS runs after a sync; ratio = qxarc / peer."
echo
printf "%-14s %-14s %10s %10s %8s  %s\n" "operation" "peer" "qxarc" "peer" "ratio" "goal"
row "extract" "qxarc extract" "tar -xf" "<= 1.3x (aim <= 1.0x)"
row "extract" "qxarc extract" "lz4 -d|tar -x" ""
row "extract" "qxarc extract" "gzip -d|tar -x" ""
row "test" "qxarc test" "lz4 -d" "<= 1.0x"
row "test" "qxarc test" "gzip -d" "<= 0.5x"
row "pack" "qxarc pack" "tar|gzip -6" "<= 1.0x"
row "pack" "qxarc pack" "tar|lz4" ""
row "pack" "qxarc pack" "tar -cf" ""
row "sha256" "sha256 portable" "sha256sum" "<= 1.0x"
row "sha256" "sha256 fast" "sha256sum" ""
row "check set" "check volumes" "qxarc extract" "<= 0.5x"
echo
echo "Real files (${QX_BENCH_REAL:-/usr/include /usr/lib/python3}): $(mb "$REAL_BYTES") MB in $REAL_FILES files."
row "extract" "real qxarc extract" "real tar -xf" "<= 1.3x (aim <= 1.0x)"
row "test" "real qxarc test" "real lz4 -d" "<= 1.0x"
echo
mbs() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.0f", b / t / 1e6 }'; }
printf "%-18s %12s %12s  %s\n" "SHA-256 (MB/s)" "in memory" "tar, wall" "goal"
printf "%-18s %12s %12s  %s\n" "$SHA_WAY" "$SPEED_FAST" "$(mbs "$TAR_BYTES" "${MEDIAN[sha256 fast]}")" \
    ">= 1400 with SHA instructions"
printf "%-18s %12s %12s  %s\n" "portable code" "$SPEED_PORTABLE" "$(mbs "$TAR_BYTES" "${MEDIAN[sha256 portable]}")" \
    ">= sha256sum's"
printf "%-18s %12s %12s\n" "sha256sum" "" "$(mbs "$TAR_BYTES" "${MEDIAN[sha256sum]}")"
echo
printf "%-20s %8s %8s %8s\n" "user/sys (s)" "user" "sys" ""
for name in "qxarc extract" "tar -xf" "qxarc test" "lz4 -d" "gzip -d" "qxarc pack" "tar|gzip -6" "sha256 fast" "sha256 portable" "sha256sum" \
    "real qxarc extract" "real tar -xf" "real qxarc test" "real lz4 -d"; do
    printf "%-20s %8.2f %8.2f\n" "$name" "${USER[$name]}" "${SYS[$name]}"
done
echo
printf "%-14s %10s %7s\n" "packed size" "MB" "share"
for pair in "qxarc:$SIZE_QX" "gzip -6:$SIZE_GZ" "lz4:$SIZE_LZ4"; do
    printf "%-14s %10s %6.1f%%\n" "${pair%%:*}" "$(mb "${pair#*:}")" \
        "$(awk -v a="${pair#*:}" -v b="$CORPUS_BYTES" 'BEGIN { print 100 * a / b }')"
done
echo
sizes=(small)
[ $LARGE = 1 ] && sizes+=(large)
printf "%-14s" "peak RSS (MB)"
echo " (goal: qxarc extract <= 8 MB at any size)"
printf "%-14s" ""
for s in "${sizes[@]}"; do printf " %14s" "$(mb "${RSS[archive,$s]}") MB set"; done
echo
for name in "qxarc extract" "qxarc test" "qxarc pack" "tar -x" "tar -c" "gzip -6" "gzip -d" "lz4 -1 -q" "lz4 -d"; do
    printf "%-14s" "${name% -q}"
    for s in "${sizes[@]}"; do printf " %14s" "$(awk -v k="${RSS[$name,$s]}" 'BEGIN { printf "%.1f", k / 1024 }')"; done
    echo
done
echo
sed -n '/^Decoded output/,$p' "$RESULTS/decode.log"
