#!/bin/sh
# One Wine session for the Windows build's tests (WINEPREFIX set by the caller):
#   wine_session.sh start WINE PROGRAM   sets the prefix up, keeps one server
#                                        running, and starts Wine's services
#   wine_session.sh stop WINE            ends the server and the services
set -eu
wine=$2
server_dir=$(dirname "$wine")
case $1 in
start)
    # A server a killed run left behind would never let -w below return.
    "$server_dir/wineserver" -k 2>/dev/null || true
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$wine" wineboot -i >/dev/null 2>&1
    fi
    # The prefix's first server must be gone before a lasting one starts.
    "$server_dir/wineserver" -w
    # Its streams too: ctest waits for the end of what a test writes.
    "$server_dir/wineserver64" -p </dev/null >/dev/null 2>&1
    # Wine's background services keep the streams of the program that
    # starts them; give them none that a test waits to see closed.
    "$wine" "$3" --version </dev/null >/dev/null 2>&1
    ;;
stop)
    "$server_dir/wineserver" -k || true
    ;;
esac
