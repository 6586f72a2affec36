# shellcheck shell=bash
# Sourced by the scripts that show a window: start_xvfb FILE starts an Xvfb
# on a display it picks itself (told through FILE), sets xvfb_pid and
# exports DISPLAY; it fails when the server does not come up.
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
