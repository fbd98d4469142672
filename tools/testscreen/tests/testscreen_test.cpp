// The test screens on the simulated device, taken with fbshot: every picture
// sits in its cell exactly as decoded and is not blank, every text line has
// ink inside its box and nothing is drawn outside the boxes.
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "jukebox/lcd.h"
#include "tools/testscreen/screens.h"

extern char **environ;

namespace {

using testscreen::Cell;

int Run(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Draws a page and takes it with fbshot; the shot back as RGB565.
std::vector<unsigned short> Shot(int page) {
    std::string png = std::string(SHOT_DIR) + "/page-" + std::to_string(page) + ".png";
    EXPECT_EQ(Run({TESTSCREEN, "--page", std::to_string(page)}), 0);
    EXPECT_EQ(Run({FBSHOT, png}), 0);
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
    for (const testscreen::Picture &p : testscreen::StartupPictures()) {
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

TEST_F(TestScreen, TextLinesHaveInkInsideTheirBoxesOnly) {
    std::vector<unsigned short> shot = Shot(0);
    ASSERT_EQ(shot.size(), (size_t)kLcdPixels);
    const std::vector<unsigned short> &bk = pics_["mpbk"];
    std::vector<bool> inbox(kLcdPixels, false);
    std::map<int, int> sizes;
    for (const testscreen::TextRow &r : testscreen::TextRows()) {
        SCOPED_TRACE(r.text);
        sizes[r.size]++;
        testscreen::Box b = testscreen::TextBox(r);
        ASSERT_GE(b.x0, 0);
        ASSERT_LE(b.x1, kLcdWidth);
        ASSERT_LE(b.y1, kLcdHeight);
        int ink = 0, other = 0;
        for (int y = b.y0; y < b.y1; y++) {
            for (int x = b.x0; x < b.x1; x++) {
                size_t i = (size_t)y * kLcdWidth + x;
                EXPECT_FALSE(inbox[i]) << "boxes overlap";
                inbox[i] = true;
                if (shot[i] == r.fg) {
                    ink++;
                } else {
                    other += shot[i] != bk[i];
                }
            }
        }
        // Strokes cover a good part of a line of glyphs, and every pixel is
        // either ink or the background.
        int area = (b.x1 - b.x0) * (b.y1 - b.y0);
        EXPECT_GE(ink * 20, area);
        EXPECT_EQ(other, 0);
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
