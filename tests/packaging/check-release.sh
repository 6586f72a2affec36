#!/usr/bin/env bash
# Checks scripts/release on the checked-out commit:
#   - two fresh clones at different paths, built one after the other under
#     another time zone, locale and umask, the second with the caller's
#     compiler and CMake settings and PATH set to break any build they reach,
#     each with its own Qt for Windows (the machine's cache, and a second one
#     built apart from it: in another top-level folder, whose path sorts
#     otherwise against the compiler's, under another time zone and umask,
#     with another number of jobs, at another time, by another command), give
#     the same Qt DLLs and the same SHA256SUMS (where a file differs,
#     diffoscope shows how);
#   - the second release is made as a rebuild of the first's BUILDINFO, with
#     one package version in it changed: it names that package, finds every
#     package file the same and BUILDINFO not; a BUILDINFO of another commit
#     is refused;
#   - the Windows ZIP and the installed folder carry the licences, and the
#     installer shows Plumbright's first;
#   - BUILDINFO names the commit, the Debian release, the apt sources, the
#     packages, the commands that built the program and the Qt cache's key; the
#     Debian package's program carries Debian's hardening, and lintian finds
#     nothing, pedantic and informational tags included;
#   - the packages are named with, and carry, the one version of CMakeLists.txt,
#     and every PE file in the ZIP has the commit's time in its header;
#   - unsigned files carry no signature and the release says so; a changed
#     tree is refused; with a throwaway key the exe, its console twin, the
#     uninstaller and the installer verify against its certificate and not
#     against another, the signed program starts under Wine, and the signed
#     uninstaller removes it; the key on a token (PKCS#11) signs the same.
#     The certificate is a chained one, as a public authority issues: the
#     files verify against the authority, and name the release's certificate
#     as their signer; a key without a time-stamp server signs nothing.
# Usage: check-release.sh [WORK_DIR]   (default: build/release-check)
# Environment: PLUMBRIGHT_CACHE (the first Qt cache, as scripts/windows has
# it), PLUMBRIGHT_SECOND_CACHE (the second; default:
# /var/tmp/plumbright-second-cache), PLUMBRIGHT_JOBS (the first's jobs; the
# second's are half as many, or two for one). The second cache is kept: it is
# built once per machine.
set -euo pipefail
# shellcheck source=tests/check-helpers.sh
. "$(dirname "$0")/../check-helpers.sh"
# shellcheck source=tests/packaging/licences.sh
. "$(dirname "$0")/licences.sh"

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

# The second Qt for Windows: another folder and command, and unless it was
# kept from an earlier run, another time.
first_cache=${PLUMBRIGHT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/plumbright}
second_cache=${PLUMBRIGHT_SECOND_CACHE:-/var/tmp/plumbright-second-cache}
first_jobs=${PLUMBRIGHT_JOBS:-$(nproc)}
second_jobs=$((first_jobs > 1 ? first_jobs / 2 : 2))
[ "$(cut -d/ -f2 <<<"$(realpath -m "$first_cache")")" != "$(cut -d/ -f2 <<<"$(realpath -m "$second_cache")")" ] ||
    fail "the two Qt caches must be in different top-level folders: $first_cache, $second_cache"
qt_of() { PLUMBRIGHT_CACHE=$1 "$2/scripts/windows" prefixes 2>>"$work/caches.log" | cut -d';' -f1; }
first_qt=$(qt_of "$first_cache" "$first")
second_qt=$( (cd "$second" && umask 077 && export TZ=Asia/Kathmandu LC_ALL=C PLUMBRIGHT_JOBS=$second_jobs &&
              qt_of "$second_cache" "$second") ) ||
    { tail -n 40 "$work/caches.log" >&2; fail "the second Qt cache"; }
[ "$(basename "$first_qt")" = "$(basename "$second_qt")" ] ||
    fail "the two Qt caches are keyed differently: $first_qt, $second_qt"
[ "$(stat -c %d:%i "$first_qt/bin/Qt6Core.dll")" != "$(stat -c %d:%i "$second_qt/bin/Qt6Core.dll")" ] ||
    fail "both Qt caches are one: $first_qt"
record() { cat "$1/built.txt" 2>/dev/null || echo "built before caches kept a record"; }
echo "first Qt:  $first_qt: $(record "$first_qt")"
echo "second Qt: $second_qt: $(record "$second_qt")"
[ "$(record "$first_qt")" != "$(record "$second_qt")" ] || fail "the two Qt caches have one record"
differing=()
while IFS= read -r -d '' dll; do
    cmp -s "$dll" "$second_qt/${dll#"$first_qt/"}" || differing+=("${dll#"$first_qt/"}")
done < <(find "$first_qt/bin" "$first_qt/plugins" -name '*.dll' -print0)
[ ${#differing[@]} -eq 0 ] || fail "the two Qt caches differ in ${differing[*]}"
echo "ok: the two Qt caches hold the same DLLs"

# The second release is a rebuild of the first's BUILDINFO, in which one
# package's version is not this machine's: the rebuild must name it, and
# find every file but BUILDINFO the same.
published=$work/published
mkdir -p "$published"
sed 's/^  dpkg-dev .*/  dpkg-dev 0.0-elsewhere/' "$first/dist/BUILDINFO" >"$published/BUILDINFO"
cmp -s "$first/dist/BUILDINFO" "$published/BUILDINFO" && fail "BUILDINFO names no dpkg-dev"
# A published release's SHA256SUMS lists its own BUILDINFO.
(cd "$published" && sha256sum BUILDINFO) | cat - <(grep -v ' BUILDINFO$' "$first/dist/SHA256SUMS") \
    >"$published/SHA256SUMS"
# Settings and tools of the caller's that would break or change the build
# were they to reach it.
fake_bin=$work/fake-bin
mkdir -p "$fake_bin"
for tool in g++ c++ cc gcc cmake x86_64-w64-mingw32-g++-posix makensis; do
    printf '#!/bin/sh\necho "the caller'"'"'s %s ran" >&2\nexit 1\n' "$tool" >"$fake_bin/$tool"
    chmod +x "$fake_bin/$tool"
done
status=0
(cd "$second" && umask 077 && export PLUMBRIGHT_CACHE=$second_cache PLUMBRIGHT_JOBS=$second_jobs &&
 PATH=$fake_bin:$PATH CFLAGS=-O0 CXXFLAGS=-O0 CPPFLAGS=-DNDEBUG=0 LDFLAGS=-Wl,--build-id=sha1 \
 DEB_BUILD_OPTIONS=noopt DEB_BUILD_MAINT_OPTIONS=hardening=-all DEB_CXXFLAGS_APPEND=-O0 \
 CMAKE_GENERATOR="Unix Makefiles" CMAKE_TOOLCHAIN_FILE=/nonexistent.cmake CMAKE_BUILD_TYPE=Debug \
 TZ=Pacific/Kiritimati LC_ALL=C LANG=de_DE.UTF-8 scripts/release --rebuild "$published/BUILDINFO") \
    >"$work/second.log" 2>&1 || status=$?
[ -f "$second/dist/SHA256SUMS" ] || { tail -n 40 "$work/second.log" >&2; fail "second release"; }
[ "$status" -eq 1 ] || { cat "$work/second.log" >&2; fail "a rebuild with a package of another version ended with $status, not 1"; }
grep -qxF "  dpkg-dev: 0.0-elsewhere in BUILDINFO, $(dpkg-query -W -f='${Version}' dpkg-dev) here" "$work/second.log" ||
    { cat "$work/second.log" >&2; fail "the rebuild does not name the package of another version"; }
grep -qxF "  1 package(s) differ: the files may too (docs/releases.md says how to install BUILDINFO's versions)" \
    "$work/second.log" || { cat "$work/second.log" >&2; fail "the rebuild names other packages too"; }
grep -qxF "  DIFFERS: BUILDINFO" "$work/second.log" || fail "the rebuild does not find BUILDINFO different"
[ "$(grep -c '^  same:    ' "$work/second.log")" -eq 3 ] ||
    { cat "$work/second.log" >&2; fail "the rebuild does not find the three packages the same"; }
grep -qxF -- "    -  dpkg-dev 0.0-elsewhere" "$work/second.log" || fail "the rebuild does not show how BUILDINFO differs"
echo "ok: the rebuild names the package of another version, and finds the packages the same"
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
[ "$(find "$dist" -mindepth 1 | wc -l)" -eq 5 ] ||
    fail "dist/ holds more than the three packages, BUILDINFO and SHA256SUMS: $(ls "$dist")"
[ "$(dpkg-deb -f "$dist/plumbright_$version-1_amd64.deb" Version)" = "$version-1" ] || fail "the package's version"
dpkg-deb --fsys-tarfile "$dist/plumbright_$version-1_amd64.deb" |
    tar -xO ./usr/share/metainfo/io.github.plumbright.Plumbright.metainfo.xml |
    grep -q "<release version=\"$version\"" || fail "the metainfo's newest release is not $version"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not check"
grep -qx "BUILDINFO: OK" <(cd "$dist" && sha256sum --check SHA256SUMS) || fail "SHA256SUMS does not cover BUILDINFO"
for line in "commit: $commit" "Debian release: $(cat /etc/debian_version)" \
    "  source of Qt for Windows: qt6-base $(dpkg-query -W -f='${source:Version}' qt6-base-dev)"; do
    grep -qxF "$line" "$dist/BUILDINFO" || fail "BUILDINFO lacks '$line'"
done
for package in nsis nsis-common g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
    cmake dpkg-dev osslsigncode libarchive13 zlib1g xz-utils gzip perl strip-nondeterminism base-files; do
    line="  $package $(dpkg-query -W -f='${Version}' "$package")"
    grep -qxF "$line" "$dist/BUILDINFO" || fail "BUILDINFO lacks '$line'"
done
grep -qE '^  deb [a-z]+://[^ ]+ [a-z-]+ main$' "$dist/BUILDINFO" || fail "BUILDINFO names no apt source"
grep -qE '^  [a-z-]+: [0-9]{8}T[0-9]{6}Z$' "$dist/BUILDINFO" || fail "BUILDINFO dates no apt index"
for what in "Debian package" "Windows program"; do
    flags=$(sed -n "/^$what, compiled and linked by:\$/,/^[^ ]/p" "$dist/BUILDINFO")
    grep -q -- ' -c <checkout>/main.cpp$' <<<"$flags" || fail "BUILDINFO does not say how the $what's main.cpp was compiled"
    grep -q -- ' -o <build>/plumbright\(\.exe\)\? \| -o plumbright\(\.exe\)\? ' <<<"$flags" ||
        fail "BUILDINFO does not say how the $what was linked"
done
grep -q -- '-D_FORTIFY_SOURCE=2 .*-fstack-protector-strong' "$dist/BUILDINFO" || fail "BUILDINFO lacks the DEB's hardening flags"
! grep -qF -e "$first" -e "$HOME" -e "$first_cache" "$dist/BUILDINFO" || fail "BUILDINFO names a path of this machine's"
grep -qF "cache $(basename "$first_qt"), keyed by:" "$dist/BUILDINFO" || fail "BUILDINFO names no Qt cache"
diff <(sed -n '/keyed by:$/,$s/^  //p' "$dist/BUILDINFO") "$first_qt/cache-key.txt" >&2 ||
    fail "BUILDINFO's Qt key is not the cache's"

# Debian's hardening, as lintian and the loader see it.
deb_root=$work/deb
dpkg-deb -x "$dist/plumbright_$version-1_amd64.deb" "$deb_root"
deb_program=$deb_root/usr/bin/plumbright
# Read whole first: grep -q would leave readelf writing into a closed pipe.
dynamic=$(readelf -Wd "$deb_program") segments=$(readelf -Wl "$deb_program")
symbols=$(readelf -W --dyn-syms "$deb_program")
grep -q 'FLAGS_1.*\bNOW\b' <<<"$dynamic" || fail "the program is not bound at start-up (-z now)"
grep -q GNU_RELRO <<<"$segments" || fail "the program has no read-only relocations"
grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "the program has no stack protector"
grep -Eq ' __[a-z]+_chk@' <<<"$symbols" || fail "the program calls no fortified function"
lintian --pedantic --info --fail-on error,warning,info,pedantic --tag-display-limit 0 \
    "$dist/plumbright_$version-1_amd64.deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian --pedantic --info on the release's package"; }

unpacked=$work/unpacked
mkdir -p "$unpacked"
unzip -q "$dist/plumbright-$version-win64.zip" -d "$unpacked"
exe=$(find "$unpacked" -name plumbright.exe)
check_windows_licences "$(dirname "$exe")" "the release's ZIP"
script=$first/build/release-windows/packages/_CPack_Packages/win64/NSIS/project.nsi
grep -qxF "!insertmacro MUI_PAGE_LICENSE \"$first/LICENSE\"" "$script" || fail "the release's installer shows no licence"
[ "$(grep -m1 '^!insertmacro MUI_PAGE_' "$script")" = "!insertmacro MUI_PAGE_LICENSE \"$first/LICENSE\"" ] ||
    fail "the release's installer does not show the licence first"
copyright=$(dpkg-deb --fsys-tarfile "$dist/plumbright_$version-1_amd64.deb" | tar -xO ./usr/share/doc/plumbright/copyright)
grep -qx 'License: Expat' <<<"$copyright" || fail "the DEB carries no licence"
echo "ok: licences in the ZIP and the DEB, and the installer's licence page"
# Read whole first: grep -q leaving early would end windres with SIGPIPE,
# which pipefail takes for a failure.
for program in "$exe" "$(find "$unpacked" -name plumbright.com)"; do
    resources=$(x86_64-w64-mingw32-windres -i "$program" -J coff -O rc)
    grep -qF "\"ProductVersion\", \"$version\"" <<<"$resources" ||
        fail "$(basename "$program")'s version resource does not say $version"
done
# Every PE file's header time, Qt's DLLs' too, is the commit's.
epoch=$(git -C "$first" log -1 --format=%ct)
pe_time() {
    local header
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tu4 -j$((header + 8)) -N4 "$1" | tr -d ' '
}
while IFS= read -r -d '' file; do
    [ "$(pe_time "$file")" = "$epoch" ] || fail "${file#"$unpacked/"} has the time stamp $(pe_time "$file"), not $epoch"
done < <(find "$unpacked" \( -name '*.dll' -o -name '*.exe' -o -name '*.com' \) -print0)
[ "$(pe_time "$dist/plumbright-$version-win64.exe")" = "$epoch" ] ||
    fail "the installer has the time stamp $(pe_time "$dist/plumbright-$version-win64.exe"), not $epoch"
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

# Refused before anything is built: a tag that is not the version, a tag's
# release without a maintainer, a key without a time-stamp server, and a
# rebuild of another commit's BUILDINFO.
refused() {  # WHAT EXPECTED-MESSAGE ENVIRONMENT... -- ARGUMENTS...
    local what=$1 message=$2 environment=() status=0
    shift 2
    while [ "$1" != -- ]; do environment+=("$1"); shift; done
    shift
    (cd "$first" && env "${environment[@]}" scripts/release "$@") >"$work/refused.log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || { cat "$work/refused.log" >&2; fail "$what ended with $status, not 1"; }
    grep -qF -- "$message" "$work/refused.log" || { cat "$work/refused.log" >&2; fail "$what: no '$message'"; }
}
before=$(stat -c %Y "$first/build/release-deb/CMakeCache.txt")
refused "the tag v$version.1" "the tag v$version.1 is not the project's version $version" \
    PLUMBRIGHT_RELEASE_TAG="v$version.1" PLUMBRIGHT_MAINTAINER="A <a@b.c>" --
refused "a tag without a maintainer" "needs PLUMBRIGHT_MAINTAINER" PLUMBRIGHT_RELEASE_TAG="v$version" --
refused "a key without a time-stamp server" "a key needs PLUMBRIGHT_SIGN_TIMESTAMP" \
    PLUMBRIGHT_SIGN_PKCS12="$first/LICENSE" PLUMBRIGHT_SIGN_PASSWORD=x --
sed "s/^commit: .*/commit: $(git -C "$first" rev-parse HEAD~1)/" "$dist/BUILDINFO" >"$work/other-commit.BUILDINFO"
cp "$dist/SHA256SUMS" "$work/SHA256SUMS"
refused "a rebuild of another commit" "BUILDINFO is of commit $(git -C "$first" rev-parse HEAD~1)" -- \
    --rebuild "$work/other-commit.BUILDINFO"
[ "$(stat -c %Y "$first/build/release-deb/CMakeCache.txt")" = "$before" ] && [ -f "$dist/SHA256SUMS" ] ||
    fail "a refused release built something"
echo "ok: a wrong tag, a tag without a maintainer, a key without a time-stamp server and another commit's rebuild are refused"

echo "== signed with a throwaway key"
keys=$work/keys
mkdir -p "$keys"
# As a public authority issues one: a code-signing certificate from a
# certificate authority (the player's system store holds the authority's, not
# the release's), beside an unrelated one.
openssl req -x509 -newkey rsa:3072 -sha256 -nodes -days 2 -subj "/CN=Plumbright test CA" \
    -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$keys/ca.key" -out "$keys/ca.pem" 2>/dev/null
openssl req -new -newkey rsa:3072 -sha256 -nodes -subj "/CN=Plumbright test (release)" \
    -keyout "$keys/release.key" -out "$keys/release.csr" 2>/dev/null
openssl x509 -req -in "$keys/release.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -CAcreateserial \
    -days 2 -sha256 -extfile <(printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n') \
    -out "$keys/release.pem" 2>/dev/null
openssl req -x509 -newkey rsa:3072 -sha256 -nodes -days 2 -subj "/CN=Plumbright test (other)" \
    -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
    -keyout "$keys/other.key" -out "$keys/other.pem" 2>/dev/null
cat "$keys/release.pem" "$keys/ca.pem" >"$keys/chain.pem"
openssl pkcs12 -export -inkey "$keys/release.key" -in "$keys/release.pem" -certfile "$keys/ca.pem" \
    -out "$keys/release.p12" -passout 'pass:not a secret'
release_serial=$(openssl x509 -in "$keys/release.pem" -noout -serial | cut -d= -f2)

# Packing again from the first clone's tree, this time with the key.
signed=$work/signed
windows_build=$first/build/release-windows
(export SOURCE_DATE_EPOCH=$epoch PLUMBRIGHT_SIGN_PKCS12=$keys/release.p12 PLUMBRIGHT_SIGN_PASSWORD='not a secret' \
     PLUMBRIGHT_SIGN_TIMESTAMP=none
 cd "$windows_build" && cpack -G "ZIP;NSIS" -B "$signed") >"$work/signed.log" 2>&1 ||
    { cat "$work/signed.log" >&2; fail "cpack with a key"; }
installer=$signed/plumbright-$version-win64.exe
mkdir -p "$signed/zip"
unzip -q "$signed/plumbright-$version-win64.zip" -d "$signed/zip"
zip_exe=$(find "$signed/zip" -name plumbright.exe)
zip_com=$(find "$signed/zip" -name plumbright.com)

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
check_windows_licences "$install_dir" "the installed folder"
[ "$(pe_time "$install_dir/Uninstall.exe")" = "$epoch" ] ||
    fail "the uninstaller has the time stamp $(pe_time "$install_dir/Uninstall.exe"), not $epoch"
shown=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumbright' /v DisplayVersion |
    tr -d '\r' | sed -n 's/^ *DisplayVersion *REG_SZ *//p')
[ "$shown" = "$version" ] || fail "the uninstall entry shows version '$shown'"

for file in "$installer" "$zip_exe" "$zip_com" "$install_dir/plumbright.exe" \
    "$install_dir/plumbright.com" "$install_dir/Uninstall.exe"; do
    what=${file#"$work/"}
    osslsigncode verify -CAfile "$keys/ca.pem" -in "$file" >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "$what does not verify"; }
    # The README's way: the signer is the release's certificate.
    grep -qx "$(printf '\t\t')Serial : $release_serial" "$work/verify.log" ||
        { cat "$work/verify.log" >&2; fail "$what is not signed by the release's certificate"; }
    if osslsigncode verify -CAfile "$keys/other.pem" -in "$file" >/dev/null 2>&1; then
        fail "$what verifies against a certificate that did not sign it"
    fi
    echo "verified: $what"
done
cmp -s "$zip_exe" "$install_dir/plumbright.exe" || fail "the ZIP and the installer hold different signed programs"
cmp -s "$zip_com" "$install_dir/plumbright.com" || fail "the ZIP and the installer hold different console twins"

# The same key on a token, reached through PKCS#11 as a hardware key or a
# signing service is (SoftHSM stands in for the token), with the PIN in a
# file: the same signature, byte for byte.
token=$work/token
mkdir -p "$token/store"
export SOFTHSM2_CONF=$token/softhsm2.conf
echo "directories.tokendir = $token/store" >"$SOFTHSM2_CONF"
softhsm=/usr/lib/softhsm/libsofthsm2.so
softhsm2-util --init-token --free --label plumbright --pin 1234 --so-pin 5678 >/dev/null
openssl pkey -in "$keys/release.key" -outform DER -out "$token/key.der"
pkcs11-tool --module "$softhsm" --login --pin 1234 --write-object "$token/key.der" --type privkey \
    --id 01 --label signing >/dev/null 2>&1
printf 1234 >"$token/pin"
cp "$exe" "$token/plumbright.exe"
(export PLUMBRIGHT_SIGN_PKCS11_MODULE=$softhsm PLUMBRIGHT_SIGN_CERTS=$keys/chain.pem \
     PLUMBRIGHT_SIGN_PKCS11_KEY='pkcs11:token=plumbright;object=signing;type=private' \
     PLUMBRIGHT_SIGN_PASSWORD_FILE=$token/pin SOURCE_DATE_EPOCH=$epoch PLUMBRIGHT_SIGN_TIMESTAMP=none
 bash "$root/packaging/windows/sign" "$token/plumbright.exe") >"$work/pkcs11.log" 2>&1 ||
    { cat "$work/pkcs11.log" >&2; fail "signing through PKCS#11"; }
cmp -s "$token/plumbright.exe" "$zip_exe" || fail "the key on a token signs otherwise than in a PKCS#12 file"
# Without a time-stamp server a key signs nothing.
cp "$exe" "$token/untimed.exe"
if (export PLUMBRIGHT_SIGN_PKCS12=$keys/release.p12 PLUMBRIGHT_SIGN_PASSWORD='not a secret'
    unset PLUMBRIGHT_SIGN_TIMESTAMP
    bash "$root/packaging/windows/sign" "$token/untimed.exe") >"$work/untimed.log" 2>&1; then
    fail "a key without a time-stamp server signed"
fi
grep -q 'a key needs PLUMBRIGHT_SIGN_TIMESTAMP' "$work/untimed.log" || { cat "$work/untimed.log" >&2; fail "the refusal to sign untimed"; }
cmp -s "$exe" "$token/untimed.exe" || fail "a refused signing changed the program"
echo "ok: the same key through PKCS#11 gives the same signed program"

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
