#!/usr/bin/env bash
# Installs a built tree and builds its .deb, then checks that both put the
# program, its menu entry, its software-centre entry, its icons, the track
# file's type and its manual page where a Linux desktop looks for them, and
# that the .deb passes the distribution's own checks (lintian).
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
mime_type=application/x-uc3d-track
source=$(cd "$(dirname "$0")/../.." && pwd)

for tool in "$cmake:cmake" "$cpack:cmake" desktop-file-validate:desktop-file-utils \
    appstreamcli:appstream dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file lintian:lintian \
    update-mime-database:shared-mime-info; do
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
    local mime=$prefix/share/mime/packages/$app_id.xml
    local man=$prefix/share/man/man1/plumbright.1.gz

    [ -x "$prefix/bin/plumbright" ] || fail "$what: no executable $prefix/bin/plumbright"
    for f in "$desktop" "$metainfo" "$svg" "$png" "$mime" "$man"; do
        [ -f "$f" ] || fail "$what: missing ${f#"$prefix"/}"
    done

    # Hints and warnings count too: the validator exits 0 on them.
    local said
    said=$(desktop-file-validate "$desktop" 2>&1) ||
        fail "$what: desktop-file-validate rejects ${desktop##*/}: $said"
    [ -z "$said" ] || fail "$what: desktop-file-validate on ${desktop##*/}: $said"
    appstreamcli validate --no-net "$metainfo" ||
        fail "$what: appstreamcli rejects ${metainfo##*/}"

    # The file manager offers the program for track files, in any letter case.
    grep -qx "MimeType=$mime_type;" "$desktop" ||
        fail "$what: ${desktop##*/} does not declare MimeType=$mime_type;"
    grep -qE '^Exec=[^ ]+ %f$' "$desktop" || fail "$what: ${desktop##*/} does not pass the file as %f"
    local main
    main=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' |
        grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
    [ "$main" -eq 1 ] || fail "$what: ${desktop##*/} has $main main categories, not one"
    local data
    data=$(mktemp -d -p "$scratch")
    mkdir -p "$data/mime/packages"
    cp "$mime" "$data/mime/packages/"
    said=$(XDG_DATA_HOME=$data XDG_DATA_DIRS=$data update-mime-database "$data/mime" 2>&1) ||
        fail "$what: update-mime-database rejects ${mime##*/}: $said"
    [ -z "$said" ] || fail "$what: update-mime-database on ${mime##*/}: $said"
    # A case-sensitive glob carries ":cs" at the end.
    { grep -qx "50:$mime_type:\*.rcd" "$data/mime/globs2" &&
        ! grep -q "^[0-9]*:$mime_type:.*:cs" "$data/mime/globs2"; } ||
        fail "$what: no case-blind *.rcd glob for $mime_type: $(cat "$data/mime/globs2")"

    # The software centre: where the project lives, what it looks like, who
    # may use it, which files it opens.
    for element in '<url type="homepage">https://' '<screenshot type="default">' \
        '<image>https://' '<content_rating type="oars-1.1"' "<mediatype>$mime_type</mediatype>" \
        '<project_license>MIT</project_license>'; do
        grep -qF "$element" "$metainfo" || fail "$what: ${metainfo##*/} lacks $element"
    done

    # The menu entry must start the installed program and name the installed icon.
    local exec icon launchable
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    { [ -f "$prefix/bin/$exec" ] && [ -x "$prefix/bin/$exec" ]; } ||
        fail "$what: Exec=$exec is not an installed program"
    [ "$icon" = "$app_id" ] || fail "$what: Icon=$icon, but the icons are installed as $app_id"
    # X11 window managers match the window by its class, the program's name.
    grep -qx "StartupWMClass=$exec" "$desktop" ||
        fail "$what: ${desktop##*/} lacks StartupWMClass=$exec"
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

doc=$scratch/root/usr/share/doc/plumbright
[ -f "$doc/copyright" ] || fail "${deb##*/} has no usr/share/doc/plumbright/copyright"
[[ $(file -b "$doc/changelog.Debian.gz") == "gzip compressed data, max compression"* ]] ||
    fail "${deb##*/}: changelog.Debian.gz is not gzip at its highest level: $(file -b "$doc/changelog.Debian.gz")"
section=$(dpkg-deb -f "$deb" Section)
[ "$section" = utils ] || fail "${deb##*/} is in section '$section', not utils"
# The package and the source tree give one licence.
grep -qx 'MIT License' "$source/LICENSE" || fail "LICENSE is not the MIT licence"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file does not give the MIT (Expat) licence"
diff <(sed -n '/^Permission/,$p' "$source/LICENSE") \
    <(sed -n '/^ Permission/,$p' "$doc/copyright" | sed 's/^ //; s/^\.$//') >/dev/null ||
    fail "the copyright file's licence text differs from LICENSE"

echo "== lintian"
# Every error and warning fails; an override in the package must say why.
lintian --fail-on error,warning --no-tag-display-limit "$deb" 2>"$scratch/lintian.err" ||
    { cat "$scratch/lintian.err" >&2; fail "lintian on ${deb##*/}"; }

depends=$(dpkg-deb -f "$deb" Depends)
[[ " $depends" =~ [\ ,]libqt6widgets6([\ ,]|$) ]] ||
    fail "${deb##*/} does not depend on libqt6widgets6; Depends: ${depends:-<none>}"

# A version bump that forgets the release notes shows up here.
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
    "$scratch/root/usr/share/metainfo/$app_id.metainfo.xml" | head -n 1)
[ "$newest" = "$version" ] ||
    fail "the package is version $version, but the newest release in the metainfo is '$newest'"
man_title=$(zcat "$scratch/root/usr/share/man/man1/plumbright.1.gz" | sed -n 's/^\.TH [^"]*"[^"]*" "\([^"]*\)".*/\1/p')
[ "$man_title" = "Plumbright $version" ] ||
    fail "the package is version $version, but its manual page says '$man_title'"

echo "check-install: passed (${deb##*/}, Depends: $depends)"
