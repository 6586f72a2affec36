#!/usr/bin/env bash
# Checks that scripts/install-deps waits while another package manager holds
# apt's locks, says so, and runs apt only once they are free: a process here
# holds a lock the way apt and dpkg do (fcntl), and apt-get and dpkg-query are
# stand-ins that record what they are asked.
# Usage: check-install-deps.sh
set -euo pipefail

source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
holder=
cleanup() {
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/bin"
# Nothing is installed, and apt-get notes each call with its time.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "\$(date +%s.%N) \$*" >>"$work/apt-get.log"
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get"
touch "$work/lock-frontend" "$work/lists-lock"

# Holds the frontend lock until the file "release" appears.
perl -MFcntl -e '
    open(my $fh, ">>", $ARGV[0]) or die "$ARGV[0]: $!";
    fcntl($fh, F_SETLK, pack("s s x4 q q l x4", F_WRLCK, SEEK_SET, 0, 0, 0)) or die "lock: $!";
    open(my $ready, ">", $ARGV[1]) and close $ready;
    sleep 0.1 until -e $ARGV[2];
    # exiting releases the lock
' "$work/lock-frontend" "$work/held" "$work/release" &
holder=$!
for _ in $(seq 100); do [ -e "$work/held" ] && break; sleep 0.1; done
[ -e "$work/held" ] || fail "the lock was not taken"

PATH=$work/bin:$PATH PLUMBRIGHT_APT_LOCKS="$work/lists-lock $work/lock-frontend" \
    "$source/scripts/install-deps" run >"$work/out.log" 2>&1 &
deps=$!
for _ in $(seq 100); do grep -q '^Waiting' "$work/out.log" && break; sleep 0.1; done
grep -qx "Waiting for another package manager to finish: process $holder (perl) holds $work/lock-frontend." \
    "$work/out.log" || { cat "$work/out.log" >&2; fail "no message while the lock is held"; }
# It keeps waiting as long as the lock is held.
sleep 3
[ ! -e "$work/apt-get.log" ] || fail "apt-get ran while the lock was held: $(cat "$work/apt-get.log")"
released=$(date +%s.%N)
touch "$work/release"
wait "$holder"
holder=
wait "$deps" || { cat "$work/out.log" >&2; fail "install-deps failed once the lock was free"; }
grep -qx 'The package manager is free; going on.' "$work/out.log" || fail "no word that the wait is over"
[ "$(wc -l <"$work/apt-get.log")" -eq 2 ] || fail "apt-get was not run for update and install: $(cat "$work/apt-get.log")"
while read -r when args; do
    awk -v a="$when" -v b="$released" 'BEGIN { exit !(a > b) }' || fail "apt-get $args ran before the lock was free"
    [[ $args == "-o DPkg::Lock::Timeout=600 "* ]] || fail "apt-get $args would not wait for the lock itself"
done <"$work/apt-get.log"
echo "ok: install-deps waits for the package lock, says so, and goes on once it is free"
