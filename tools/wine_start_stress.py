#!/usr/bin/env python3
"""Starts one Windows program under Wine many times, several at once, and
counts the starts that end without a word: no standard output at all, which
the program itself never does. Shows whether Wine can fail to start a
program, and how often.

usage: wine_start_stress.py WINE PROGRAM [--starts N] [--loops J] [--busy K]
                            [--heap-push MIB --heap-push-library LIB] [-- WORD...]

WINE is Wine's loader (/usr/lib/wine/wine64 on Debian), PROGRAM a Windows
program of this build (bgmrip-a.exe), and the words after -- what it is
given (by default --length=0:00 t1, a refusal that needs no archive). The
starts share one Wine server in a prefix of their own, as the test suite's
do; K busy loops load the machine meanwhile. --heap-push starts every loader
with its heap's top moved up by MIB mebibytes (LIB is the native build's
libheap_push.so): a heap that is that much larger meets what Wine maps at
fixed addresses that much more often, which turns a one-in-thousands failure
into one a few hundred starts show.

Debian's wine64 without its preloader (package wine64-preloader): the kernel
puts the loader's heap anywhere in the gibibyte above it, and where it covers
the page Wine then maps for the shared user data (0x7ffe0000) the start ends
with exit status 1 and nothing said (under WINEDEBUG=-all). With the
preloader, which reserves Windows' ranges before anything else is mapped,
no start fails.
"""

import argparse
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import threading


def busy():
    while True:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wine")
    parser.add_argument("program")
    parser.add_argument("--starts", type=int, default=2000)
    parser.add_argument("--loops", type=int, default=6)
    parser.add_argument("--busy", type=int, default=0)
    parser.add_argument("--heap-push", type=int, default=0, metavar="MIB")
    parser.add_argument("--heap-push-library", default="", metavar="LIB")
    parser.add_argument("words", nargs="*", default=["--length=0:00", "t1"])
    args = parser.parse_args()
    if args.heap_push and not os.path.exists(args.heap_push_library):
        parser.error("--heap-push needs --heap-push-library, the native build's libheap_push.so")
    wine = os.path.abspath(args.wine)
    program = os.path.abspath(args.program)
    server_dir = os.path.dirname(wine)
    home = tempfile.mkdtemp(prefix="wine-start-stress-")
    env = dict(os.environ, WINEPREFIX=os.path.join(home, "prefix"), WINEDEBUG="-all", LANG="C.UTF-8", DISPLAY="")
    work = os.path.join(home, "work")
    os.mkdir(work)
    # One server kept running, and Wine's services started with no stream
    # that a start below waits to see closed.
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    subprocess.run([wine, "wineboot", "-i"], check=True, **quiet)
    subprocess.run([os.path.join(server_dir, "wineserver"), "-w"], check=True, **quiet)
    subprocess.run([os.path.join(server_dir, "wineserver"), "-p"], check=True, **quiet)
    subprocess.run([wine, program, "--version"], **quiet)
    start_env = dict(env)
    if args.heap_push:
        start_env.update(LD_PRELOAD=os.path.abspath(args.heap_push_library), HEAP_PUSH_MIB=str(args.heap_push))
    loads = [multiprocessing.Process(target=busy, daemon=True) for _ in range(args.busy)]
    for p in loads:
        p.start()
    lock = threading.Lock()
    counts = {"started": 0, "silent": 0}
    statuses = {}
    first = []

    def loop():
        while True:
            with lock:
                if counts["started"] == args.starts:
                    return
                counts["started"] += 1
            r = subprocess.run([wine, program] + args.words, cwd=work, env=start_env, stdin=subprocess.DEVNULL,
                               capture_output=True)
            if not r.stdout:
                with lock:
                    counts["silent"] += 1
                    statuses[r.returncode] = statuses.get(r.returncode, 0) + 1
                    if not first:
                        first.append(r)

    threads = [threading.Thread(target=loop) for _ in range(args.loops)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for p in loads:
        p.kill()
    subprocess.run([os.path.join(server_dir, "wineserver"), "-k"], **quiet)
    shutil.rmtree(home, ignore_errors=True)
    pushed = f", heap pushed {args.heap_push} MiB" if args.heap_push else ""
    print(f"{args.starts} starts of {os.path.basename(program)} {' '.join(args.words)} by {wine}, "
          f"{args.loops} at once, {args.busy} busy loops{pushed}: {counts['silent']} said nothing"
          + "".join(f"; exit status {s}: {n}" for s, n in sorted(statuses.items())))
    if first:
        print(f"the first: exit status {first[0].returncode}, standard error {first[0].stderr!r}")
    return 1 if counts["silent"] else 0


if __name__ == "__main__":
    sys.exit(main())
