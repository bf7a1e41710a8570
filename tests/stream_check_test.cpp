// The checksum that tells whether two reads of the archive handed on the
// same frames: split anywhere, it is the same; one frame changed, moved or
// added, it differs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/stream_check.h"

namespace {

using bytes = std::vector<unsigned char>;

// Noise, so that no frame is another's by chance.
bytes noise(int32_t frames)
{
    bytes b(static_cast<size_t>(frames) * 4);
    uint32_t state = 12345;
    for (unsigned char& c : b) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<unsigned char>(state >> 24);
    }
    return b;
}

stream_check check_of(const bytes& b, const std::vector<int32_t>& pieces = {})
{
    stream_check c;
    stream_check_begin(&c);
    int32_t at = 0;
    for (int32_t n : pieces) {
        stream_check_add(&c, b.data() + at, n);
        at += n;
    }
    stream_check_add(&c, b.data() + at, static_cast<int32_t>(b.size()) - at);
    return c;
}

TEST(stream_check, the_same_however_the_stream_is_split)
{
    // 3000 frames, as the renderer hands them on: in chunks of any size, a
    // piece skipped that was taken ahead, and empty calls.
    bytes b = noise(3000);
    const stream_check whole = check_of(b);
    const std::vector<int32_t> splits[] = {
        {4}, {0, 0}, {4, 4, 4, 4}, {400, 7996}, {11996}, {1024, 0, 2048, 4096},
    };
    for (const std::vector<int32_t>& pieces : splits) {
        stream_check c = check_of(b, pieces);
        EXPECT_TRUE(stream_check_same(c, whole)) << pieces.size() << " pieces, the first " << pieces[0];
        EXPECT_EQ(c.bytes, 12000);
    }
}

TEST(stream_check, a_frame_changed_moved_or_added_is_told)
{
    struct change {
        const char* what;
        void (*apply)(bytes& b, size_t frame);
    };
    const change changes[] = {
        {"the lowest bit flipped", [](bytes& b, size_t i) { b[4 * i] ^= 1; }},
        {"the highest bit flipped", [](bytes& b, size_t i) { b[4 * i + 3] ^= 0x80; }},
        {"every bit flipped", [](bytes& b, size_t i) { for (int k = 0; k < 4; k++) b[4 * i + k] ^= 0xff; }},
        {"silenced", [](bytes& b, size_t i) { for (int k = 0; k < 4; k++) b[4 * i + k] = 0; }},
        {"left and right swapped", [](bytes& b, size_t i) { std::swap(b[4 * i], b[4 * i + 2]);
                                                            std::swap(b[4 * i + 1], b[4 * i + 3]); }},
        {"swapped with the next frame", [](bytes& b, size_t i) { for (int k = 0; k < 4; k++)
                                                                     std::swap(b[4 * i + k], b[4 * i + 4 + k]); }},
        {"swapped with the last frame", [](bytes& b, size_t i) { for (int k = 0; k < 4; k++)
                                                                     std::swap(b[4 * i + k], b[b.size() - 4 + k]); }},
    };
    const bytes b = noise(65);
    const stream_check original = check_of(b);
    for (const change& c : changes)
        for (size_t i = 0; i < 64; i++) {
            bytes changed = b;
            c.apply(changed, i);
            if (changed == b)
                continue;  // a frame swapped with itself
            EXPECT_FALSE(stream_check_same(check_of(changed, {static_cast<int32_t>(4 * (i / 2))}), original))
                << c.what << ", frame " << i;
        }
    // The stream moved by one frame, and a silent frame more.
    bytes moved(b.begin() + 4, b.end());
    moved.insert(moved.end(), b.begin(), b.begin() + 4);
    EXPECT_FALSE(stream_check_same(check_of(moved), original));
    bytes longer = b;
    longer.insert(longer.end(), 4, 0);
    EXPECT_FALSE(stream_check_same(check_of(longer), original));
}

}  // namespace
