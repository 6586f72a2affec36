#!/usr/bin/env bash
# Installs a built tree and builds its .deb, then checks that both put the
# program, its menu entry, its software-centre entry and its icons where a
# Linux desktop looks for them.
# Usage: check-install.sh BUILD_DIR   (CMAKE and CPACK may name the tools)
set -euo pipefail

fail() {
    echo "check-install: FAILED: $*" >&2
    exit 1
}

[ $# -eq 1 ] || fail "usage: $0 BUILD_DIR"
build=$(cd "$1" && pwd) || fail "no build directory $1"
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}
app_id=io.github.plumbright.Plumbright

for tool in "$cmake:cmake" "$cpack:cmake" desktop-file-validate:desktop-file-utils \
    appstreamcli:appstream dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file; do
    command -v "${tool%:*}" >/dev/null ||
        fail "${tool%:*} is missing (apt-get install ${tool##*:})"
done
[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build directory"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Checks one installed tree whose prefix is $1.
check_tree() {
    local prefix=$1 what=$2
    local desktop=$prefix/share/applications/$app_id.desktop
    local metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
    local svg=$prefix/share/icons/hicolor/scalable/apps/$app_id.svg
    local png=$prefix/share/icons/hicolor/48x48/apps/$app_id.png

    [ -x "$prefix/bin/plumbright" ] || fail "$what: no executable $prefix/bin/plumbright"
    for f in "$desktop" "$metainfo" "$svg" "$png"; do
        [ -f "$f" ] || fail "$what: missing ${f#"$prefix"/}"
    done

    desktop-file-validate "$desktop" || fail "$what: desktop-file-validate rejects ${desktop##*/}"
    appstreamcli validate --no-net "$metainfo" ||
        fail "$what: appstreamcli rejects ${metainfo##*/}"

    # The menu entry must start the installed program and name the installed icon.
    local exec icon launchable
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    { [ -f "$prefix/bin/$exec" ] && [ -x "$prefix/bin/$exec" ]; } ||
        fail "$what: Exec=$exec is not an installed program"
    [ "$icon" = "$app_id" ] || fail "$what: Icon=$icon, but the icons are installed as $app_id"
    launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
    [ "$launchable" = "$app_id.desktop" ] ||
        fail "$what: metainfo launches '$launchable', but the menu entry is $app_id.desktop"

    local picture
    picture=$(file -b "$png")
    [[ $picture == *"PNG image data, 48 x 48"* ]] || fail "$what: ${png##*/} is not 48 x 48: $picture"
    grep -q '<svg' "$svg" || fail "$what: ${svg##*/} is not an SVG picture"
}

echo "== cmake --install"
"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install $build (is plumbright built?)"; }
check_tree "$scratch/prefix" "cmake --install"

echo "== cpack -G DEB"
(cd "$build" && "$cpack" -G DEB -B "$scratch/deb" --config "$build/CPackConfig.cmake") \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$scratch"/deb/*.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x ${deb##*/}"
check_tree "$scratch/root/usr" "${deb##*/}"
# Cross-checks the metainfo against the menu entry and icons that ship beside it.
appstreamcli validate-tree --no-net "$scratch/root" ||
    fail "${deb##*/}: appstreamcli validate-tree rejects the package's files"
stray=$(cd "$scratch/root" && find . -type f ! -path './usr/bin/*' ! -path './usr/share/*')
[ -z "$stray" ] || fail "${deb##*/} holds files outside usr/bin and usr/share: $stray"

depends=$(dpkg-deb -f "$deb" Depends)
[[ " $depends" =~ [\ ,]libqt6widgets6([\ ,]|$) ]] ||
    fail "${deb##*/} does not depend on libqt6widgets6; Depends: ${depends:-<none>}"

# A version bump that forgets the release notes shows up here.
version=$(dpkg-deb -f "$deb" Version)
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
    "$scratch/root/usr/share/metainfo/$app_id.metainfo.xml" | head -n 1)
[ "$newest" = "$version" ] ||
    fail "the package is version $version, but the newest release in the metainfo is '$newest'"

echo "check-install: passed (${deb##*/}, Depends: $depends)"
