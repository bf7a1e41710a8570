#!/usr/bin/env python3
"""The Ogg encoder's pre-echo before a kick drum, judged by the benchmark's
ear model (bench/nmr --frames) on the kicks of tools/pre_echo_fixtures: at
quality 6, every frame centred in the 20 ms before an onset has its worst
band under the mask. A kick coded in a long block, or a short block given
the long blocks' floor, spreads its noise over the silence before it.

usage: ogg_pre_echo_test.py OGG_ENCODE PRE_ECHO_FIXTURES NMR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import wave

OGG_ENCODE, FIXTURES, NMR = (os.path.abspath(a) for a in sys.argv[1:4])
QUALITY = 6
BEFORE_FRAMES = 882  # 20 ms at 44100 Hz
NMR_HALF_FRAME = 1024  # the measure's frames are 2048 samples, START their first


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr.decode(errors="replace")))
    return r.stdout.decode()


def main():
    if shutil.which("oggdec") is None:
        print("oggdec (vorbis-tools) is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="bgmrip-pre-echo-")
    run([FIXTURES, work], work)
    with wave.open(os.path.join(work, "kicks.wav")) as w:
        raw = w.readframes(w.getnframes())
    with open(os.path.join(work, "kicks.raw"), "wb") as f:
        f.write(raw)
    with open(os.path.join(work, "kicks.onsets")) as f:
        onsets = [int(line) for line in f.read().split()]
    run([OGG_ENCODE, "-q", str(QUALITY), "kicks.raw", "kicks.ogg"], work)
    run(["oggdec", "-Q", "-o", "decoded.wav", "kicks.ogg"], work)
    frames = {}
    for line in run([NMR, "--frames", "kicks.wav", "decoded.wav"], work).splitlines():
        words = line.split()
        if words[0] == "frame":
            frames[int(words[1])] = float(words[2])
    failures = []
    for onset in onsets:
        before = {s: db for s, db in frames.items() if onset - BEFORE_FRAMES <= s + NMR_HALF_FRAME < onset}
        if not before:
            failures.append("no frame of the measure is centred in the 20 ms before the onset at %d" % onset)
        for start, db in sorted(before.items()):
            if db >= 0:
                failures.append("the frame from %d, before the onset at %d: worst band %.1f dB over the mask"
                                % (start, onset, db))
    for f in failures:
        print("FAIL:", f)
    if not failures:
        shutil.rmtree(work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
