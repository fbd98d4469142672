#include "platform/resample.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

struct Stream {
    int in_rate, out_rate, channels, bits;
    int block_bytes; /* not always whole frames */
};

uint64_t Due(uint64_t in_frames, const Stream &s) {
    return in_frames * static_cast<uint64_t>(s.out_rate) / s.in_rate;
}

/* Every block gives the frames due for the input so far, within the size
 * announced for it; a steady 10 ms stream gives steady blocks. */
TEST(Resample, BlockAndStreamLengths) {
    const Stream cases[] = {
        {44100, 48000, 2, 16, 441 * 4}, {48000, 44100, 2, 16, 480 * 4},
        {44100, 48000, 1, 16, 441 * 2}, {22050, 48000, 2, 16, 1001},
        {32000, 44100, 2, 32, 320 * 8}, {8000, 48000, 1, 16, 37},
    };
    for (const Stream &s : cases) {
        SCOPED_TRACE(testing::Message() << s.in_rate << "->" << s.out_rate << " ch " << s.channels
                                        << " bits " << s.bits << " block " << s.block_bytes);
        const int frame = s.channels * s.bits / 8;
        af_resample_t *h = orvan_resample_init(s.in_rate, s.channels, s.bits / 8, s.out_rate);
        ASSERT_NE(h, nullptr);
        std::vector<char> in(s.block_bytes, 1);
        const int cap =
            orvan_resample_get_outlen(s.block_bytes, s.in_rate, s.channels, s.bits, s.out_rate);
        std::vector<char> out(cap + 64, 0x55);
        uint64_t in_bytes = 0, out_frames = 0;
        for (int b = 0; b < 500; b++) {
            int n = orvan_resample(h, s.channels, s.bits, in.data(), s.block_bytes, out.data());
            ASSERT_GE(n, 0);
            ASSERT_LE(n, cap);
            ASSERT_EQ(n % frame, 0);
            ASSERT_EQ(out[cap], 0x55) << "wrote past the announced size";
            in_bytes += s.block_bytes;
            out_frames += n / frame;
            ASSERT_EQ(out_frames, Due(in_bytes / frame, s)) << "block " << b;
            if (s.block_bytes % frame == 0 &&
                static_cast<uint64_t>(s.block_bytes / frame) * s.out_rate % s.in_rate == 0) {
                ASSERT_EQ(static_cast<uint64_t>(n / frame),
                          static_cast<uint64_t>(s.block_bytes / frame) * s.out_rate / s.in_rate);
            }
        }
        orvan_resample_uninit(h);
    }
    EXPECT_EQ(orvan_resample_get_outlen(441 * 4, 44100, 2, 16, 48000), 480 * 4);
    EXPECT_EQ(orvan_resample_get_outlen(1764 * 2, 44100, 2, 16, 48000), 1920 * 2);
    EXPECT_EQ(orvan_resample_get_outlen(0, 44100, 2, 16, 48000), 0);
}

/* Left 1 kHz, right 3 kHz, streamed at 44.1 kHz in 10 ms blocks: at 48 kHz
 * each channel keeps its pitch and level, and no block boundary clicks. */
TEST(Resample, SineKeepsItsFrequencyAcrossBlocks) {
    const int in_rate = 44100, out_rate = 48000, seconds = 2;
    const double amp = 12000, freq[2] = {1000, 3000};
    af_resample_t *h = orvan_resample_init(in_rate, 2, 2, out_rate);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> out;
    long t = 0;
    for (int b = 0; b < seconds * 100; b++) {
        int16_t block[441 * 2];
        for (int i = 0; i < 441; i++, t++) {
            for (int c = 0; c < 2; c++) {
                block[2 * i + c] =
                    static_cast<int16_t>(lrint(amp * sin(2 * M_PI * freq[c] * t / in_rate)));
            }
        }
        int16_t res[480 * 2 + 8];
        int n = orvan_resample(h, 2, 16, reinterpret_cast<char *>(block), sizeof block,
                               reinterpret_cast<char *>(res));
        ASSERT_EQ(n, 480 * 4);
        out.insert(out.end(), res, res + n / 2);
    }
    orvan_resample_uninit(h);
    ASSERT_EQ(out.size(), static_cast<size_t>(seconds * out_rate * 2));
    /* From 1 ms after the lead of silence, past the filter's onset. */
    size_t first = 0, last = out.size() / 2;
    while (first < last && out[2 * first] == 0) {
        first++;
    }
    first += out_rate / 1000;
    ASSERT_LT(first, static_cast<size_t>(out_rate / 10)) << "latency above 100 ms";
    for (int c = 0; c < 2; c++) {
        SCOPED_TRACE(freq[c]);
        int crossings = 0, peak = 0, jump = 0;
        for (size_t i = first + 1; i < last; i++) {
            int a = out[2 * (i - 1) + c], v = out[2 * i + c];
            crossings += (a < 0) != (v < 0);
            peak = std::max(peak, abs(v));
            jump = std::max(jump, abs(v - a));
        }
        double measured = crossings / 2.0 / (static_cast<double>(last - first) / out_rate);
        EXPECT_NEAR(measured, freq[c], freq[c] * 0.005);
        EXPECT_NEAR(peak, amp, amp * 0.03);
        /* The steepest step of a clean sine at 48 kHz. */
        EXPECT_LE(jump, amp * 2 * M_PI * freq[c] / out_rate * 1.05);
    }
}

/* The received stream comes in blocks of any length at any byte: odd blocks
 * read from and written to odd addresses give the samples the same blocks
 * give at aligned ones (on the device a word load from such a place traps),
 * and as many as whole 10 ms blocks. */
TEST(Resample, OddBlocksAtOddAddressesGiveTheSameSamples) {
    struct Case {
        int in_rate, out_rate, channels, bits;
    } cases[] = {{44100, 48000, 2, 16}, {8000, 48000, 1, 16}, {32000, 44100, 2, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in_rate << "->" << c.out_rate << " bits " << c.bits);
        const int frame = c.channels * c.bits / 8;
        const int frames = c.in_rate / 2;
        std::vector<char> sound(static_cast<size_t>(frames) * frame);
        for (int i = 0; i < frames * c.channels; i++) {
            double v = sin(2 * M_PI * 440.0 * (i / c.channels) / c.in_rate);
            if (c.bits == 16) {
                int16_t s16 = static_cast<int16_t>(lrint(9000 * v));
                memcpy(&sound[i * 2], &s16, 2);
            } else {
                int32_t s32 = static_cast<int32_t>(lrint(6e8 * v));
                memcpy(&sound[i * 4], &s32, 4);
            }
        }
        auto run = [&](const std::vector<int> &blocks, size_t shift) {
            af_resample_t *h = orvan_resample_init(c.in_rate, c.channels, c.bits / 8, c.out_rate);
            EXPECT_NE(h, nullptr);
            std::vector<char> result;
            std::vector<char> in(8192 + 8), out(65536 + 8);
            size_t at = 0;
            for (size_t b = 0; h && at < sound.size(); b++) {
                int n =
                    std::min<int>(blocks[b % blocks.size()], static_cast<int>(sound.size() - at));
                memcpy(in.data() + shift, &sound[at], n);
                at += n;
                int made =
                    orvan_resample(h, c.channels, c.bits, in.data() + shift, n, out.data() + shift);
                EXPECT_GE(made, 0);
                if (made < 0) {
                    break;
                }
                result.insert(result.end(), out.data() + shift, out.data() + shift + made);
            }
            orvan_resample_uninit(h);
            return result;
        };
        const std::vector<int> odd_blocks = {1001, 37, 883, 1, 4095};
        std::vector<char> aligned = run(odd_blocks, 0);
        std::vector<char> shifted = run(odd_blocks, 1);
        EXPECT_EQ(aligned.size(), run({c.in_rate / 100 * frame}, 0).size());
        ASSERT_EQ(aligned.size(), shifted.size());
        /* soxr dithers 16-bit output: samples agree within its two steps. */
        int64_t worst = 0;
        for (size_t i = 0; i + frame <= aligned.size(); i += c.bits / 8) {
            int64_t x, y;
            if (c.bits == 16) {
                int16_t a16, s16;
                memcpy(&a16, &aligned[i], 2);
                memcpy(&s16, &shifted[i], 2);
                x = a16, y = s16;
            } else {
                int32_t a32, s32;
                memcpy(&a32, &aligned[i], 4);
                memcpy(&s32, &shifted[i], 4);
                x = a32, y = s32;
            }
            worst = std::max<int64_t>(worst, x > y ? x - y : y - x);
        }
        EXPECT_LE(worst, 2);
    }
}

TEST(Resample, RefusesWhatItCannotConvert) {
    EXPECT_EQ(orvan_resample_init(44100, 2, 3, 48000), nullptr);
    EXPECT_EQ(orvan_resample_init(44100, 0, 2, 48000), nullptr);
    EXPECT_EQ(orvan_resample_init(44100, 9, 2, 48000), nullptr);
    EXPECT_EQ(orvan_resample_init(0, 2, 2, 48000), nullptr);
    EXPECT_EQ(orvan_resample_init(44100, 2, 2, 999), nullptr);
    EXPECT_EQ(orvan_resample_get_outlen(1764, 44100, 2, 24, 48000), 0);
    EXPECT_EQ(orvan_resample_get_outlen(-4, 44100, 2, 16, 48000), 0);
    af_resample_t *h = orvan_resample_init(44100, 2, 2, 48000);
    ASSERT_NE(h, nullptr);
    char in[1764] = {}, out[1920 + 16];
    EXPECT_EQ(orvan_resample(h, 1, 16, in, sizeof in, out), -1);
    EXPECT_EQ(orvan_resample(h, 2, 32, in, sizeof in, out), -1);
    EXPECT_EQ(orvan_resample(h, 2, 16, in, -1, out), -1);
    EXPECT_EQ(orvan_resample(nullptr, 2, 16, in, sizeof in, out), -1);
    /* A refused block consumed nothing: the next one is on time. */
    EXPECT_EQ(orvan_resample(h, 2, 16, in, sizeof in, out), 1920);
    orvan_resample_uninit(h);
}

struct ChannelCase {
    int in_channels, out_channels, bytes;
    std::vector<int32_t> in, out;
};

std::vector<char> Pack(const std::vector<int32_t> &v, int bytes) {
    std::vector<char> b(v.size() * bytes);
    for (size_t i = 0; i < v.size(); i++) {
        if (bytes == 1) {
            b[i] = static_cast<char>(v[i]);
        } else if (bytes == 2) {
            int16_t s = static_cast<int16_t>(v[i]);
            memcpy(&b[i * 2], &s, 2);
        } else {
            memcpy(&b[i * 4], &v[i], 4);
        }
    }
    return b;
}

TEST(Channels, ConvertsSampleForSample) {
    const ChannelCase cases[] = {
        /* mono to stereo: each sample twice */
        {1, 2, 2, {0, 1, -1, 32767, -32768}, {0, 0, 1, 1, -1, -1, 32767, 32767, -32768, -32768}},
        /* stereo to mono: the average, towards zero, without overflow */
        {2,
         1,
         2,
         {100, -300, -1, 0, 1, 0, 32767, 32767, -32768, -32768, 32767, -32768},
         {-100, 0, 0, 32767, -32768, 0}},
        {2, 2, 2, {5, -6, 7, -8}, {5, -6, 7, -8}},
        {1,
         2,
         4,
         {2147483647, -2147483647 - 1},
         {2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1}},
        {2, 1, 4, {2147483647, 2147483647, -7, 2}, {2147483647, -2}},
        /* unsigned 8-bit: 128 is silence */
        {2, 1, 1, {255, 255, 0, 0, 128, 130}, {255, 0, 129}},
        /* more channels: first ones kept, extra silent or dropped */
        {2, 4, 2, {1, 2, 3, 4}, {1, 2, 0, 0, 3, 4, 0, 0}},
        {6, 1, 2, {6, 6, 6, 6, 6, -6}, {4}},
    };
    for (const ChannelCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.in_channels << "->" << c.out_channels << " x" << c.bytes);
        af_channels_t *h = orvan_channels_init(c.in_channels, c.out_channels);
        ASSERT_NE(h, nullptr);
        std::vector<char> in = Pack(c.in, c.bytes), want = Pack(c.out, c.bytes);
        int need = orvan_channels_get_outlen(h, static_cast<int>(in.size()));
        EXPECT_EQ(need, static_cast<int>(want.size()));
        std::vector<char> out(want.size() + 4, 0x5a);
        int n = orvan_channels(h, c.bytes, 1, ORVAN_CHANNELS_MIX, in.data(),
                               static_cast<int>(in.size()), out.data());
        ASSERT_EQ(n, static_cast<int>(want.size()));
        EXPECT_EQ(std::vector<char>(out.begin(), out.begin() + n), want);
        EXPECT_EQ(out[n], 0x5a);
        orvan_channels_uninit(h);
    }
}

TEST(Channels, PartialFramesAndInvalidArguments) {
    af_channels_t *h = orvan_channels_init(2, 1);
    ASSERT_NE(h, nullptr);
    int16_t in[3] = {10, 20, 99};
    int16_t out[2] = {0, 0x7777};
    /* The odd sample is no whole frame: left out, within the announced size. */
    EXPECT_GE(orvan_channels_get_outlen(h, sizeof in), 2);
    EXPECT_EQ(orvan_channels(h, 2, 1, ORVAN_CHANNELS_MIX, reinterpret_cast<char *>(in), sizeof in,
                             reinterpret_cast<char *>(out)),
              2);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[1], 0x7777);
    EXPECT_EQ(orvan_channels(h, 2, 0, ORVAN_CHANNELS_MIX, reinterpret_cast<char *>(in), 4,
                             reinterpret_cast<char *>(out)),
              -1);
    EXPECT_EQ(orvan_channels(h, 5, 1, ORVAN_CHANNELS_MIX, reinterpret_cast<char *>(in), 4,
                             reinterpret_cast<char *>(out)),
              -1);
    EXPECT_EQ(
        orvan_channels(h, 2, 1, 7, reinterpret_cast<char *>(in), 4, reinterpret_cast<char *>(out)),
        -1);
    orvan_channels_uninit(h);
    EXPECT_EQ(orvan_channels_init(0, 2), nullptr);
    EXPECT_EQ(orvan_channels_init(2, 9), nullptr);
    EXPECT_EQ(orvan_channels_get_outlen(nullptr, 4), 0);
}

}  // namespace
