#!/usr/bin/env bash
# Installs the module with pip from a copy of the project into a fresh venv made with
# --system-site-packages, offline, and folds a sequence with what got installed.
set -euo pipefail
python="$1"
project="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
for part in CMakeLists.txt setup.py pyproject.toml src; do
    cp -r "$project/$part" "$work/project/"
done
"$python" -m venv --system-site-packages "$work/venv"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
    "$work/venv/bin/python" -m pip install -q --no-build-isolation "$work/project"
cd "$work"
"$work/venv/bin/python" - <<'PY'
import rna_fold, sys
assert rna_fold.__file__.startswith(sys.prefix), rna_fold.__file__
assert rna_fold.fold("GGGGAAAACCCC").pairs == 4
print("installed", rna_fold.__version__, "at", rna_fold.__file__)
PY
