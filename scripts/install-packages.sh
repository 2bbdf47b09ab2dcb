#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that this machine lacks: with apt-get
# when run as root, otherwise it prints the command to run and fails. Then installs the npm
# packages the browser test injects, as pinned by tests/serve/package-lock.json.
set -euo pipefail
here="$(dirname "$0")"
list="$here/packages.txt"
missing=()
while read -r package; do
    case "$package" in "" | "#"*) continue ;; esac
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done < "$list"
# Some builds of nodejs bring npm themselves; Debian's comes as a package of its own.
command -v npm >/dev/null 2>&1 || dpkg -s npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "rna_fold needs these packages: ${missing[*]}" >&2
        echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y "${missing[@]}"
fi

# axe-core, the accessibility audit of the page's browser test: installed again only when
# the lock file is newer than what node_modules holds. Only that test needs it, so a registry
# out of reach (no network, a proxy whose certificate is not trusted) costs the audit alone,
# said here and by the test, never the program or the other tests.
npm_folder="$here/../tests/serve"
installed="$npm_folder/node_modules/.package-lock.json"
if [ ! -f "$installed" ] || [ "$npm_folder/package-lock.json" -nt "$installed" ]; then
    if ! npm ci --prefix "$npm_folder" --no-audit --no-fund --ignore-scripts --loglevel=error; then
        echo "install-packages: npm could not install axe-core (above): the browser test's" \
            "accessibility audit is skipped until it can" >&2
    fi
fi
