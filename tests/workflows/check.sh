#!/usr/bin/env bash
# Lints the GitHub Actions workflows, which cannot run here, and shows that
# the linter catches what a broken one gets wrong: each broken copy below
# must be rejected.
# Usage: check.sh [WORK_DIR]   (default: build/workflow-lint)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(realpath -m "${1:-$root/build/workflow-lint}")
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/lint.mjs" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --silent)
lint() { node "$work/lint.mjs" "$@"; }

mapfile -t workflows < <(find "$root/.github/workflows" -name '*.yml' | sort)
[ ${#workflows[@]} -gt 0 ] || { echo "FAIL: no workflows" >&2; exit 1; }
lint "${workflows[@]}"
echo "ok: ${#workflows[@]} workflow(s) lint clean"

# Each: a sed expression that breaks the build workflow, and what it breaks.
workflow=$root/.github/workflows/build.yml
breaks=(
    's/needs: \[debian, windows, macos\]/needs: [debian, windows, mac]/|a job needing one that does not exist'
    "s/startsWith(github.ref, 'refs\/tags\/v')/startsWith(github.ref 'refs\/tags\/v')/|an expression that does not parse"
    's/^    runs-on: windows-2022/    runs_on: windows-2022/|a misspelt key'
    's/secrets.PLUMBRIGHT_SIGN_PASSWORD }}/secret.PLUMBRIGHT_SIGN_PASSWORD }}/|an unknown context'
)
for entry in "${breaks[@]}"; do
    expression=${entry%%|*} what=${entry#*|}
    broken=$work/broken.yml
    sed "$expression" "$workflow" >"$broken"
    if cmp -s "$workflow" "$broken"; then
        echo "FAIL: the edit for $what no longer changes the workflow" >&2
        exit 1
    fi
    if lint "$broken" >"$work/broken.log"; then
        echo "FAIL: the linter accepts $what" >&2
        exit 1
    fi
    echo "rejected, $what: $(head -n1 "$work/broken.log" | sed "s|^$work/||")"
done
