#!/usr/bin/env bash
# Times whole runs of the command line over a batch of 20,000 random records of 100 to 500
# bases (seeded, so every run folds the same batch): the plain fold against counting, uniform
# draws, listing and pictures, and all cores against one. Prints the median wall time of
# RUNS runs (default 5) of each.
#   bench/batch.sh [BINARY]        (default build/release/bin/rna_fold)
set -euo pipefail
binary="$(realpath "${1:-build/release/bin/rna_fold}")"
runs="${RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

awk 'BEGIN {
    srand(20000)
    for (k = 0; k < 20000; ++k) {
        n = 100 + int(rand() * 401)
        s = ""
        for (p = 0; p < n; ++p) s = s substr("ACGU", 1 + int(rand() * 4), 1)
        printf(">r%d\n%s\n", k, s)
    }
}' > batch.fa

# Gives the median wall time in seconds of runs runs of the command.
median() {
    for ((k = 0; k < runs; ++k)); do
        /usr/bin/time -f '%e' -o time.txt "$@" > /dev/null 2> /dev/null
        cat time.txt
    done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

threads="$(nproc)"
printf '%-40s %s\n' "run (20,000 records, 100-500 bases)" "median wall time (s)"
while IFS='|' read -r name arguments; do
    # shellcheck disable=SC2086
    printf '%-40s %s\n' "$name" "$(median "$binary" $arguments batch.fa)"
done <<LIST
plain, -j $threads|-j $threads
plain, -j 1|-j 1
--count, -j $threads|--count -j $threads
--count, -j 1|--count -j 1
--uniform -n 5, -j $threads|--uniform -n 5 -j $threads
--uniform -n 5, -j 1|--uniform -n 5 -j 1
--all --max 20, -j $threads|--all --max 20 -j $threads
--all --max 20, -j 1|--all --max 20 -j 1
--svg DIR -n 2, -j $threads|--svg pictures -n 2 -j $threads
LIST
