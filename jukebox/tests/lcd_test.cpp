#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "jukebox/lcd.h"
#include "jukebox/tests/lcd_reference.h"
#include "jukebox/tests/panel.h"

namespace {

struct Rect {
    int x1, y1, x2, y2;
};

// Inside, across every edge, outside, empty and reversed rectangles.
const Rect kRects[] = {
    {10, 20, 110, 70},     {0, 0, 800, 480},     {-30, -40, 50, 60},   {760, 450, 900, 600},
    {-100, 100, 900, 101}, {400, -5, 401, 485},  {100, 100, 100, 200}, {100, 100, 200, 100},
    {300, 300, 200, 400},  {300, 300, 400, 200}, {800, 0, 900, 480},   {0, 480, 800, 500},
    {-50, -50, 0, 0},      {799, 479, 800, 480}, {5, 7, 6, 8},
};

class Rects : public Panel, public ::testing::WithParamInterface<Rect> {};

TEST_P(Rects, FillMatchesPixelWalk) {
    Rect r = GetParam();
    lcd_.FillRect(r.x1, r.y1, r.x2, r.y2, 0x1234);
    ref_.FillRect(r.x1, r.y1, r.x2, r.y2, 0x1234);
    EXPECT_TRUE(SameScreen());
    lcd_.DrawLine(r.x1, r.y1, r.x2, r.y2, 0xF00F);
    ref_.FillRect(r.x1, r.y1, r.x2, r.y2, 0xF00F);
    EXPECT_TRUE(SameScreen());
}

TEST_P(Rects, XorMatchesPixelWalkAndTwiceRestores) {
    Rect r = GetParam();
    std::vector<unsigned short> before(lcd_.m_pfbmem, lcd_.m_pfbmem + kLcdPixels);
    lcd_.xFillRect(r.x1, r.y1, r.x2, r.y2, 0xFFFF);
    ref_.xFillRect(r.x1, r.y1, r.x2, r.y2, 0xFFFF);
    EXPECT_TRUE(SameScreen());
    lcd_.xFillRect(r.x1, r.y1, r.x2, r.y2, 0xFFFF);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), lcd_.m_pfbmem));
}

TEST_P(Rects, FramesMatchPixelWalk) {
    Rect r = GetParam();
    for (int width : {1, 3, 40}) {
        lcd_.DrawRect(r.x1, r.y1, r.x2, r.y2, width, (unsigned short)(0x0101 * width));
        ref_.DrawRect(r.x1, r.y1, r.x2, r.y2, width, (unsigned short)(0x0101 * width));
        EXPECT_TRUE(SameScreen()) << "width " << width;
    }
}

TEST_P(Rects, EraseFromBackgroundMatchesPixelWalk) {
    Rect r = GetParam();
    std::vector<unsigned short> bk(kLcdPixels);
    for (int i = 0; i < kLcdPixels; i++) {
        bk[i] = (unsigned short)(i * 7 + 3);
    }
    lcd_.DispMem(bk.data(), r.x1, r.y1, r.x2, r.y2);
    ref_.DispMem(bk.data(), r.x1, r.y1, r.x2, r.y2);
    EXPECT_TRUE(SameScreen());
}

// A picture as large as the rectangle, with see-through pixels sprinkled in.
std::vector<unsigned short> Picture(const Rect &r) {
    long w = r.x2 - r.x1, h = r.y2 - r.y1;
    std::vector<unsigned short> img(w > 0 && h > 0 ? w * h : 0);
    for (size_t i = 0; i < img.size(); i++) {
        img[i] = i % 5 == 0 ? 0x0000 : i % 7 == 0 ? 0x00FF : (unsigned short)(0x8000 + i);
    }
    return img;
}

TEST_P(Rects, PicturesMatchPixelWalk) {
    Rect r = GetParam();
    std::vector<unsigned short> img = Picture(r);
    lcd_.DispMem2Lcd(img.data(), r.x1, r.y1, r.x2, r.y2);
    ref_.DispMem2Lcd(img.data(), r.x1, r.y1, r.x2, r.y2);
    EXPECT_TRUE(SameScreen()) << "sprite";
    lcd_.DispBmp(img.data(), r.x1 + 3, r.y1 + 2, r.x2 + 3, r.y2 + 2);
    ref_.DispBmp(img.data(), r.x1 + 3, r.y1 + 2, r.x2 + 3, r.y2 + 2);
    EXPECT_TRUE(SameScreen()) << "opaque";

    std::vector<unsigned short> mine(kLcdPixels, 0x5555), theirs(kLcdPixels, 0x5555);
    lcd_.DispMem2Mem(img.data(), r.x1, r.y1, r.x2, r.y2, mine.data());
    RefScreen::DispMem2Mem(img.data(), r.x1, r.y1, r.x2, r.y2, theirs.data());
    EXPECT_TRUE(mine == theirs) << "into memory";
}

INSTANTIATE_TEST_SUITE_P(Display, Rects, ::testing::ValuesIn(kRects));

TEST_F(Panel, ExtremeCornersClipToTheScreen) {
    lcd_.FillRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0x0F0F);
    ref_.FillRect(0, 0, kLcdWidth, kLcdHeight, 0x0F0F);
    EXPECT_TRUE(SameScreen());
    // The right band runs from INT_MAX - INT_MAX = 0: the whole screen.
    lcd_.DrawRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 0x1111);
    ref_.FillRect(0, 0, kLcdWidth, kLcdHeight, 0x1111);
    EXPECT_TRUE(SameScreen());
    // Reversed corners: every band is empty.
    lcd_.DrawRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN, 5, 0x2222);
    lcd_.xFillRect(INT_MAX, 0, INT_MIN, 480, 0xFFFF);
    lcd_.DispMem(bkbmp, INT_MAX, INT_MIN, INT_MIN, INT_MAX);
    EXPECT_TRUE(SameScreen());
}

TEST_F(Panel, EmptyRectanglesDrawNothing) {
    const Rect empty[] = {
        {100, 100, 100, 200}, {100, 100, 200, 100}, {200, 100, 100, 200}, {100, 200, 200, 100}};
    for (const Rect &r : empty) {
        lcd_.FillRect(r.x1, r.y1, r.x2, r.y2, 0xFFFF);
        lcd_.xFillRect(r.x1, r.y1, r.x2, r.y2, 0xFFFF);
        lcd_.DispMem2Lcd(nullptr, r.x1, r.y1, r.x2, r.y2);
    }
    EXPECT_TRUE(SameScreen());
}

TEST_F(Panel, SpriteSkipsSeeThroughPixelsThatOpaquePictureDraws) {
    const unsigned short img[4] = {0x00FF, 0x0000, 0x1234, 0x00FE};
    lcd_.FillRect(0, 0, 4, 1, 0x7777);
    lcd_.DispMem2Lcd(img, 0, 0, 4, 1);
    EXPECT_EQ(lcd_.m_pfbmem[0], 0x7777);
    EXPECT_EQ(lcd_.m_pfbmem[1], 0x7777);
    EXPECT_EQ(lcd_.m_pfbmem[2], 0x1234);
    EXPECT_EQ(lcd_.m_pfbmem[3], 0x00FE);
    lcd_.DispBmp(img, 0, 0, 4, 1);
    EXPECT_EQ(lcd_.m_pfbmem[0], 0x00FF);
    EXPECT_EQ(lcd_.m_pfbmem[1], 0x0000);
}

TEST_F(Panel, PixelWritesAreBoundsTested) {
    struct {
        int x, y, result;
    } cases[] = {{0, 0, 0}, {799, 479, 0}, {-1, 0, -1}, {0, -1, -1}, {800, 0, -1}, {0, 480, -1}};
    std::vector<unsigned short> buf(kLcdPixels, 0), bk(kLcdPixels, 0xABCD);
    for (auto &c : cases) {
        EXPECT_EQ(lcd_.DrawPixel(800, 480, c.x, c.y, 0x1111), c.result);
        EXPECT_EQ(ref_.DrawPixel(800, 480, c.x, c.y, 0x1111), c.result);
        EXPECT_EQ(lcd_.xDrawPixel(800, 480, c.x, c.y, 0x0101), c.result);
        EXPECT_EQ(ref_.xDrawPixel(800, 480, c.x, c.y, 0x0101), c.result);
        EXPECT_EQ(lcd_.DispMemPixel(buf.data(), 800, 480, c.x, c.y, 0x2222), c.result);
        EXPECT_EQ(lcd_.BkPixelCopy(bk.data(), 800, 480, c.x, c.y), c.result);
        EXPECT_EQ(ref_.BkPixelCopy(bk.data(), 800, 480, c.x, c.y), c.result);
    }
    EXPECT_TRUE(SameScreen());
    EXPECT_EQ(buf[0], 0x2222);
    EXPECT_EQ(buf[kLcdPixels - 1], 0x2222);
    // A width larger than the screen's cannot reach past the mapping.
    EXPECT_EQ(lcd_.DrawPixel(100000, 480, 99999, 479, 0x3333), -1);
}

TEST_F(Panel, AnotherReaderOfTheFileSeesThePixels) {
    lcd_.FillRect(10, 1, 12, 2, 0xBEEF);
    int fd = open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    unsigned short px[3] = {};
    ASSERT_EQ(pread(fd, px, sizeof(px), (800 + 9) * 2), (ssize_t)sizeof(px));
    close(fd);
    EXPECT_NE(px[0], 0xBEEF);
    EXPECT_EQ(px[1], 0xBEEF);
    EXPECT_EQ(px[2], 0xBEEF);
}

TEST(Colour, Rgb888ToRgb565) {
    struct {
        unsigned char r, g, b;
        unsigned short want;
    } cases[] = {{255, 255, 255, 0xFFFF}, {128, 208, 50, 0x8686}, {0, 0, 0, 0x0000},
                 {7, 3, 7, 0x0000},       {255, 0, 0, 0xF800},    {0, 255, 0, 0x07E0},
                 {0, 0, 255, 0x001F}};
    for (auto &c : cases) {
        EXPECT_EQ(RGB888toRGB565(c.r, c.g, c.b), c.want) << (int)c.r << "," << (int)c.g;
    }
}

std::string TempPath() {
    const char *dir = getenv("TMPDIR");
    std::string p = std::string(dir ? dir : "/tmp") + "/fb-XXXXXX";
    int fd = mkstemp(&p[0]);
    close(fd);
    return p;
}

TEST(Init, RegularFileBecomesAFullSizePanel) {
    std::string path = TempPath();
    {
        CFBdevLcd lcd;
        EXPECT_EQ(lcd.Init(path.c_str()), 1);
        EXPECT_EQ(lcd.scrsize, 800 * 480 * 2);
        ASSERT_NE(lcd.m_pfbmem, nullptr);
        lcd.FillRect(0, 0, 800, 480, 0xFFFF);  // every byte of the mapping is backed
        EXPECT_EQ(lcd.m_pfbmem[kLcdPixels - 1], 0xFFFF);
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 800 * 480 * 2);
    unlink(path.c_str());
}

TEST(Init, FailuresAreReportedAndNothingIsDrawn) {
    struct {
        const char *device;
        int result;
        const char *message;
    } cases[] = {
        {"/nonexistent/fb0", -1, "Error: cannot open framebuffer device.\n"},
        {"/dev/null", -2, "Error reading fixed information.\n"},
    };
    for (auto &c : cases) {
        CFBdevLcd lcd;
        testing::internal::CaptureStdout();
        EXPECT_EQ(lcd.Init(c.device), c.result) << c.device;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(lcd.m_pfbmem, nullptr);
        // Every operation is harmless without a screen.
        unsigned short img[4] = {1, 2, 3, 4};
        lcd.FillRect(0, 0, 800, 480, 1);
        lcd.xFillRect(0, 0, 800, 480, 1);
        lcd.DrawRect(0, 0, 800, 480, 2, 1);
        lcd.DispMem(bkbmp, 0, 0, 800, 480);
        lcd.DispMem2Lcd(img, 0, 0, 2, 2);
        lcd.DispBmp(img, 0, 0, 2, 2);
        EXPECT_EQ(lcd.DrawPixel(800, 480, 1, 1, 1), -1);
        EXPECT_EQ(lcd.xDrawPixel(800, 480, 1, 1, 1), -1);
        EXPECT_EQ(lcd.BkPixelCopy(bkbmp, 800, 480, 1, 1), -1);
        FillSyntheticFonts();
        lcd.BindFonts();
        lcd.DispString32(0, 0, "ABC", 0xFFFF, 1);
        lcd.DispSongName48Mid(400, 0, "ABC", 0xFFFF, 1);
    }
}

TEST(Init, FailedMappingIsReported) {
    CFBdevLcd lcd;
    testing::internal::CaptureStdout();
    EXPECT_EQ(lcd.fb_mmap(-1, 4096), (void *)-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error on get fb mem\n");
}

}  // namespace
