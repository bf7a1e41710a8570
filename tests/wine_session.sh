#!/bin/sh
# One Wine session for the Windows build's tests (WINEPREFIX set by the caller):
#   wine_session.sh start WINE PROGRAM   sets the prefix up, keeps one server
#                                        running, and starts Wine's services
#   wine_session.sh stop WINE            ends the server and the services
# Two suites of one build may run at once and share the prefix. Killing its
# server kills every program of the other suite that is running (exit status
# 1 with "wine client error", or 0 with its output cut short), so each suite
# registers as a user of the server under the number of its ctest (the
# caller), and only the first starts the server and only the last ends it.
set -eu
wine=$2
server_dir=$(dirname "$wine")
# Wine's preloader reserves Windows' address ranges before anything else is
# mapped. Without it (Debian's wine64 alone) the kernel puts the loader's
# heap anywhere in the gibibyte above the loader, and where the heap covers
# the page Wine maps at 0x7ffe0000 for the shared user data, Wine ends the
# start with exit status 1 before the program runs, without a word: about
# one start in 5,000 (tools/wine_start_stress.py), a failed test in most
# runs of the suite. Refused here, every time, instead.
loader=$(readlink -f "$wine")
if [ "$1" = start ] && [ ! -e "${loader%/*}/wine64-preloader" ] && [ ! -e "${loader%/*}/wine-preloader" ]; then
    echo "wine_session.sh: no preloader beside $loader (Debian: apt-get install wine64-preloader);" \
         "without it Wine fails about one start in 5,000 at random, before the program runs" >&2
    exit 1
fi
users="$WINEPREFIX.users"
mkdir -p "$users"
# Registrations and the server's start and end, one suite at a time.
exec 9>"$WINEPREFIX.lock"
flock 9
# A suite that was killed never unregistered.
for user in "$users"/*; do
    [ -e "$user" ] || continue
    kill -0 "${user##*/}" 2>/dev/null || rm -f "$user"
done
case $1 in
start)
    if [ -z "$(ls -A "$users")" ]; then
        # A server a killed run left behind would never let -w below return.
        "$server_dir/wineserver" -k 2>/dev/null 9>&- || true
        mkdir -p "$WINEPREFIX"
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            "$wine" wineboot -i >/dev/null 2>&1 9>&-
        fi
        # The prefix's first server must be gone before a lasting one starts.
        "$server_dir/wineserver" -w 9>&-
        # Its streams too: ctest waits for the end of what a test writes.
        "$server_dir/wineserver64" -p </dev/null >/dev/null 2>&1 9>&-
        # Wine's background services keep the streams of the program that
        # starts them; give them none that a test waits to see closed.
        "$wine" "$3" --version </dev/null >/dev/null 2>&1 9>&-
    fi
    : >"$users/$PPID"
    ;;
stop)
    rm -f "$users/$PPID"
    if [ -z "$(ls -A "$users")" ]; then
        "$server_dir/wineserver" -k 9>&- || true
    fi
    ;;
esac
