// The floor's offset over the masked level, in dB, at each quality 0 to
// 10, matched so that the files come out as large in total as oggenc
// -q Q's on the benchmark's music (t1.raw t2.raw t3.raw t4.raw t5.raw t6.raw).
// Written by tools/match_offsets.py; the totals it reached:
// Q  0: 20028635 bytes against oggenc's 20022207 (1.0003)
// Q  1: 24521440 bytes against oggenc's 24532089 (0.9996)
// Q  2: 28269857 bytes against oggenc's 28285197 (0.9995)
// Q  3: 32098033 bytes against oggenc's 32108949 (0.9997)
// Q  4: 34927860 bytes against oggenc's 34840273 (1.0025)
// Q  5: 41864638 bytes against oggenc's 41865842 (1.0000)
// Q  6: 50742988 bytes against oggenc's 50642295 (1.0020)
// Q  7: 59382497 bytes against oggenc's 59388656 (0.9999)
// Q  8: 69102102 bytes against oggenc's 69115681 (0.9998)
// Q  9: 86097715 bytes against oggenc's 86010973 (1.0010)
// Q 10: 125056679 bytes against oggenc's 125134570 (0.9994)
#pragma once

constexpr double psy_offsets_db[11] = {
    2.80, 0.90, -0.52, -1.89, -2.42, -4.60, -7.16, -9.34, -11.56, -15.37, -24.26,
};
