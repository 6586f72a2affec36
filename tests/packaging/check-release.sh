#!/usr/bin/env bash
# Checks scripts/release on the checked-out commit:
#   - two fresh clones at different paths, built one after the other under
#     another time zone, locale and umask, give the same SHA256SUMS (where a
#     file differs, diffoscope shows how);
#   - the packages are named with, and carry, the one version of CMakeLists.txt,
#     and every PE file in the ZIP has the commit's time in its header;
#   - unsigned files carry no signature and the release says so; a changed
#     tree is refused; with a throwaway key the exe, the
#     uninstaller and the installer verify against its certificate and not
#     against another, the signed program starts under Wine, and the signed
#     uninstaller removes it.
# Usage: check-release.sh [WORK_DIR]   (default: build/release-check)
set -euo pipefail
# shellcheck source=tests/check-helpers.sh
. "$(dirname "$0")/../check-helpers.sh"

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(realpath -m "${1:-$root/build/release-check}")
commit=$(git -C "$root" rev-parse HEAD)
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

clone() {
    git clone --quiet --no-checkout "$root" "$1"
    git -C "$1" checkout --quiet --detach "$commit"
}

echo "== release from two clones of $commit"
first=$work/a/plumbright
second="$work/second clone, later/src/plumbright"
clone "$first"
(cd "$first" && scripts/release) >"$work/first.log" 2>&1 || { tail -n 40 "$work/first.log" >&2; fail "first release"; }
clone "$second"
(cd "$second" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=C LANG=de_DE.UTF-8 scripts/release) \
    >"$work/second.log" 2>&1 || { tail -n 40 "$work/second.log" >&2; fail "second release"; }
cat "$first/dist/SHA256SUMS"
if ! cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS"; then
    diff "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" >&2 || true
    for file in "$first"/dist/*; do
        name=$(basename "$file")
        cmp -s "$file" "$second/dist/$name" && continue
        diffoscope --text - --max-text-report-size 200000 "$file" "$second/dist/$name" >&2 || true
    done
    fail "the two releases differ"
fi
echo "ok: both clones made the same files"

# One version: the project's, in every name and every place that shows one.
dist=$first/dist
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first/build/release-deb/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the build's cache"
for name in "plumbright_$version-1_amd64.deb" "plumbright-$version-win64.zip" "plumbright-$version-win64.exe"; do
    [ -f "$dist/$name" ] || fail "no $name in dist/"
done
[ "$(find "$dist" -mindepth 1 | wc -l)" -eq 4 ] || fail "dist/ holds more than the three packages and SHA256SUMS: $(ls "$dist")"
[ "$(dpkg-deb -f "$dist/plumbright_$version-1_amd64.deb" Version)" = "$version-1" ] || fail "the package's version"
dpkg-deb --fsys-tarfile "$dist/plumbright_$version-1_amd64.deb" |
    tar -xO ./usr/share/metainfo/io.github.plumbright.Plumbright.metainfo.xml |
    grep -q "<release version=\"$version\"" || fail "the metainfo's newest release is not $version"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not check"

unpacked=$work/unpacked
mkdir -p "$unpacked"
unzip -q "$dist/plumbright-$version-win64.zip" -d "$unpacked"
exe=$(find "$unpacked" -name plumbright.exe)
# Read whole first: grep -q leaves at the first match, and under pipefail the
# writer it leaves behind fails the pipe.
resources=$(x86_64-w64-mingw32-windres -i "$exe" -J coff -O rc)
grep -qF "\"ProductVersion\", \"$version\"" <<<"$resources" ||
    fail "the exe's version resource does not say $version"
# Every PE file's header time, Qt's DLLs' too, is the commit's.
epoch=$(git -C "$first" log -1 --format=%ct)
pe_time() {
    local header
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tu4 -j$((header + 8)) -N4 "$1" | tr -d ' '
}
while IFS= read -r -d '' file; do
    [ "$(pe_time "$file")" = "$epoch" ] || fail "${file#"$unpacked/"} has the time stamp $(pe_time "$file"), not $epoch"
done < <(find "$unpacked" \( -name '*.dll' -o -name '*.exe' \) -print0)
for file in "$exe" "$dist/plumbright-$version-win64.exe"; do
    if osslsigncode verify -in "$file" >/dev/null 2>&1; then
        fail "$(basename "$file") of an unsigned release carries a signature"
    fi
done
grep -q '^UNSIGNED: ' "$work/first.log" || fail "an unsigned release does not say so"
echo "ok: version $version throughout; unsigned without a key, and saying so"

# A release of a tree that is not its commit would not be that commit's.
echo "# changed" >>"$first/README.md"
if (cd "$first" && scripts/release) >"$work/changed.log" 2>&1; then
    fail "scripts/release made a release of a changed tree"
fi
grep -q 'differs from its commit' "$work/changed.log" || { cat "$work/changed.log" >&2; fail "the refusal"; }
git -C "$first" checkout --quiet -- README.md
echo "ok: a changed tree is refused"

echo "== signed with a throwaway key"
keys=$work/keys
mkdir -p "$keys"
for who in release other; do
    openssl req -x509 -newkey rsa:3072 -sha256 -nodes -days 2 -subj "/CN=Plumbright test ($who)" \
        -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
        -keyout "$keys/$who.key" -out "$keys/$who.pem" 2>/dev/null
done
openssl pkcs12 -export -inkey "$keys/release.key" -in "$keys/release.pem" \
    -out "$keys/release.p12" -passout 'pass:not a secret'

# Packing again from the first clone's tree, this time with the key.
signed=$work/signed
windows_build=$first/build/release-windows
(export SOURCE_DATE_EPOCH=$epoch PLUMBRIGHT_SIGN_PKCS12=$keys/release.p12 PLUMBRIGHT_SIGN_PASSWORD='not a secret'
 cd "$windows_build" && cpack -G "ZIP;NSIS" -B "$signed") >"$work/signed.log" 2>&1 ||
    { cat "$work/signed.log" >&2; fail "cpack with a key"; }
installer=$signed/plumbright-$version-win64.exe
mkdir -p "$signed/zip"
unzip -q "$signed/plumbright-$version-win64.zip" -d "$signed/zip"
zip_exe=$(find "$signed/zip" -name plumbright.exe)

clean_wine_machine "$work/wineprefix" "$work/xdg"
xvfb_pid=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || true
wineserver -w
wine "$installer" /S
wineserver -w
program=$(find "$WINEPREFIX/drive_c/users" -path '*/Programs/Plumbright/plumbright.exe' | head -n1)
[ -n "$program" ] || fail "the signed installer installed no program"
install_dir=$(dirname "$program")
[ -f "$install_dir/Uninstall.exe" ] || fail "the signed installer installed no uninstaller"
shown=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumbright' /v DisplayVersion |
    tr -d '\r' | sed -n 's/^ *DisplayVersion *REG_SZ *//p')
[ "$shown" = "$version" ] || fail "the uninstall entry shows version '$shown'"

for file in "$installer" "$zip_exe" "$install_dir/plumbright.exe" "$install_dir/Uninstall.exe"; do
    what=${file#"$work/"}
    osslsigncode verify -CAfile "$keys/release.pem" -in "$file" >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "$what does not verify"; }
    if osslsigncode verify -CAfile "$keys/other.pem" -in "$file" >/dev/null 2>&1; then
        fail "$what verifies against a certificate that did not sign it"
    fi
    echo "verified: $what"
done
cmp -s "$zip_exe" "$install_dir/plumbright.exe" || fail "the ZIP and the installer hold different signed programs"

# The signed program starts and shows its window.
wineserver -w
start_xvfb "$work/display" || fail "Xvfb did not start"
(cd "$install_dir" && exec wine plumbright.exe) >"$work/program.log" 2>&1 &
for _ in $(seq 120); do
    window=$(xdotool search --onlyvisible --name '^Plumbright$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.5
done
[ -n "$window" ] || { cat "$work/program.log" >&2; fail "the signed program showed no window"; }
echo "ok: the signed program started (window $window)"

# A signature on the uninstaller must leave it whole: it still runs and
# removes the program.
wineserver -k
wine "$install_dir/Uninstall.exe" /S
wineserver -w
[ ! -e "$install_dir" ] || { find "$install_dir" >&2; fail "the signed uninstaller left the program"; }
echo "ok: the signed uninstaller removed the program"
