// The FLAC encoder's parts against worked examples and values computed elsewhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/flac/bit_writer.h"
#include "audio/flac/crc.h"
#include "audio/flac/frame.h"
#include "audio/flac/lpc_residual.h"
#include "audio/flac/residual_writer.h"
#include "audio/flac/stream.h"
#include "audio/flac/workspace.h"
#include "audio/flac/md5.h"

namespace {

using bytes = std::vector<unsigned char>;

// The samples' MD5 of the stream being encoded, as the programs take it
// beside the frames.
md5_state signature;

// The next block of stream s as the programs write it: encoded, its samples
// signed, the frame noted. Returns the frame's size.
int32_t encode_block(flac_stream* s, flac_encoder* e, unsigned char* head, const unsigned char* pcm, int32_t frames,
                     unsigned char* out)
{
    if (s->frame_number == 0)
        md5_begin(&signature);
    int32_t n = flac_encode_frame(e, pcm, frames, s->frame_number, out);
    md5_update(&signature, pcm, int64_t{frames} * 4);
    flac_note_frame(s, head, frames, n);
    return n;
}

// Ends stream s with the MD5 of the samples its blocks took.
int32_t finish_stream(flac_stream* s, unsigned char* head)
{
    unsigned char digest[16];
    md5_end(&signature, digest);
    return flac_finish(s, head, digest);
}

bytes hex(const char* text)
{
    bytes out;
    int digits = 0;
    unsigned value = 0;
    for (const char* p = text; *p; p++) {
        char c = *p;
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            continue;
        value = value * 16 + static_cast<unsigned>(v);
        if (++digits == 2) {
            out.push_back(static_cast<unsigned char>(value));
            digits = 0;
            value = 0;
        }
    }
    return out;
}

// The example files of RFC 9639's appendix D, as printed there: example 2
// from its first frame (at 0x88) to its end, example 3 from its only frame
// (at 0x2a) to its end.
const bytes example2_frames = hex(
    "fff8 6998 000f 9912"
    "0867 0162 3d14 4299 8f5d f70d 6fe0 0c17 caeb 2100 0ee7 a77a"
    "24a1 590c 1217 b603 097b 784f aa9a 33d2 85e0 70ad 5b1b 4851"
    "b401 0d99 d2cd 1a68 f1e6 b810"
    "fff8 6918 0102 a402 c382 c40b c14a 03ee 48dd 03b6 7c13 30");
constexpr size_t example2_second_frame = 0xcc - 0x88;

const bytes example3_frame = hex(
    "fff8 6802 0017 e944 004f 6f31 3d10 47d2 27cb 6d09 0831 452b"
    "dc28 2222 8057 a3");

// Example 2's metadata, from the signature to its first frame.
const bytes example2_head = hex(
    "664c 6143 0000 0022 0010 0010 0000 1700 0044 0ac4 42f0 0000"
    "0013 d5b0 5649 75e9 8b8d 8b93 0422 757b 8103 0300 0012 0000"
    "0000 0000 0000 0000 0000 0000 0000 0010 0400 003a 2000 0000"
    "7265 6665 7265 6e63 6520 6c69 6246 4c41 4320 312e 332e 3320"
    "3230 3139 3038 3034 0100 0000 0e00 0000 5449 544c 453d d7a9"
    "d79c d795 d79d 8100 0006 0000 0000 0000");

// Example 2's interleaved samples (its MD5 input) and example 3's.
const bytes example2_pcm = hex(
    "8428 B617 7946 3129 5E3A 2722 D445 D128 0B3D B723 EB45 DF28"
    "723f 1E25 9D46 4929 B841 7026 5747 B829 8F43 8127 AEC7 14DF"
    "9FC4 41DD 54C7 E4DE A5C4 40DD 1EC6 33DE 82C3 90DC 0BC4 02DD"
    "4AC1 3EDB");
const bytes example3_pcm = hex("004F 6F4E 08C3 A6BC F32A 4335 0DE5 D2DA F40E 1813 06FC FB00");

bytes slice(const bytes& b, size_t from, size_t to)
{
    return bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

TEST(flac_crc, frame_header_crc8_of_the_worked_examples)
{
    struct crc8_case {
        const char* what;
        bytes header;  // every header byte before the check
        uint8_t crc;
    };
    const crc8_case cases[] = {
        {"example 2, first frame", slice(example2_frames, 0, 6), 0x99},
        {"example 2, second frame: 3 samples", slice(example2_frames, example2_second_frame, example2_second_frame + 6), 0xa4},
        {"example 3: 32 kHz mono", slice(example3_frame, 0, 6), 0xe9},
    };
    for (const crc8_case& c : cases)
        EXPECT_EQ(flac_crc8(c.header.data(), static_cast<int64_t>(c.header.size())), c.crc) << c.what;
}

TEST(flac_crc, frame_crc16_of_the_worked_examples)
{
    struct frame_case {
        const char* what;
        bytes frame;  // the whole frame, its last two bytes the check
    };
    const frame_case cases[] = {
        {"example 2, first frame", slice(example2_frames, 0, example2_second_frame)},
        {"example 2, second frame", slice(example2_frames, example2_second_frame, example2_frames.size())},
        {"example 3", example3_frame},
    };
    for (const frame_case& c : cases) {
        size_t n = c.frame.size() - 2;
        uint16_t expected = static_cast<uint16_t>(c.frame[n] << 8 | c.frame[n + 1]);
        EXPECT_EQ(flac_crc16(c.frame.data(), static_cast<int64_t>(n)), expected) << c.what;
    }
}

bytes written(bit_writer& w)
{
    bits_align(&w);
    return bytes(w.out, w.out + w.bytes);
}

TEST(bit_writer, fields_of_every_width_most_significant_first)
{
    // Example 2's second frame header, field by field.
    unsigned char buf[64];
    bit_writer w;
    bits_begin(&w, buf, sizeof buf);
    const uint32_t fields[][2] = {{0x7ffc, 15}, {0, 1}, {6, 4}, {9, 4}, {1, 4}, {4, 3}, {0, 1}, {1, 8}, {2, 8}};
    for (const auto& f : fields)
        bits_put(&w, f[0], static_cast<int32_t>(f[1]));
    EXPECT_EQ(bits_count(&w), 48);
    EXPECT_EQ(written(w), slice(example2_frames, example2_second_frame, example2_second_frame + 6));

    // Whole words, and fields that straddle the accumulator's word boundary.
    bits_begin(&w, buf, sizeof buf);
    bits_put(&w, 0xdeadbeef, 32);
    bits_put(&w, 0x5, 3);
    bits_put(&w, 0x12345678, 32);
    bits_put(&w, 0, 0);
    bits_put(&w, 0x1, 1);
    EXPECT_EQ(bits_count(&w), 68);
    // 101, 0001 0010 0011 0100 0101 0110 0111 1000, 1, then four zero bits.
    EXPECT_EQ(written(w), hex("deadbeef a2 46 8a cf 10"));
}

TEST(rice_coder, one_partition_of_example_2)
{
    // The first subframe's residual: partition order 0, parameter 11, as
    // the example decodes it; it starts one bit into byte 0x92 and ends on
    // the byte boundary at 0xac.
    const int32_t residual[] = {3194, -1297, 1228, -943, 952, -696, 768, -524,
                                599,  -401,  -13172, -316, 274, -267, 134};
    residual_plan plan = {};
    plan.order = 0;
    plan.param[0] = 11;
    plan.raw_bits[0] = -1;
    unsigned char buf[64];
    bit_writer w;
    bits_begin(&w, buf, sizeof buf);
    bits_put(&w, example2_frames[0x92 - 0x88] >> 7, 1);
    flac_write_residual(&w, residual, 16, 1, plan);
    EXPECT_EQ(bits_count(&w), 208);
    EXPECT_EQ(written(w), slice(example2_frames, 0x92 - 0x88, 0xac - 0x88));
}

TEST(rice_coder, partitions_and_an_escape_of_example_3)
{
    // The linear predictor 7, -6, 2 with a shift of 2 gives the residual the
    // example decodes, and its four partitions (parameters 3, an escape to
    // 5-bit samples, 2 and 1) are the bits from 5 bits into byte 0x37 to the
    // frame's padding.
    std::vector<int32_t> samples;
    for (unsigned char b : example3_pcm)
        samples.push_back(static_cast<int8_t>(b));
    ASSERT_EQ(samples.size(), 24u);
    const int32_t coef[] = {7, -6, 2};
    int32_t residual[21];
    flac_lpc_residual(samples.data(), 24, coef, 3, 2, residual);
    const int32_t expected[21] = {3, -1, -13, -10, -6, 2, 8, 8, 6, 0, -3, -5, -4, -1, 1, 1, 4, 2, 2, 2, 0};
    EXPECT_EQ(std::vector<int32_t>(residual, residual + 21), std::vector<int32_t>(expected, expected + 21));

    residual_plan plan = {};
    plan.order = 2;
    const int8_t params[4] = {3, 0, 2, 1};
    const int8_t raw[4] = {-1, 5, -1, -1};
    for (int j = 0; j < 4; j++) {
        plan.param[j] = params[j];
        plan.raw_bits[j] = raw[j];
    }
    unsigned char buf[64];
    bit_writer w;
    bits_begin(&w, buf, sizeof buf);
    bits_put(&w, example3_frame[0x37 - 0x2a] >> 3, 5);
    flac_write_residual(&w, residual, 24, 3, plan);
    EXPECT_EQ(bits_count(&w), (0x46 - 0x37) * 8 + 2);
    EXPECT_EQ(written(w), slice(example3_frame, 0x37 - 0x2a, 0x47 - 0x2a));
}

TEST(rice_coder, quotients_longer_than_a_word)
{
    // A parameter of 0 leaves each whole folded value in unary: 10, 17, 40
    // and 2 fold to 20, 34, 80 and 4 zeros, each ended by a one. The 35-bit
    // code for 17 starts 31 bits into the accumulator's word.
    const int32_t residual[] = {10, 17, 40, 2};
    residual_plan plan = {};
    plan.param[0] = 0;
    plan.raw_bits[0] = -1;
    unsigned char buf[64];
    bit_writer w;
    bits_begin(&w, buf, sizeof buf);
    flac_write_residual(&w, residual, 4, 0, plan);
    // 2 bits method, 4 bits order, 4 bits parameter, then 21, 35, 81 and 5
    // bits: the ones at bits 30, 65, 146 and 151.
    EXPECT_EQ(bits_count(&w), 152);
    EXPECT_EQ(written(w), hex("00000002 00000000 40000000 00000000 000021"));
}

unsigned char head[65536];
unsigned char frame[flac_max_frame_bytes];
flac_encoder* const test_encoder = flac_encoder_new();

TEST(flac_stream, metadata_laid_out_as_in_example_2)
{
    // Example 2 holds 19 samples, the vendor string below and one comment;
    // its blocks are 16 samples long where these are 4096, and its padding
    // is 6 bytes long.
    const std::string vendor(example2_head.begin() + 0x48, example2_head.begin() + 0x68);
    const std::string title(example2_head.begin() + 0x70, example2_head.begin() + 0x7e);
    const char* comments[] = {title.c_str()};
    int32_t size = flac_head_size(19, vendor.c_str(), comments, 1);
    ASSERT_EQ(size, 0x82 + 8192);
    flac_stream s;
    flac_begin(&s, head, 19, vendor.c_str(), comments, 1);
    const bytes h(head, head + size);
    EXPECT_EQ(slice(h, 0, 8), slice(example2_head, 0, 8)) << "signature, STREAMINFO header";
    EXPECT_EQ(slice(h, 8, 12), hex("1000 1000")) << "block sizes";
    EXPECT_EQ(slice(h, 0x12, 0x1a), slice(example2_head, 0x12, 0x1a)) << "rate, channels, depth, samples";
    EXPECT_EQ(slice(h, 0x2a, 0x3e), slice(example2_head, 0x2a, 0x3e)) << "seek table: sample 0 at offset 0";
    EXPECT_EQ(slice(h, 0x3e, 0x40), hex("0013")) << "the one frame's samples";
    EXPECT_EQ(slice(h, 0x40, 0x7e), slice(example2_head, 0x40, 0x7e)) << "VORBIS_COMMENT";
    EXPECT_EQ(slice(h, 0x7e, 0x82), hex("8100 2000")) << "PADDING, the last block";
    EXPECT_EQ(bytes(h.begin() + 0x82, h.end()), bytes(8192, 0));

    // The frame sizes and the MD5 come at the end, over the first bytes only.
    int32_t n = encode_block(&s, test_encoder, head, example2_pcm.data(), 19, frame);
    EXPECT_EQ(finish_stream(&s, head), 0x40);
    ASSERT_LT(n, 256);
    const unsigned char size_byte = static_cast<unsigned char>(n);
    EXPECT_EQ(slice(bytes(head, head + size), 0x0c, 0x12), bytes({0, 0, size_byte, 0, 0, size_byte}))
        << "smallest and largest frame";
    EXPECT_EQ(slice(bytes(head, head + size), 0x1a, 0x2a), slice(example2_head, 0x1a, 0x2a)) << "MD5";
}

const char* const no_comments[] = {nullptr};

TEST(flac_stream, frame_headers_for_every_block_size_and_frame_number)
{
    // Silence, so that both subframes are constant: 0x00 and a 16-bit zero.
    // Frame numbers are coded as UTF-8 codes the same values; a last block
    // other than 4096 samples states its size - 1 in 8 or 16 bits.
    struct header_case {
        int32_t frames;
        uint32_t frame_number;
        const char* header;  // before its CRC-8
    };
    const header_case cases[] = {
        {4096, 0, "fff8 c918 00"},
        {4096, 127, "fff8 c918 7f"},
        {4096, 128, "fff8 c918 c280"},
        {4096, 2047, "fff8 c918 dfbf"},
        {4096, 2048, "fff8 c918 e0a080"},
        {4096, 65536, "fff8 c918 f0908080"},
        {1, 5, "fff8 6918 05 00"},
        {256, 5, "fff8 6918 05 ff"},
        {257, 5, "fff8 7918 05 0100"},
        {4095, 5, "fff8 7918 05 0ffe"},
    };
    static unsigned char silence[flac_block_frames * 4];
    for (const header_case& c : cases) {
        flac_stream s;
        flac_begin(&s, head, 1 << 30, "", no_comments, 0);
        s.frame_number = c.frame_number;
        int32_t n = encode_block(&s, test_encoder, head, silence, c.frames, frame);
        bytes expected = hex(c.header);
        expected.push_back(flac_crc8(expected.data(), static_cast<int64_t>(expected.size())));
        for (unsigned char b : hex("00 0000 00 0000"))
            expected.push_back(b);
        uint16_t crc = flac_crc16(expected.data(), static_cast<int64_t>(expected.size()));
        expected.push_back(static_cast<unsigned char>(crc >> 8));
        expected.push_back(static_cast<unsigned char>(crc));
        EXPECT_EQ(bytes(frame, frame + n), expected) << c.frames << " samples, frame " << c.frame_number;
    }
}

TEST(flac_stream, noise_costs_no_more_than_its_samples)
{
    // Full-scale noise, independent in the two channels: nothing predicts
    // it, and mid and side would take 16 + 17 bits a sample where left and
    // right take 16 + 16. The frame is two verbatim subframes at most.
    static unsigned char noise[flac_block_frames * 4];
    uint32_t state = 12345;
    for (unsigned char& b : noise) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 23);
    }
    flac_stream s;
    flac_begin(&s, head, flac_block_frames, "", no_comments, 0);
    int32_t n = encode_block(&s, test_encoder, head, noise, flac_block_frames, frame);
    EXPECT_LE(n, 7 + 2 * (1 + 2 * flac_block_frames) + 2);
    EXPECT_EQ(frame[3] >> 4, 1) << "left and right coded independently";
}

TEST(flac_stream, seek_points_every_ten_seconds_at_the_frame_holding_them)
{
    // 20 seconds and one sample: points for samples 0, 441000 and 882000,
    // which lie in the frames starting at 0, 438272 and 880640, the last
    // one 1361 samples long (as flac -5 places them).
    const int64_t total = 2 * 441000 + 1;
    flac_stream s;
    flac_begin(&s, head, total, "", no_comments, 0);
    static unsigned char silence[flac_block_frames * 4];
    std::vector<int64_t> offsets;
    int64_t at = 0;
    for (int64_t done = 0; done < total; done += flac_block_frames) {
        offsets.push_back(at);
        int32_t frames = total - done < flac_block_frames ? static_cast<int32_t>(total - done) : flac_block_frames;
        at += encode_block(&s, test_encoder, head, silence, frames, frame);
    }
    EXPECT_EQ(finish_stream(&s, head), 46 + 3 * 18);
    auto be = [](const unsigned char* p, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; i++)
            v = v << 8 | p[i];
        return static_cast<int64_t>(v);
    };
    EXPECT_EQ(be(head + 43, 3), 3 * 18) << "seek table size";
    const int64_t expected[3][3] = {{0, offsets[0], 4096}, {438272, offsets[107], 4096}, {880640, offsets[215], 1361}};
    for (int k = 0; k < 3; k++) {
        const unsigned char* p = head + 46 + 18 * k;
        EXPECT_EQ(be(p, 8), expected[k][0]) << "point " << k;
        EXPECT_EQ(be(p + 8, 8), expected[k][1]) << "point " << k;
        EXPECT_EQ(be(p + 16, 2), expected[k][2]) << "point " << k;
    }
}

std::string md5_hex(const unsigned char* p, size_t n, size_t piece)
{
    md5_state m;
    md5_begin(&m);
    for (size_t at = 0; at < n; at += piece)
        md5_update(&m, p + at, static_cast<int64_t>(n - at < piece ? n - at : piece));
    unsigned char d[16];
    md5_end(&m, d);
    std::string out;
    const char* digits = "0123456789abcdef";
    for (unsigned char c : d) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(md5, rfc1321_test_suite_whole_and_in_pieces)
{
    struct md5_case {
        const char* message;
        const char* digest;
    };
    const md5_case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Pieces that split blocks anywhere, and whole messages.
    const size_t pieces[] = {1, 7, 63, 64, 1000};
    for (const md5_case& c : cases)
        for (size_t piece : pieces)
            EXPECT_EQ(md5_hex(reinterpret_cast<const unsigned char*>(c.message), std::strlen(c.message), piece),
                      c.digest)
                << '"' << c.message << "\" in pieces of " << piece;
}

TEST(md5, signatures_of_the_worked_examples)
{
    // The MD5 in each example's STREAMINFO, of the samples it decodes.
    EXPECT_EQ(md5_hex(example2_pcm.data(), example2_pcm.size(), 64), "d5b0564975e98b8d8b930422757b8103");
    EXPECT_EQ(md5_hex(example3_pcm.data(), example3_pcm.size(), 64), "f8f9e396f5cbcfc6dc807f9977906b32");
}

}  // namespace
