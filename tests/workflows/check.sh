#!/usr/bin/env bash
# Lints the GitHub Actions workflows, which cannot run here, and shows that
# the linter catches what a broken one gets wrong: each broken copy below
# must be rejected, and for the reason given.
# Usage: check.sh [WORK_DIR]   (default: build/workflow-lint)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(realpath -m "${1:-$root/build/workflow-lint}")
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/lint.mjs" "$here/rules.mjs" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --silent)
lint() { node "$work/lint.mjs" "$@"; }

mapfile -t workflows < <(find "$root/.github/workflows" -name '*.yml' | sort)
[ ${#workflows[@]} -gt 0 ] || { echo "FAIL: no workflows" >&2; exit 1; }
lint "${workflows[@]}"
echo "ok: ${#workflows[@]} workflow(s) lint clean"

# Each: a sed script that breaks the build workflow, what it breaks, and the
# kind of finding that must reject it.
workflow=$root/.github/workflows/build.yml
needs='needs: \[debian, try-windows, try-debian\]'
breaks=(
    "s/$needs/needs: [debian, try-windows, try-debian, mac]/|a job needing one that does not exist|job-needs"
    "s/startsWith(github.ref, 'refs\/tags\/v')/startsWith(github.ref 'refs\/tags\/v')/|an expression that does not parse|expression"
    's/^    runs-on: windows-2022/    runs_on: windows-2022/|a misspelt key|syntax-check'
    's/secrets.PLUMBRIGHT_SIGN_PASSWORD }}/secret.PLUMBRIGHT_SIGN_PASSWORD }}/|an unknown context|expression'
    's/actions\/checkout@11bd71901bbe5b1630ceea73d27597364c9af683 # v4.2.2/actions\/checkout@v4/|an action taken by its tag|plumbright-pinned'
    's/ # v4.2.0$//|a pinned action that does not say its version|plumbright-pinned'
    '/^  workflow_dispatch:$/d|no start by hand|plumbright-triggers'
    '/^concurrency:$/,/^  cancel-in-progress:/d|no concurrency group|plumbright-triggers'
    "s/$needs/needs: [debian, try-windows, try-debian, macos]/|a release that waits for a check whose files it does not ship|plumbright-release-needs"
    "s/$needs/needs: [try-windows, try-debian]/|a release of files that no job it needs made|plumbright-release-needs"
    "s/$needs/needs: [debian, try-debian]/|a release of Windows files nobody started|plumbright-release-tried"
    "s/$needs/needs: [debian, try-windows]/|a release of a DEB nobody installed|plumbright-release-tried"
    '/^      - name: SBOM$/,/^          upload-release-assets: false$/d|a release without an SBOM|plumbright-release-evidence'
    '/uses: actions\/attest-build-provenance@/,/subject-path:/d|a release without provenance|plumbright-release-evidence'
    's/cosign sign-blob --yes/cosign version; : /|an unsigned SHA256SUMS|plumbright-release-evidence'
    's/^      id-token: write$/      id-token: read/|a release that cannot sign|plumbright-release-evidence'
    "s/key: windows-prefixes-.*/key: windows-prefixes-\${{ hashFiles('scripts\/windows') }}/|a cache keyed by the scripts alone|plumbright-cache-key"
    's/^          PLUMBRIGHT_SIGN_TIMESTAMP: .*/&\n          PLUMBRIGHT_SIGN_PASSWORD: ${{ secrets.PLUMBRIGHT_SIGN_PASSWORD }}/|a secret in the build step'"'"'s environment|plumbright-secrets'
    's/if: always() \&\& startsWith/if: startsWith/|a decoded key left behind when a step fails|plumbright-secrets'
    '/PLUMBRIGHT_SIGN_TIMESTAMP: /d|signatures without a time stamp|plumbright-timestamp'
    '/for attempt in 1 2 3 4 5; do/,/^          exit 1$/c\          cpack -G DragNDrop|a DMG made with no second try|plumbright-dmg-retry'
    's/^    branches: \[main\]$/    branches: ["**"]/|a run on every branch and another for its pull request|plumbright-triggers-twice'
    "s/cancel-in-progress: .*/cancel-in-progress: \${{ !startsWith(github.ref, 'refs\/tags\/v') }}/|main's runs cancelled by newer pushes|plumbright-cancel-main"
    '/>>\$env:GITHUB_PATH$/d|native Windows tests without Qt'"'"'s DLLs on PATH|plumbright-windows-qt-path'
    's/cpack -G ZIP$/cpack -G "ZIP;NSIS"/|an installer made with Chocolatey'"'"'s NSIS|plumbright-windows-nsis'
    's/QT_VERSION: "6.6.3"/QT_VERSION: "6.5.3"/|macOS with a Qt that links AGL|plumbright-macos-qt'
    's/ git ca-certificates zstd$/ git ca-certificates/|a cache packed in a container without zstd|plumbright-cache-zstd'
    's/^        if: always() \&\& steps.windows-prefixes.outputs.cache-hit/        if: steps.windows-prefixes.outputs.cache-hit/|a cache saved only when the tests pass|plumbright-cache-save'
    's/actions\/cache\/restore@/actions\/cache@/|the combined cache action, which saves only on success|plumbright-cache-save'
    '/PLUMBRIGHT_RELEASE_TAG: /d|a release of a tag that is not the version|plumbright-release-tag'
    '/PLUMBRIGHT_MAINTAINER: /d|a DEB with the placeholder maintainer|plumbright-release-maintainer'
    's/ --new-bundle-format --bundle dist/ --bundle dist/|a signature that is not a Sigstore bundle|plumbright-cosign-bundle'
    '/^      - name: Not published yet$/,/^          fi$/d|a published release made a draft again|plumbright-release-published'
)
for entry in "${breaks[@]}"; do
    expression=${entry%%|*} rest=${entry#*|}
    what=${rest%|*} kind=${rest##*|}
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
    if ! grep -qF "[$kind]" "$work/broken.log"; then
        echo "FAIL: the linter rejects $what, but not as $kind:" >&2
        cat "$work/broken.log" >&2
        exit 1
    fi
    echo "rejected, $what: $(grep -F "[$kind]" "$work/broken.log" | head -n1 | sed "s|^$work/||")"
done
