// fade_gain_bench: nanoseconds per call of fade_gain over the frames of a
// 30-second fade, for each pattern. Prints one line per pattern:
//   pattern P ns_per_gain X
// where X is the median over the rounds of one full sweep of j = 0 .. L-1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/fade_gain.h"
#include "audio/pcm.h"

// The sum of every sweep's gains ends up here, so no call can be dropped.
static volatile double sink;

// Read through volatiles so the compiler cannot treat them as constants.
static volatile int32_t fade_frames = 30 * frames_per_second;  // 1323000
static volatile int32_t patterns[4] = {0, 1, 2, 3};

static double sweep_ns(int32_t pattern)
{
    int32_t length = fade_frames;
    double sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int32_t j = 0; j < length; j++)
        sum += fade_gain(pattern, j, length);
    auto t1 = std::chrono::steady_clock::now();
    sink = sum;
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / length;
}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    if (rounds < 1)
        rounds = 1;
    for (int32_t pattern : patterns) {
        sweep_ns(pattern);  // warm-up: page in libm, settle the clock
        std::vector<double> ns;
        for (int r = 0; r < rounds; r++)
            ns.push_back(sweep_ns(pattern));
        std::sort(ns.begin(), ns.end());
        std::printf("pattern %d ns_per_gain %.3f\n", pattern, ns[ns.size() / 2]);
    }
    return 0;
}
