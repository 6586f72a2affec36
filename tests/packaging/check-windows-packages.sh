#!/usr/bin/env bash
# Checks the Windows packages of a cross-built tree under Wine, each in a new,
# empty Wine prefix on its own X display.
#   zip:        unpacked anywhere, the exe carries its resources and its
#               manifest, the licences are beside it, the program starts, its window shows, and Qt warns
#               of nothing that is ours.
#   installer:  it shows the licence first; a silent install gives the
#               program and the licences, the Start-menu entry, the uninstall
#               entry, the .rcd type as Windows 8 and later want it, and the
#               folder on the user's Path (a console elsewhere finds
#               "plumbright"); the association's command opens a track; no install over
#               the running program; a second install changes nothing; a game
#               that owns .rcd keeps it; each uninstall leaves the registry
#               and the files as they were.
# Usage: check-windows-packages.sh zip|installer BUILD_DIR
# Environment: VERSION (the program's), CPACK and WINDRES (the tools to use).
set -euo pipefail
# shellcheck source=tests/check-helpers.sh
. "$(dirname "$0")/../check-helpers.sh"
# shellcheck source=tests/packaging/licences.sh
. "$(dirname "$0")/licences.sh"

kind=$1
build=$(cd "$2" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
cpack=${CPACK:-cpack}
: "${VERSION:?VERSION must name the program version}"

work=$(mktemp -d "$build/package-check.XXXXXX")
clean_wine_machine "$work/prefix" "$work/xdg"

xvfb_pid=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# One Wine server for the prefix while the check runs. Debian's wineserver
# quits the moment no Wine program runs (-p0): each of the check's short Wine
# commands would then start a server while the last one is still shutting
# down, and under load one is turned away, so that its query comes back empty.
server_up() {
    wineserver -w # one that a command just left may still be ending
    wineserver -p
}
server_down() {
    wineserver -k 2>/dev/null || true
    wineserver -w
}

start_display() {
    # Wine's desktop process keeps the display it started with: let any
    # started without one end first.
    server_down
    start_xvfb "$work/display" || fail "Xvfb did not start"
    server_up
}

new_prefix() {
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    "$source/cmake/wine-windows-fonts"
    server_up
}

# The id of the visible top-level window whose title is exactly $1.
wait_for_window() {
    local title=$1 id
    for _ in $(seq 120); do
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.5
    done
    echo "Windows shown:" >&2
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  $(xdotool getwindowname "$id")" >&2
    done
    return 1
}

# A shown window is the program's: its width (with no window manager, Wine's
# X window is the client area and the menu bar), and a picture of it that is
# more than a blank rectangle.
check_window() {
    local id=$1 shot=$2
    eval "$(xdotool getwindowgeometry --shell "$id")"
    echo "window $id: ${WIDTH}x${HEIGHT}"
    if [ "$WIDTH" -ne 275 ] || [ "$HEIGHT" -le 197 ]; then
        fail "window is ${WIDTH}x${HEIGHT}"
    fi
    import -window "$id" "$shot"
    local colours
    colours=$(identify -format '%k' "$shot")
    echo "window picture: $colours colours"
    [ "$colours" -ge 8 ] || fail "the window shows almost nothing ($colours colours)"
}

make_package() {
    "$cpack" --config "$build/CPackConfig.cmake" -G "$1" -B "$work/out" >"$work/cpack.log" 2>&1 \
        || { cat "$work/cpack.log" >&2; fail "cpack -G $1"; }
    find "$work/out" -maxdepth 1 -name "$2" | head -n1
}

# A track file: random bytes and a colour block of nine float32 values.
make_track() {
    perl -e 'print map { chr int rand 256 } 1 .. 300;
             print pack "f<9", 0.5, 0.25, 1, 0, 0.75, 0.125, 1, 1, 0' >"$1"
}

# The console twin beside the program: "plumbright" typed in a console is
# plumbright.com (PATHEXT), which shows and recolours the tracks that a
# wildcard names and prints what it did; a bad colour is a usage error.
check_console() {  # the installed folder, as Windows names it
    local folder=$1 tracks=$work/console-tracks out status
    mkdir -p "$tracks"
    make_track "$tracks/Hill.rcd"
    make_track "$tracks/Loop.rcd"
    console() {
        # Found through PATH as a console finds it; Wine puts WINEPATH first.
        (cd "$tracks" && WINEPATH=$folder wine cmd /c plumbright "$@" 2>>"$work/console.log" || true) \
            | tr -d '\r'
    }
    out=$(console --show '*.rcd')
    [ "$out" = $'Hill.rcd: rail #8040FF, spine #00BF20, support #FFFF00\nLoop.rcd: rail #8040FF, spine #00BF20, support #FFFF00' ] \
        || { cat "$work/console.log" >&2; fail "the console twin showed '$out'"; }
    out=$(console --rail=#1F8A3C 'H*.rcd')
    [ "$out" = 'Hill.rcd: rail #1F8A3C' ] || fail "the console twin recoloured with '$out'"
    out=$(console --show Hill.rcd Loop.rcd)
    [ "$out" = $'Hill.rcd: rail #1F8A3C, spine #00BF20, support #FFFF00\nLoop.rcd: rail #8040FF, spine #00BF20, support #FFFF00' ] \
        || fail "after recolouring, the console twin showed '$out'"
    status=0
    (cd "$tracks" && WINEPATH=$folder wine cmd /c plumbright --rail=#00zz00 Hill.rcd >/dev/null 2>&1) || status=$?
    [ "$status" -eq 2 ] || fail "a bad colour ended the console twin with $status, not 2"
    rm -rf "$tracks"
    echo "console twin: shows, recolours through a wildcard, and a bad colour is a usage error"
}

files_of() {  # what the prefix holds outside Wine's own folders and temp files
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune \
        -o -print | LC_ALL=C sort)
}

case "$kind" in
zip)
    zip=$(make_package ZIP 'plumbright-*-win64.zip')
    [ -n "$zip" ] || fail "no ZIP made"
    echo "ZIP: $(basename "$zip"), $(stat -c %s "$zip") bytes"
    new_prefix
    dest="$WINEPREFIX/drive_c/Some Folder"
    mkdir -p "$dest"
    unzip -q "$zip" -d "$dest"
    exe=$(find "$dest" -name plumbright.exe)
    [ -n "$exe" ] || fail "no plumbright.exe in the ZIP"
    # What Explorer's properties and icons show: the version resource and the icon.
    resources=$("${WINDRES:-x86_64-w64-mingw32-windres}" -i "$exe" -J coff -O rc)
    for value in '"ProductName", "Plumbright"' "\"ProductVersion\", \"$VERSION\"" \
                 "\"FileVersion\", \"$VERSION\"" \
                 '"FileDescription", "Kelmora"' '"Comments", "Recolour'; do
        grep -qF "VALUE $value" <<<"$resources" || fail "the version resource lacks $value"
    done
    grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "the exe has no icon"
    # The application manifest, as the loader reads it from the exe.
    manifest=$work/plumbright.exe.manifest
    perl -ne '$in = 1, next if m{^1 24 /\* RT_MANIFEST \*/};
              next unless $in; last if /^END/;
              next unless /^\s*"(.*)"\s*,?\s*$/;
              ($s = $1) =~ s/""/"/g;
              $s =~ s/\\([ntr\\])/{n => "\n", t => "\t", r => "\r", "\\" => "\\"}->{$1}/ge;
              print $s' <<<"$resources" >"$manifest"
    [ -s "$manifest" ] || fail "the exe has no manifest"
    xmllint --noout "$manifest" || fail "the manifest is not well-formed XML"
    manifest_says() {  # XPATH EXPECTED
        local got
        got=$(xmllint --xpath "$1" "$manifest" 2>/dev/null || true)
        [ "$got" = "$2" ] || fail "manifest: $1 is '$got', not '$2'"
    }
    element() { echo "//*[local-name()=\"$1\"]"; }
    manifest_says "string($(element requestedExecutionLevel)/@level)" asInvoker
    manifest_says "string($(element requestedExecutionLevel)/@uiAccess)" false
    manifest_says "string($(element windowsSettings)/$(element longPathAware | cut -c3-))" true
    manifest_says "string($(element windowsSettings)/$(element dpiAwareness | cut -c3-))" \
        "PerMonitorV2, PerMonitor"
    manifest_says "string($(element windowsSettings)/$(element dpiAware | cut -c3-))" true/pm
    manifest_says "count($(element dependentAssembly)/$(element assemblyIdentity | cut -c3-)[@name=\"Microsoft.Windows.Common-Controls\" and @version=\"6.0.0.0\" and @publicKeyToken=\"6595b64144ccf1df\"])" 1
    # Windows 10 and 11, 8.1, 8 and 7.
    for os in 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
              4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 35138b9a-5d96-4fbd-8e2d-a2440225f93a; do
        manifest_says "count($(element compatibility)//$(element supportedOS | cut -c3-)[@Id=\"{$os}\"])" 1
    done
    echo "manifest: asInvoker, supportedOS 10/11 to 7, longPathAware, per-monitor v2 DPI, Common Controls 6"
    [ -f "$(dirname "$exe")/plumbright.com" ] || fail "no plumbright.com beside plumbright.exe in the ZIP"
    check_windows_licences "$(dirname "$exe")" "the ZIP"
    echo "licences: Plumbright's, Qt's with its source and build, the compiler runtime's, winpthreads'"
    check_console "$(winepath -w "$(dirname "$exe")" | tr -d '\r')"
    start_display
    # Qt's own warnings on the program's error output, as on a console.
    (cd "$(dirname "$exe")" && WINEQT_FORCE_STDERR_LOGGING=1 exec wine plumbright.exe) >"$work/program.log" 2>&1 &
    program=$!
    id=$(wait_for_window Plumbright) || { cat "$work/program.log" >&2; fail "no Plumbright window"; }
    check_window "$id" "$build/windows-zip-window.png"
    server_down
    wait "$program" || true
    # Qt asks for the DPI awareness the manifest gives; were the two to differ,
    # Qt would say so here. Wine 8 has no per-monitor v2 at all and rejects the
    # request itself as an invalid parameter, with or without a manifest, and
    # lacks EnableNonClientDpiScaling: those two lines are Wine's, not ours.
    warnings=$(tr -d '\r' <"$work/program.log" \
        | grep -v -e '^qt.qpa.windows: SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) failed: COM error 0x57 ' \
                  -e '^EnableNonClientDpiScaling() failed for HWND 0x[0-9a-f]* ([0-9]*) (Call not implemented.)$' || true)
    [ -z "$warnings" ] || { echo "$warnings" >&2; fail "Qt warned at start-up"; }
    ;;
installer)
    installer=$(make_package NSIS 'plumbright-*-win64.exe')
    [ -n "$installer" ] || fail "no installer made"
    # The licence page, first, with Plumbright's licence.
    script=$work/out/_CPack_Packages/win64/NSIS/project.nsi
    page=$(sed -n 's/^!insertmacro MUI_PAGE_LICENSE "\(.*\)"$/\1/p' "$script")
    [ -n "$page" ] || fail "the installer has no licence page"
    cmp -s "$page" "$source/LICENSE" || fail "the installer's licence page shows $page, not LICENSE"
    [ "$(grep -m1 '^!insertmacro MUI_PAGE_' "$script")" = "!insertmacro MUI_PAGE_LICENSE \"$page\"" ] ||
        fail "the licence is not the installer's first page"
    echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"
    # Explorer's numeric version of the installer: the packed version in four
    # numbers, the third too, which 1.0 alone would not show.
    numbers() { local IFS=.; set -- $1 0 0 0; echo "$1,$2,$3,$4"; }
    numeric_version() {
        "${WINDRES:-x86_64-w64-mingw32-windres}" -i "$1" -J coff -O rc | sed -n 's/^ *FILEVERSION *//p' | tr -d ' \r'
    }
    [ "$(numeric_version "$installer")" = "$(numbers "$VERSION")" ] ||
        fail "the installer's numeric version is $(numeric_version "$installer"), not $(numbers "$VERSION")"
    "$cpack" --config "$build/CPackConfig.cmake" -G NSIS -B "$work/versioned" -D CPACK_PACKAGE_VERSION=1.2.3 \
        >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G NSIS at 1.2.3"; }
    versioned=$(find "$work/versioned" -maxdepth 1 -name 'plumbright-*-win64.exe')
    [ "$(numeric_version "$versioned")" = 1,2,3,0 ] ||
        fail "an installer of 1.2.3 has the numeric version $(numeric_version "$versioned")"
    new_prefix
    mkdir -p "$WINEPREFIX/drive_c/Tracks"
    make_track "$WINEPREFIX/drive_c/Tracks/Big Dipper.rcd"

    windows_name() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
    # reg.exe's answer without carriage returns. A key or value that is not
    # there gives status 1 and nothing; any other failure fails the check,
    # with Wine's own errors, rather than pass for an absence.
    reg_query() {
        local out status=0
        out=$(WINEDEBUG=err+all wine reg query "$@" 2>"$work/reg.err") || status=$?
        if [ "$status" -ne 0 ]; then
            grep -q 'Unable to find the specified registry' <<<"$out" && return 1
            fail "wine reg query $* ended with $status: $(tr -d '\r' <"$work/reg.err") $out"
        fi
        tr -d '\r' <<<"$out"
    }
    query() {  # KEY: its default value, empty where it has none
        { reg_query "$1" /ve || true; } | sed -n 's/^ *(Default) *REG_[A-Z]* *//p' \
            | grep -vxF '(value not set)' || true
    }
    value() {  # KEY NAME: the value's data
        { reg_query "$1" /v "$2" || true; } \
            | awk -v name="$2" '{ line = $0; sub(/^ +/, "", line) }
                  index(line, name " ") == 1 { sub(/^[^ ]+ +REG_[A-Z_]+ */, "", line); print line }'
    }
    has_value() { reg_query "$1" /v "$2" >/dev/null; }
    reg_import() {  # registry lines on standard input, as regedit reads them
        local reg=$work/import.reg
        { printf 'Windows Registry Editor Version 5.00\r\n\r\n'; sed 's/$/\r/'; } >"$reg"
        wine regedit /S "$(windows_name "$reg")" >/dev/null 2>&1
    }
    # The user's software keys and the machine's classes, as text, less Wine's
    # own keys: all that a per-user installer can touch, and where a game
    # installed for the machine keeps its association.
    registry() {
        local key file=$work/export.reg
        for key in 'HKCU\Software' 'HKCU\Environment' 'HKLM\Software\Classes' 'HKLM\Software\RegisteredApplications'; do
            rm -f "$file"
            if ! wine reg export "$key" "$(windows_name "$file")" /y >/dev/null 2>&1; then
                echo "[$key] absent"
                continue
            fi
            iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' \
                | awk '/^\[/ { wine = /^\[HKEY_[A-Z_]+\\Software\\Wine[\\\]]/ } !wine && NF'
        done
    }
    install() { wine "$installer" /S; }
    # The uninstaller runs a copy of itself from the temporary folder and
    # returns at once; the copy, ~nsu*.tmp\Un.exe, is what removes everything.
    uninstaller_runs() {
        local pid
        for pid in $(pgrep -f '~nsu[^ ]*\.tmp\\Un\.exe'); do
            grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && return 0
        done
        return 1
    }
    uninstall() {
        wine "$install_dir/Uninstall.exe" /S
        local _
        for _ in $(seq 600); do
            uninstaller_runs || return 0
            sleep 0.1
        done
        fail "the uninstaller did not finish"
    }
    classes='HKCU\Software\Classes'
    uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumbright'
    metainfo_url() { sed -n "s|.*<url type=\"$1\">\(.*\)</url>.*|\1|p" "$source"/packaging/*.metainfo.xml.in; }

    # The keys every Windows has before any program adds to them.
    reg_import <<'EOF'
[HKEY_CURRENT_USER\Software\Classes\Applications]
[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall]
[HKEY_CURRENT_USER\Software\RegisteredApplications]
EOF
    # A user's own Path, with a variable in it that must stay unexpanded.
    user_path='C:\Tools;%USERPROFILE%\bin'
    wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null 2>&1 ||
        fail "could not set the user's Path"
    # "plumbright --help" in a console started in a folder of its own, with
    # only the Path Windows gives it: "found" when it runs, else "missing".
    path_on_console() {
        local elsewhere=$WINEPREFIX/drive_c/Elsewhere out status=0
        mkdir -p "$elsewhere"
        out=$(cd "$elsewhere" && env -u WINEPATH wine cmd /c plumbright --help 2>/dev/null) || status=$?
        if [ "$status" -eq 0 ] && grep -q 'plumbright' <<<"$out"; then echo found; else echo missing; fi
        rmdir "$elsewhere"
    }
    [ "$(path_on_console)" = missing ] || fail "plumbright is found on the Path before it is installed"
    files_before=$(files_of)
    registry_before=$(registry)

    # No program has .rcd yet: Plumbright becomes its default.
    install || fail "the installer failed"
    prog_id=$(query "$classes\\.rcd")
    [ "$prog_id" = Plumbright.Track ] || fail ".rcd is associated with '$prog_id'"
    command=$(query "$classes\\$prog_id\\shell\\open\\command")
    echo "open command: $command"
    [[ $command =~ ^\"([A-Z]:\\[^\"]*\\plumbright\.exe)\"\ \"%1\"$ ]] || fail "unexpected open command"
    exe_windows=${BASH_REMATCH[1]}
    exe=$(winepath -u "$exe_windows" | tr -d '\r')
    [ -f "$exe" ] || fail "$exe_windows is not installed"
    install_dir=$(dirname "$exe")
    [ -f "$install_dir/Uninstall.exe" ] || fail "no uninstaller"
    # Offered under Open with and listed under Default apps, by the rules of Windows 8 and later.
    has_value "$classes\\.rcd\\OpenWithProgids" Plumbright.Track || fail "not under .rcd's OpenWithProgids"
    application="$classes\\Applications\\plumbright.exe"
    [ "$(value "$application" FriendlyAppName)" = Plumbright ] || fail "no FriendlyAppName"
    has_value "$application\\SupportedTypes" .rcd || fail "SupportedTypes lacks .rcd"
    [ "$(query "$application\\shell\\open\\command")" = "$command" ] || fail "Applications' open command differs"
    capabilities=$(value 'HKCU\Software\RegisteredApplications' Plumbright)
    [ "$capabilities" = 'Software\Plumbright\Capabilities' ] || fail "RegisteredApplications names '$capabilities'"
    [ "$(value "HKCU\\$capabilities\\FileAssociations" .rcd)" = Plumbright.Track ] \
        || fail "the capabilities do not name the file type"
    [ -n "$(value "HKCU\\$capabilities" ApplicationName)" ] || fail "the capabilities have no name"
    # The uninstall entry as Settings > Apps shows it.
    size=$(value "$uninstall_key" EstimatedSize)
    size_kib=$((size))
    installed_kib=$(du -sk --apparent-size "$install_dir" | cut -f1)
    echo "EstimatedSize: $size_kib KiB, installed: $installed_kib KiB"
    if [ "$size_kib" -le $((installed_kib * 9 / 10)) ] || [ "$size_kib" -gt $((installed_kib + 64)) ]; then
        fail "EstimatedSize $size_kib KiB for $installed_kib KiB installed"
    fi
    [ "$(value "$uninstall_key" URLInfoAbout)" = "$(metainfo_url homepage)" ] || fail "URLInfoAbout"
    [ "$(value "$uninstall_key" HelpLink)" = "$(metainfo_url bugtracker)" ] || fail "HelpLink"
    [ -f "$install_dir/plumbright.com" ] || fail "no plumbright.com beside plumbright.exe"
    check_windows_licences "$install_dir" "the installed folder"
    check_console "$(windows_name "$install_dir")"
    # The installed folder at the end of the user's Path, the rest of it as
    # it was; a console in another folder finds the program.
    path=$(value 'HKCU\Environment' Path)
    [ "$path" = "$user_path;$(windows_name "$install_dir")" ] ||
        fail "the user's Path is '$path', not '$user_path;$(windows_name "$install_dir")'"
    [ "$(path_on_console)" = found ] || fail "a console in another folder does not find plumbright"
    echo "user's Path: the installed folder added at its end; a console elsewhere runs plumbright --help"
    lnk=$(find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/Programs/Plumbright.lnk')
    [ -n "$lnk" ] || fail "no Start-menu entry"
    echo "Start-menu entry: ${lnk#"$WINEPREFIX/"}"

    # What Explorer does for a double click: the command with %1 replaced.
    start_display
    wine "$exe_windows" 'C:\Tracks\Big Dipper.rcd' >"$work/program.log" 2>&1 &
    program=$!
    id=$(wait_for_window 'Plumbright - Big Dipper.rcd') \
        || { cat "$work/program.log" >&2; fail "the track did not open through the association"; }
    check_window "$id" "$build/windows-installed-window.png"

    # Installing while it runs changes nothing: silently it stops at once,
    # otherwise it asks for the program to be closed first.
    installed_state() { (cd "$install_dir" && find . -type f -printf '%p %s %T@\n' | LC_ALL=C sort); }
    state_before=$(installed_state)
    status=0
    install || status=$?
    [ "$status" -eq 2 ] || fail "installing over the running program ended with $status, not 2"
    wine "$installer" >/dev/null 2>&1 &
    setup=$!
    box=$(wait_for_window 'Plumbright Setup') || fail "no question while the program runs"
    xdotool windowactivate --sync "$box" key --clearmodifiers Escape 2>/dev/null \
        || xdotool key --window "$box" Escape
    status=0
    wait "$setup" || status=$?
    [ "$status" -eq 2 ] || fail "cancelling the question ended with $status, not 2"
    [ "$(installed_state)" = "$state_before" ] || fail "the installer changed the folder of the running program"
    echo "while the program runs: the installer asks, and stops with nothing changed"
    server_down
    wait "$program" || true
    server_up

    # Installed again over itself, then into another folder: each time one
    # copy, one uninstall entry, one shortcut and the association to that copy.
    one_of_each() {
        local entries shortcuts
        entries=$({ reg_query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s || true; } \
            | grep -c 'DisplayName *REG_SZ *Plumbright$' || true)
        [ "$entries" -eq 1 ] || fail "$entries uninstall entries after installing $1"
        has_value "$uninstall_key" EstimatedSize || fail "no EstimatedSize after installing $1"
        shortcuts=$(find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/*' -iname '*plumbright*' | wc -l)
        [ "$shortcuts" -eq 1 ] || fail "$shortcuts Start-menu entries after installing $1"
        [ "$(query "$classes\\.rcd")" = Plumbright.Track ] || fail "installing $1 lost the association"
        [ "$(query "$classes\\Plumbright.Track\\shell\\open\\command")" = "\"$(windows_name "$install_dir")\\plumbright.exe\" \"%1\"" ] \
            || fail "after installing $1 the association does not open the installed copy"
    }
    default_dir=$install_dir
    install || fail "installing over the installed copy failed"
    one_of_each "over the installed copy"
    wine "$installer" /S '/D=C:\Other\Plumbright' || fail "installing into another folder failed"
    [ ! -e "$install_dir" ] || { find "$install_dir" >&2; fail "the copy in the first folder stayed"; }
    install_dir=$WINEPREFIX/drive_c/Other/Plumbright
    [ -f "$install_dir/plumbright.exe" ] || fail "nothing installed into the other folder"
    [ "$(value "$uninstall_key" InstallLocation)" = 'C:\Other\Plumbright' ] \
        || fail "the uninstall entry does not name the other folder"
    one_of_each "into another folder"
    echo "installed again, and into another folder: one copy, one entry, one shortcut, the association"

    uninstall
    [ ! -e "$install_dir" ] || { find "$install_dir" >&2; fail "the uninstaller left files"; }
    # The folder the user chose to install into is theirs.
    rmdir "$WINEPREFIX/drive_c/Other" || fail "the uninstaller left files in C:\Other"
    install_dir=$default_dir
    diff <(echo "$registry_before") <(registry) || fail "the registry differs from before the install"
    [ "$(value 'HKCU\Environment' Path)" = "$user_path" ] || fail "the uninstall left the user's Path otherwise"
    [ "$(path_on_console)" = missing ] || fail "plumbright is still found on the Path after the uninstall"
    [ "$(files_of)" = "$files_before" ] || fail "the prefix's files differ from before the install"
    echo "no owner: Plumbright was the default, and the uninstall left the registry as it was"

    # A program that owns .rcd keeps it, and its keys stay as they are, for
    # the machine as for the user.
    game_type='@="Ultra Coaster 3D track"
[HKEY_CLASSES\UC3D.Track\shell\open\command]
@="\"C:\\Games\\UC3D\\uc3d.exe\" \"%1\""'
    for owner in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
        sed "s/HKEY_CLASSES/$owner\\\\Software\\\\Classes/" <<EOF | reg_import
[HKEY_CLASSES\.rcd]
@="UC3D.Track"
"Content Type"="application/x-uc3d-track"
[HKEY_CLASSES\.rcd\OpenWithProgids]
"UC3D.Track"=hex(0):
[HKEY_CLASSES\UC3D.Track]
$game_type
[HKEY_CURRENT_USER\Software\RegisteredApplications]
"UC3D"="Software\\\\UC3D\\\\Capabilities"
EOF
        registry_before=$(registry)
        install || fail "the installer failed beside the game's association"
        user_default=$(query "$classes\\.rcd")
        if [ "$owner" = HKEY_CURRENT_USER ]; then
            [ "$user_default" = UC3D.Track ] || fail "the user's .rcd now opens with '$user_default'"
        else
            [ -z "$user_default" ] || fail "a user default '$user_default' now hides the machine's .rcd"
        fi
        has_value "$classes\\.rcd\\OpenWithProgids" Plumbright.Track \
            || fail "Plumbright is not offered under Open with beside the game"
        uninstall
        diff <(echo "$registry_before") <(registry) \
            || fail "the uninstall changed the registry beside the game's $owner association"
        echo "owned by the game in $owner: still its default, Plumbright offered, the uninstall left it as it was"
    done

    # The registry files are written as the server ends.
    server_down
    # Wine's own record of the menu entries it mirrored is not the installer's.
    left=$(awk '/^\[/ { wine_menus = /^\[Software\\\\Wine\\\\MenuFiles\]/ }
                !wine_menus && tolower($0) ~ /plumbright/' "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg")
    [ -z "$left" ] || { echo "$left" >&2; fail "the uninstaller left registry entries"; }
    ;;
*)
    fail "unknown package kind $kind"
    ;;
esac
echo "ok: $kind"
