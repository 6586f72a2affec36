#!/usr/bin/env bash
# scripts/run starts the program in the caller's folder, with the caller's
# arguments, and keeps standard output the program's alone: what installing
# and building print goes to standard error. Checked on a copy of the script
# in a checkout of stand-ins, so nothing is installed or built.
# Usage: check-run.sh SCRIPT
set -euo pipefail

script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/checkout/scripts" "$work/bin" "$work/tracks"
cp "$script" "$work/checkout/scripts/run"
cat >"$work/checkout/scripts/install-deps" <<'STUB'
#!/usr/bin/env bash
echo "installing $*"
STUB
# cmake builds a "program" that prints where it runs and what it was given.
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $* in $PWD"
mkdir -p build/release
printf '#!/usr/bin/env bash\necho "ran in $PWD:" "$@"\n' >build/release/plumbright
chmod +x build/release/plumbright
STUB
chmod +x "$work/checkout/scripts/"* "$work/bin/cmake"

cd "$work/tracks"
PATH=$work/bin:$PATH "$work/checkout/scripts/run" --show -- 'Hill one.rcd' >"$work/out" 2>"$work/err"
expected="ran in $work/tracks: --show -- Hill one.rcd"
if [ "$(cat "$work/out")" != "$expected" ]; then
    echo "standard output was:" >&2
    cat "$work/out" >&2
    echo "expected: $expected" >&2
    exit 1
fi
for said in "installing run" "cmake --preset release in $work/checkout" "cmake --build"; do
    grep -qF -- "$said" "$work/err" || { echo "standard error lacks '$said'" >&2; exit 1; }
done
echo "scripts/run keeps the caller's folder and its output apart"
