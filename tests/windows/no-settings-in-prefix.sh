#!/usr/bin/env bash
# A session that opens every dialog leaves nothing in the registry or under
# AppData: runs the settings probe in a fresh Wine prefix and compares the
# prefix's registry files and AppData folders before and after.
# Usage: no-settings-in-prefix.sh PREFIX RUNNER... gui_tests.exe
set -euo pipefail

prefix=$1
shift
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix PLUMBRIGHT_KEEP_WINEPREFIX=1

state() {
    wineserver -w
    local file
    for file in system.reg user.reg userdef.reg; do
        echo "== $file"
        # Wine stamps each key it touches with a time, and its display driver
        # records when each process started it; the keys and values count.
        sed -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^#time=/d' -e '/^"DriverDateData"=/d' \
            "$prefix/$file"
    done
    echo "== AppData"
    # Wine links a profile's Desktop, Documents and Templates to the Unix home;
    # find does not follow those links.
    (cd "$prefix/drive_c/users" && find . -path '*/AppData/*' ! -path '*/AppData/Local/Temp/*' | sort)
}

# The first runs make the prefix and let Wine settle what it records once.
"$@" --gtest_list_tests >/dev/null
"$@" --gtest_list_tests >/dev/null
before=$(state)
PLUMBRIGHT_SETTINGS_PROBE=1 "$@" --gtest_filter=SettingsProbe.UseEveryDialog
after=$(state)
if ! diff <(echo "$before") <(echo "$after"); then
    echo "The session left the changes above in the Wine prefix." >&2
    exit 1
fi
rm -rf "$prefix"
echo "Registry and AppData unchanged."
