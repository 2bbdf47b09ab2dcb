#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that this machine lacks: with apt-get
# when run as root, otherwise it prints the command to run and fails.
set -euo pipefail
list="$(dirname "$0")/packages.txt"
missing=()
while read -r package; do
    case "$package" in "" | "#"*) continue ;; esac
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done < "$list"
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "rna_fold needs these packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${missing[@]}"
