# shellcheck shell=bash
# Sourced by the checks that run the packaged program under Wine.

# clean_wine_machine PREFIX XDG: Wine in a prefix of its own at PREFIX, as on
# a clean machine: no Qt and no compiler runtime on the path, and the
# Start-menu entries that Wine mirrors into the host's desktop menus kept
# under XDG instead of the real home.
clean_wine_machine() {
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
    export XDG_DATA_HOME=$2/data XDG_CONFIG_HOME=$2/config
    unset WINEPATH
    local name
    while IFS='=' read -r name _; do
        case "$name" in QT_*|WINEQT_*) unset "$name" ;; esac
    done < <(env)
}

# start_xvfb FILE starts an Xvfb on a display it picks itself (told through
# FILE), sets xvfb_pid and exports DISPLAY; it fails when the server does not
# come up.
start_xvfb() {
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$1" 2>/dev/null &
    # shellcheck disable=SC2034 # read by the caller's clean-up
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$1" ] && break
        sleep 0.1
    done
    [ -s "$1" ] || return 1
    DISPLAY=:$(cat "$1")
    export DISPLAY
}
