#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jukebox/lcd.h"

namespace {

struct Rgba {
    unsigned char r, g, b, a;
};

// The colour a pixel must get: alpha folded in, truncating.
unsigned short Folded(const Rgba &p) {
    return RGB888toRGB565((unsigned char)(p.r * p.a / 255), (unsigned char)(p.g * p.a / 255),
                          (unsigned char)(p.b * p.a / 255));
}

class Png : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *dir = getenv("TMPDIR");
        path_ = std::string(dir ? dir : "/tmp") + "/png-XXXXXX";
        int fd = mkstemp(&path_[0]);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override { unlink(path_.c_str()); }

    // Writes a PNG of the given colour type and depth; samples are given as
    // 8-bit values and widened for 16-bit files.
    void Write(int w, int h, int type, int depth, const std::vector<unsigned char> &samples,
               bool interlace = false, const std::vector<png_color> &palette = {},
               const std::vector<png_byte> &trns = {}) {
        FILE *fp = fopen(path_.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
        png_init_io(png, fp);
        png_set_IHDR(png, info, w, h, depth, type,
                     interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!palette.empty()) {
            png_set_PLTE(png, info, palette.data(), (int)palette.size());
        }
        if (!trns.empty()) {
            png_set_tRNS(png, info, trns.data(), (int)trns.size(), nullptr);
        }
        png_write_info(png, info);
        int channels = samples.size() / (w * h);
        std::vector<std::vector<unsigned char>> rows(h);
        for (int y = 0; y < h; y++) {
            for (int i = 0; i < w * channels; i++) {
                unsigned char v = samples[y * w * channels + i];
                if (depth == 16) {
                    rows[y].push_back(v);
                    rows[y].push_back((unsigned char)(255 - v));
                } else if (depth == 8) {
                    rows[y].push_back(v);
                }
            }
            if (depth < 8) {  // packed palette indexes
                int per = 8 / depth;
                rows[y].assign((w + per - 1) / per, 0);
                for (int x = 0; x < w; x++) {
                    rows[y][x / per] |= samples[y * w + x] << (8 - depth * (x % per + 1));
                }
            }
        }
        std::vector<png_bytep> ptrs;
        for (auto &r : rows) {
            ptrs.push_back(r.data());
        }
        png_write_image(png, ptrs.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        fclose(fp);
    }
    void WriteRgba(int w, int h, const std::vector<Rgba> &px, bool interlace = false) {
        std::vector<unsigned char> s;
        for (auto &p : px) {
            s.insert(s.end(), {p.r, p.g, p.b, p.a});
        }
        Write(w, h, PNG_COLOR_TYPE_RGBA, 8, s, interlace);
    }
    std::string path_;
};

const std::vector<Rgba> kPixels = {
    {255, 255, 255, 255}, {128, 208, 50, 255}, {255, 255, 255, 0}, {203, 203, 203, 251},
    {200, 100, 50, 128},  {0, 0, 0, 255},      {17, 99, 250, 3},   {255, 0, 255, 254},
    {1, 2, 3, 4},         {90, 180, 45, 200},  {255, 128, 0, 77},  {60, 60, 60, 255},
};

TEST_F(Png, RgbaIsPremultipliedWithTruncation) {
    WriteRgba(4, 3, kPixels);
    std::vector<unsigned short> buf(12, 0x1111);
    EXPECT_EQ(LoadPng(buf.data(), path_.c_str(), buf.size()), 0);
    EXPECT_EQ(buf[0], 0xFFFF);
    EXPECT_EQ(buf[1], 0x8686);
    EXPECT_EQ(buf[2], 0x0000);  // fully transparent: see-through as a sprite
    EXPECT_EQ(buf[3], 0xC638);  // 203 * 251 / 255 = 199.8, truncated to 199 (rounding gives 0xCE59)
    for (size_t i = 0; i < kPixels.size(); i++) {
        EXPECT_EQ(buf[i], Folded(kPixels[i])) << i;
    }
}

TEST_F(Png, InterlacedRgba) {
    std::vector<Rgba> px;
    for (int i = 0; i < 9 * 9; i++) {
        px.push_back(kPixels[i % kPixels.size()]);
    }
    WriteRgba(9, 9, px, true);
    std::vector<unsigned short> buf(81);
    ASSERT_EQ(LoadPng(buf.data(), path_.c_str(), buf.size()), 0);
    for (int i = 0; i < 81; i++) {
        EXPECT_EQ(buf[i], Folded(px[i])) << i;
    }
}

TEST_F(Png, OtherLayoutsAreConvertedToRgba) {
    // 2 x 2 pictures; what each pixel reads as in RGBA.
    struct Case {
        const char *name;
        int type, depth;
        std::vector<unsigned char> samples;
        std::vector<Rgba> want;
        std::vector<png_color> palette;
        std::vector<png_byte> trns;
    };
    const std::vector<Case> cases = {
        {"rgb8",
         PNG_COLOR_TYPE_RGB,
         8,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 208, 50},
         {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {128, 208, 50, 255}},
         {},
         {}},
        {"gray8",
         PNG_COLOR_TYPE_GRAY,
         8,
         {0, 100, 200, 255},
         {{0, 0, 0, 255}, {100, 100, 100, 255}, {200, 200, 200, 255}, {255, 255, 255, 255}},
         {},
         {}},
        {"gray_alpha8",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         {200, 255, 200, 0, 200, 128, 90, 77},
         {{200, 200, 200, 255}, {200, 200, 200, 0}, {200, 200, 200, 128}, {90, 90, 90, 77}},
         {},
         {}},
        {"rgba16",
         PNG_COLOR_TYPE_RGBA,
         16,
         {255, 255, 255, 255, 128, 208, 50, 255, 10, 20, 30, 0, 203, 203, 203, 251},
         {{255, 255, 255, 255}, {128, 208, 50, 255}, {10, 20, 30, 0}, {203, 203, 203, 251}},
         {},
         {}},
        {"palette2_trns",
         PNG_COLOR_TYPE_PALETTE,
         2,
         {0, 1, 2, 3},
         {{10, 20, 30, 0}, {255, 255, 255, 128}, {128, 208, 50, 255}, {0, 0, 255, 255}},
         {{10, 20, 30}, {255, 255, 255}, {128, 208, 50}, {0, 0, 255}},
         {0, 128}},
    };
    for (const Case &c : cases) {
        Write(2, 2, c.type, c.depth, c.samples, false, c.palette, c.trns);
        std::vector<unsigned short> buf(4, 0x1111);
        ASSERT_EQ(LoadPng(buf.data(), path_.c_str(), buf.size()), 0) << c.name;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(buf[i], Folded(c.want[i])) << c.name << " pixel " << i;
        }
    }
}

TEST_F(Png, MissingFileLeavesTheBufferAsItWas) {
    unlink(path_.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadPng(bkbmp, path_.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error on open png file:" + path_ + "\n");
    for (unsigned short p : bkbmp) {
        ASSERT_EQ(p, 0);
    }
}

TEST_F(Png, PictureLargerThanItsBufferIsRefused) {
    std::vector<Rgba> px(10 * 10, Rgba{255, 255, 255, 255});
    WriteRgba(10, 10, px);
    // Exactly 99 pixels on the heap: a write past them is caught under AddressSanitizer.
    unsigned short *buf = new unsigned short[99];
    std::fill(buf, buf + 99, 0x4242);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadPng(buf, path_.c_str(), 99), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(path_), std::string::npos);
    EXPECT_TRUE(std::all_of(buf, buf + 99, [](unsigned short p) { return p == 0x4242; }));
    delete[] buf;

    unsigned short *fits = new unsigned short[100];
    EXPECT_EQ(LoadPng(fits, path_.c_str(), 100), 0);
    EXPECT_EQ(fits[99], 0xFFFF);
    delete[] fits;

    // The list bar's buffer holds 800 x 38: a picture of 800 x 40 does not fit.
    WriteRgba(800, 40, std::vector<Rgba>(800 * 40, Rgba{1, 2, 3, 255}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadPng(pngfourslist, path_.c_str()), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pngfourslist[0], 0);
}

TEST_F(Png, DecodingErrorLeavesTheBufferAsItWas) {
    std::vector<Rgba> px;
    for (int i = 0; i < 64 * 64; i++) {
        px.push_back(Rgba{(unsigned char)i, (unsigned char)(i >> 4), 7, 255});
    }
    WriteRgba(64, 64, px);
    FILE *fp = fopen(path_.c_str(), "rb");
    std::vector<unsigned char> file(1 << 16);
    file.resize(fread(file.data(), 1, file.size(), fp));
    fclose(fp);

    struct {
        const char *name;
        std::vector<unsigned char> bytes;
    } broken[] = {
        {"cut_in_image_data",
         std::vector<unsigned char>(file.begin(), file.begin() + file.size() / 2)},
        {"header_only", std::vector<unsigned char>(file.begin(), file.begin() + 33)},
        {"not_a_png", std::vector<unsigned char>(200, 'x')},
        {"empty", {}},
        {"bad_image_data", file},
    };
    // Flip bytes inside the compressed image data (past the IHDR chunk).
    for (size_t i = 60; i < broken[4].bytes.size() - 20; i += 7) {
        broken[4].bytes[i] ^= 0x5A;
    }
    for (auto &b : broken) {
        fp = fopen(path_.c_str(), "wb");
        fwrite(b.bytes.data(), 1, b.bytes.size(), fp);
        fclose(fp);
        std::vector<unsigned short> buf(64 * 64, 0x4242);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadPng(buf.data(), path_.c_str(), buf.size()), -1) << b.name;
        testing::internal::GetCapturedStderr();
        EXPECT_NE(testing::internal::GetCapturedStdout().find(path_), std::string::npos);
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](unsigned short p) {
            return p == 0x4242;
        })) << b.name;
    }
    // The loader is still sound afterwards.
    WriteRgba(64, 64, px);
    std::vector<unsigned short> buf(64 * 64);
    EXPECT_EQ(LoadPng(buf.data(), path_.c_str(), buf.size()), 0);
    EXPECT_EQ(buf[100], Folded(px[100]));
}

}  // namespace
