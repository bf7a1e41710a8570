#!/usr/bin/env python3
"""Writes audio/ogg/psy_offsets.h, the floor's offset at each quality, matched
so that the encoder's files at quality Q come out, in total over the music
given, as large as oggenc -q Q's: for each quality it tries offsets with
ogg_encode -o until the total is within 0.3 % (secants on the logarithm of
the size, which is nearly straight in the offset).

usage: tools/match_offsets.py OGG_ENCODE OUT.h RAW...
(RAW: 16-bit little-endian stereo at 44100 Hz, as oggenc -r reads it;
-j N: that many encoders at once, 8 unless given)
"""
import concurrent.futures
import math
import os
import subprocess
import sys
import tempfile

TOLERANCE = 0.003
QUALITIES = range(11)


def main():
    args = sys.argv[1:]
    jobs = 8
    if args[:1] == ["-j"]:
        jobs, args = int(args[1]), args[2:]
    encoder, out, raws = os.path.abspath(args[0]), args[1], [os.path.abspath(a) for a in args[2:]]
    work = tempfile.mkdtemp(prefix="match-offsets-")
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)

    def size_of(cmd, path):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        size = os.path.getsize(path)
        os.unlink(path)
        return size

    def oggenc_total(q):
        def one(i):
            path = os.path.join(work, "oggenc-%d-%d.ogg" % (q, i))
            return size_of(["oggenc", "-Q", "-r", "-q", str(q), "-o", path, raws[i]], path)
        return sum(pool.map(one, range(len(raws))))

    def ours_total(q, offset):
        def one(i):
            path = os.path.join(work, "ours-%d-%d.ogg" % (q, i))
            return size_of([encoder, "-q", str(q), "-o", "%.3f" % offset, raws[i], path], path)
        return sum(pool.map(one, range(len(raws))))

    offsets = []
    lines = []
    for q in QUALITIES:
        want = oggenc_total(q)
        tried = []
        a = 0.0 if not offsets else offsets[-1]
        tried.append((a, ours_total(q, a)))
        b = a + (4.0 if tried[0][1] > want else -4.0)
        tried.append((b, ours_total(q, b)))
        for _ in range(12):
            (a, sa), (b, sb) = tried[-2], tried[-1]
            if abs(sb / want - 1) <= TOLERANCE or sa == sb:
                break
            c = b + (math.log(want) - math.log(sb)) * (b - a) / (math.log(sb) - math.log(sa))
            c = max(b - 12.0, min(b + 12.0, c))
            tried.append((c, ours_total(q, c)))
        best = min(tried, key=lambda t: abs(t[1] / want - 1))
        offsets.append(round(best[0], 2))
        lines.append("// Q %2d: %d bytes against oggenc's %d (%.4f)" % (q, best[1], want, best[1] / want))
        print(lines[-1], "offset %.2f" % offsets[-1], flush=True)
    names = " ".join(os.path.basename(r) for r in raws)
    text = ["// The floor's offset over the masked level, in dB, at each quality 0 to",
            "// 10, matched so that the files come out as large in total as oggenc",
            "// -q Q's on the benchmark's music (%s)." % names,
            "// Written by tools/match_offsets.py; the totals it reached:"] + lines + [
            "#pragma once", "",
            "constexpr double psy_offsets_db[11] = {",
            "    " + ", ".join("%.2f" % o for o in offsets) + ",",
            "};", ""]
    with open(out, "w") as f:
        f.write("\n".join(text))
    os.rmdir(work)


if __name__ == "__main__":
    main()
