#!/usr/bin/env bash
# Installs the build into a temporary prefix, as make install does, and imports the module
# from there with the prefix's site folders alone.
set -euo pipefail
python="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > /dev/null
cd "$work"
PYTHONNOUSERSITE=1 "$python" -I - "$work/prefix" <<'PY'
import site, sys
prefix = sys.argv[1]
for folder in site.getsitepackages([prefix]):
    site.addsitedir(folder)
import rna_fold
assert rna_fold.__file__.startswith(prefix), rna_fold.__file__
assert rna_fold.fold("GGGGAAAACCCC").pairs == 4
print("installed", rna_fold.__version__, "at", rna_fold.__file__)
PY
