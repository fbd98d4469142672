// The test screens on the simulated device, taken with fbshot: every picture
// sits in its cell exactly as decoded and is not blank, every text line is
// its glyphs from the font tables with ink for every character, and nothing
// is drawn outside the cells and lines.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "jukebox/common.h"
#include "jukebox/lcd.h"
#include "tools/testscreen/screens.h"
#include "tools/tests_common/run_tool.h"

namespace {

using testscreen::Cell;

// Draws a page and takes it with fbshot; the shot back as RGB565.
std::vector<unsigned short> Shot(int page) {
    std::string png = std::string(SHOT_DIR) + "/page-" + std::to_string(page) + ".png";
    EXPECT_EQ(RunTool(TESTSCREEN, {"--page", std::to_string(page)}).status, 0);
    EXPECT_EQ(RunTool(FBSHOT, {png}).status, 0);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    std::vector<unsigned short> px;
    if (!png_image_begin_read_from_file(&img, png.c_str())) {
        ADD_FAILURE() << "no shot " << png;
        return px;
    }
    EXPECT_EQ(img.width, (unsigned)kLcdWidth);
    EXPECT_EQ(img.height, (unsigned)kLcdHeight);
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) ||
        rgb.size() != (size_t)kLcdPixels * 3) {
        ADD_FAILURE() << "unreadable shot " << png;
        return px;
    }
    px.resize(kLcdPixels);
    for (int i = 0; i < kLcdPixels; i++) {
        px[i] = RGB888toRGB565(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
    return px;
}

// Width and height a PNG file declares.
bool FileSize(const std::string &path, int *w, int *h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        return false;
    }
    *w = (int)img.width;
    *h = (int)img.height;
    png_image_free(&img);
    return true;
}

// The pixels a line of text must give over the background, glyph by glyph
// from the font tables: ink in the text colour, the background elsewhere.
void ExpectText(const testscreen::TextRow &r, const std::vector<unsigned short> &bk,
                std::vector<unsigned short> *want) {
    char gbk[256] = {};
    ASSERT_GE(utf2gbk(r.text, strlen(r.text), gbk, sizeof gbk - 1), 0);
    testscreen::Box b = testscreen::TextBox(r);
    int x = b.x0;
    for (const unsigned char *p = (const unsigned char *)gbk; *p;) {
        const unsigned char *glyph;
        int w;
        if (*p < 0x80) {
            unsigned c = *p++;
            w = r.size / 2;
            glyph = r.size == 32   ? asc32fonts + c * 64
                    : r.size == 48 ? asc48fonts + c * 144
                                   : asc64fonts + c * 256;
        } else {
            ASSERT_NE(r.size, 64);
            int i = HzGlyphIndex(p[0], p[1]);
            p += 2;
            w = r.size;
            glyph = r.size == 32 ? hz32fonts + i * 128 : hz48fonts + i * 288;
        }
        for (int y = 0; y < r.size; y++) {
            for (int gx = 0; gx < w; gx++) {
                size_t at = (size_t)(r.y + y) * kLcdWidth + x + gx;
                bool ink = glyph[y * (w / 8) + gx / 8] & (0x80 >> (gx % 8));
                (*want)[at] = ink ? r.fg : bk[at];
            }
        }
        x += w;
    }
    EXPECT_EQ(x, b.x1);
}

class TestScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const Cell &c : testscreen::Cells()) {
            std::vector<unsigned short> &buf = pics_[c.name];
            buf.assign((size_t)c.w * c.h, 0);
            std::string path = "/usr/icons/" + c.name + ".png";
            int w = 0, h = 0;
            ASSERT_TRUE(FileSize(path, &w, &h)) << path;
            ASSERT_EQ(w, c.w) << path;
            ASSERT_EQ(h, c.h) << path;
            ASSERT_EQ(LoadPng(buf.data(), path.c_str(), buf.size()), 0) << path;
        }
    }
    std::map<std::string, std::vector<unsigned short>> pics_;
};

TEST_F(TestScreen, StartupPicturesAllHaveACell) {
    std::map<std::string, int> placed;
    for (const Cell &c : testscreen::Cells()) placed[c.name]++;
    for (const testscreen::Picture &p : StartupPictures()) {
        EXPECT_EQ(placed[p.name], 1) << p.name;
    }
    EXPECT_EQ(placed["bootlogo"], 1);
}

TEST_F(TestScreen, PicturesSitInTheirCellsAsDecoded) {
    const std::vector<unsigned short> &bk = pics_["mpbk"];
    for (int page = 1; page < testscreen::kPages; page++) {
        SCOPED_TRACE("page " + std::to_string(page));
        std::vector<unsigned short> shot = Shot(page);
        ASSERT_EQ(shot.size(), (size_t)kLcdPixels);
        // The background with each picture of the page over it, see-through
        // pixels of the small ones showing the background.
        std::vector<unsigned short> want = bk;
        std::vector<bool> covered(kLcdPixels, false);
        for (const Cell &c : testscreen::Cells()) {
            if (c.page != page) {
                continue;
            }
            ASSERT_GE(c.x, 0);
            ASSERT_GE(c.y, 0);
            ASSERT_LE(c.x + c.w, kLcdWidth) << c.name;
            ASSERT_LE(c.y + c.h, kLcdHeight) << c.name;
            const std::vector<unsigned short> &img = pics_[c.name];
            bool full = c.w == kLcdWidth && c.h == kLcdHeight;
            int ink = 0;
            for (int y = 0; y < c.h; y++) {
                for (int x = 0; x < c.w; x++) {
                    size_t i = (size_t)(c.y + y) * kLcdWidth + c.x + x;
                    EXPECT_FALSE(covered[i]) << c.name << " overlaps another cell";
                    covered[i] = true;
                    unsigned short p = img[(size_t)y * c.w + x];
                    if (full || (p != 0x0000 && p != 0x00FF)) {
                        want[i] = p;
                        // A full screen is blank when flat.
                        ink += p != (full ? img[0] : bk[i]);
                    }
                }
            }
            // A tenth of a cell at least differs from what lies under it.
            EXPECT_GE(ink * 10, c.w * c.h) << c.name << " is blank";
            int wrong = 0;
            for (int y = c.y; y < c.y + c.h; y++) {
                for (int x = c.x; x < c.x + c.w; x++) {
                    wrong += shot[(size_t)y * kLcdWidth + x] != want[(size_t)y * kLcdWidth + x];
                }
            }
            EXPECT_EQ(wrong, 0) << c.name;
        }
        int outside = 0;
        for (int i = 0; i < kLcdPixels; i++) outside += !covered[i] && shot[i] != bk[i];
        EXPECT_EQ(outside, 0);
    }
}

TEST_F(TestScreen, TextLinesAreTheirGlyphsInPlace) {
    std::vector<unsigned short> shot = Shot(0);
    ASSERT_EQ(shot.size(), (size_t)kLcdPixels);
    const std::vector<unsigned short> &bk = pics_["mpbk"];
    ASSERT_EQ(LoadASC32Fonts(), 1);
    ASSERT_EQ(LoadASC48Fonts(), 1);
    ASSERT_EQ(LoadASC64Fonts(), 1);
    ASSERT_EQ(LoadHZ32Fonts(), 1);
    ASSERT_EQ(LoadHZ48Fonts(), 1);
    std::vector<unsigned short> want = bk;
    std::vector<bool> inbox(kLcdPixels, false);
    std::map<int, int> sizes;
    for (const testscreen::TextRow &r : testscreen::TextRows()) {
        SCOPED_TRACE(r.text);
        sizes[r.size]++;
        testscreen::Box b = testscreen::TextBox(r);
        ASSERT_GE(b.x0, 0);
        ASSERT_LE(b.x1, kLcdWidth);
        ASSERT_LE(b.y1, kLcdHeight);
        ExpectText(r, bk, &want);
        int ink = 0, wrong = 0;
        for (int y = b.y0; y < b.y1; y++) {
            for (int x = b.x0; x < b.x1; x++) {
                size_t i = (size_t)y * kLcdWidth + x;
                EXPECT_FALSE(inbox[i]) << "boxes overlap";
                inbox[i] = true;
                ink += shot[i] == r.fg;
                wrong += shot[i] != want[i];
            }
        }
        // Glyph for glyph as the tables have them, and strokes cover a good
        // part of the line.
        EXPECT_EQ(wrong, 0);
        int area = (b.x1 - b.x0) * (b.y1 - b.y0);
        EXPECT_GE(ink * 20, area);
        // Every character but a space has ink in its own cells: none
        // dropped, none cut off.
        int colw = r.size / 2, col = 0;
        for (const unsigned char *p = (const unsigned char *)r.text; *p;) {
            int cols = *p < 0x80 ? 1 : 2;
            bool space = *p == ' ';
            p++;
            while ((*p & 0xC0) == 0x80) p++;
            int x0 = b.x0 + col * colw, chink = 0;
            for (int y = b.y0; y < b.y1; y++) {
                for (int x = x0; x < x0 + cols * colw; x++) {
                    chink += shot[(size_t)y * kLcdWidth + x] == r.fg;
                }
            }
            EXPECT_EQ(chink > 0, !space) << "character at column " << col;
            col += cols;
        }
    }
    EXPECT_GT(sizes[32], 0);
    EXPECT_GT(sizes[48], 0);
    EXPECT_GT(sizes[64], 0);
    int outside = 0;
    for (int i = 0; i < kLcdPixels; i++) outside += !inbox[i] && shot[i] != bk[i];
    EXPECT_EQ(outside, 0);
}

}  // namespace
