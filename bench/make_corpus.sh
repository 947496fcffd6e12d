#!/usr/bin/env bash
# Makes the benchmark corpus, about 200 MB shaped like a server installation,
# and packs it into an archive set of 1,400 KB volumes:
#   WORK/corpus/binary   programs and shared libraries copied from this machine
#   WORK/corpus/text     headers and documentation copied from this machine
#   WORK/corpus/records  database tables and indexes of fixed-width records (generated)
#   WORK/corpus/runs     preallocated storage, a padded log, flat pictures (generated)
#   WORK/set/SERVER15.CAB, .002, ...
# The copied part depends on what the machine has installed; the generated
# part is the same everywhere. An existing corpus is kept; the set is always
# packed anew, since it depends on the encoder.
#
# usage: bench/make_corpus.sh BUILD_DIR WORK_DIR
set -euo pipefail

BUILD=$(realpath "$1")
WORK=$(realpath -m "$2")
QXARC=$BUILD/tools/qxarc/qxarc
GEN=$BUILD/bench/corpus_gen
CORPUS=$WORK/corpus
# Raise this when the corpus's recipe changes, so that old corpora are remade.
RECIPE=2

# copy_files BUDGET_MB DEST FILTER SOURCE...: copies regular files from the
# sources, in name order, until the budget is spent. FILTER elf keeps only
# programs and libraries; text keeps files that are no compressed archive.
# The choice runs in the shell alone and the copy in one cp: a process per
# file would take minutes.
declare -A TAKEN  # lower-case names already in the corpus
copy_files() {
    local budget=$(( $1 << 20 )) dest=$2 filter=$3
    shift 3
    local total=0 size file rel lower magic
    local chosen=()
    while IFS=$'\t' read -r -d '' size file; do
        rel=${file#/usr/}
        # Names the archive cannot store, or that a Windows file system would
        # refuse, stay out; so does a name that differs from one already
        # taken only in case, which would replace it there.
        [[ $rel =~ ^[A-Za-z0-9._+/-]+$ ]] || continue
        lower=${rel,,}
        [ -z "${TAKEN[$lower]:-}" ] || continue
        (( size > 0 && size <= 6 << 20 )) || continue
        case $filter in
            elf) IFS= read -r -n 4 magic < "$file" || true
                 [ "$magic" = $'\x7fELF' ] || continue ;;
            text) case $file in *.gz|*.bz2|*.xz|*.zst|*.png|*.jpg|*.gif|*.pdf) continue ;; esac ;;
        esac
        TAKEN[$lower]=1
        chosen+=("$rel")
        total=$(( total + size ))
        (( total < budget )) || break
    done < <(find "$@" -type f -readable -printf '%s\t%p\0' | LC_ALL=C sort -z -t $'\t' -k2)
    mkdir -p "$dest"
    (cd /usr && printf '%s\0' "${chosen[@]}" | xargs -0 cp -p --parents -t "$dest")
}

make_corpus() {
    rm -rf "$CORPUS" "$CORPUS.partial" "$WORK/corpus.recipe"
    local c=$CORPUS.partial
    mkdir -p "$c"/{binary,text,records,runs}
    echo "make_corpus: copying programs and libraries" >&2
    copy_files 40 "$c/binary" elf /usr/bin
    copy_files 30 "$c/binary" elf "/usr/lib/$(uname -m)-linux-gnu"
    echo "make_corpus: copying headers and documentation" >&2
    copy_files 40 "$c/text" text /usr/include
    copy_files 20 "$c/text" text /usr/share/doc
    echo "make_corpus: generating records and runs" >&2
    "$GEN" records "$c/records" 50
    "$GEN" runs "$c/runs" 20
    mv "$c" "$CORPUS"
    echo "$RECIPE" > "$WORK/corpus.recipe"
}

if [ ! -d "$CORPUS" ] || [ "$(cat "$WORK/corpus.recipe" 2>/dev/null)" != "$RECIPE" ]; then
    make_corpus
fi

rm -rf "$WORK/set"
mkdir -p "$WORK/set"
"$QXARC" pack -o "$WORK/set/SERVER15.CAB" --title "Servidor Quorvex" --volume-size 1400 "$CORPUS" >&2
