#!/usr/bin/env python3
"""Writes audio/ogg/book_weights.h, the weights the Ogg encoder's codeword
lengths are made from, from counts of each codebook entry on real music:
ogg_encode -c COUNTS files (a line per book), each named for the quality
it was made at, such as counts-q0-track1.txt. Each quality's counts are
scaled to weigh the same, per book, before they are added.

usage: tools/book_weights.py OUT.h COUNTS...
"""
import re
import sys
from collections import defaultdict

NAMES = ["floor_y", "class", "ones", "twos", "fours", "eights", "seventeens", "big"]


def main():
    out, files = sys.argv[1], sys.argv[2:]
    by_quality = defaultdict(lambda: [None] * len(NAMES))
    for path in files:
        quality = re.search(r"q(\d+)", path.split("/")[-1])
        if quality is None:
            sys.exit(f"{path}: no q<N> in the name")
        per = by_quality[int(quality.group(1))]
        with open(path) as f:
            for b, line in enumerate(f.read().strip().split("\n")):
                v = [int(x) for x in line.split()]
                per[b] = v if per[b] is None else [a + c for a, c in zip(per[b], v)]
    total = [None] * len(NAMES)
    for per in by_quality.values():
        for b in range(len(NAMES)):
            s = sum(per[b]) or 1
            scaled = [c * 1e6 / s for c in per[b]]
            total[b] = scaled if total[b] is None else [a + c for a, c in zip(total[b], scaled)]
    qualities = ", ".join(str(q) for q in sorted(by_quality))
    lines = ["// How often each entry of each codebook came in the benchmark's music at",
             f"// qualities {qualities}, in parts per million of each (each quality weighing",
             "// the same), plus one: the weights the codeword lengths are made from.",
             "// Written by tools/book_weights.py.",
             "#pragma once", "", "#include <cstdint>", ""]
    for b, name in enumerate(NAMES):
        w = [int(round(x)) + 1 for x in total[b]]
        lines.append(f"constexpr uint32_t book_weights_{name}[{len(w)}] = {{")
        for i in range(0, len(w), 12):
            lines.append("    " + ", ".join(str(x) for x in w[i:i + 12]) + ",")
        lines.append("};")
        lines.append("")
    with open(out, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
