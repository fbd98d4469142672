#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jukebox/lcd.h"
#include "jukebox/tests/lcd_reference.h"
#include "jukebox/tests/panel.h"

namespace {

constexpr unsigned short kFg = 0xFFE0;
constexpr unsigned short kBg = 0x0010;

using Text = Panel;

TEST(Glyphs, DoubleByteAddressing) {
    struct {
        unsigned char lead, trail;
        int glyph;
    } cases[] = {
        {0xB0, 0xA1, 1410}, {0xA1, 0xA1, 0},  {0xA1, 0xA2, 1},    {0xD6, 0xD0, 5029},
        {0xF7, 0xFC, 8175}, {0xF7, 0xFE, 0},  {0x81, 0x40, 0},    {0xFF, 0xFF, 0},
        {0xA0, 0xFF, 0},    {0xA2, 0xA0, 93}, {0xB0, 0x41, 1314},
    };
    for (auto &c : cases) {
        EXPECT_EQ(HzGlyphIndex(c.lead, c.trail), c.glyph)
            << std::hex << (int)c.lead << (int)c.trail;
    }
}

TEST_F(Text, GlyphPrimitivesMatchPixelWalk) {
    // Cells inside and across every edge, opaque and transparent.
    const int at[][2] = {{100, 100}, {-7, 10}, {790, 200}, {300, -20}, {500, 460}, {-100, -100}};
    for (auto &p : at) {
        for (unsigned short bg : {kBg, (unsigned short)0}) {
            lcd_.PutsChar32('A', p[0], p[1], kFg, bg);
            ref_.Char32('A', p[0], p[1], kFg, bg);
            lcd_.PutsChar48('z', p[0] + 20, p[1], kFg, bg);
            ref_.Char48('z', p[0] + 20, p[1], kFg, bg);
            lcd_.PutsHZ32(1410 * 128, p[0], p[1] + 40, kFg, bg);
            ref_.Hz32(1410, p[0], p[1] + 40, kFg, bg);
            lcd_.PutsHZ48(8175 * 288, p[0] + 40, p[1] + 40, kFg, bg);
            ref_.Hz48(8175, p[0] + 40, p[1] + 40, kFg, bg);
            lcd_.PutsASC32(3 * 64, p[0], p[1], kFg, bg);
            ref_.Char32(3, p[0], p[1], kFg, bg);
            lcd_.PutsASC48(5 * 144, p[0], p[1], kFg, bg);
            ref_.Char48(5, p[0], p[1], kFg, bg);
            ASSERT_TRUE(SameScreen()) << p[0] << "," << p[1] << " bg " << bg;
        }
    }
    // Offsets past a table draw nothing rather than read beyond it.
    lcd_.PutsHZ32(8176 * 128, 0, 0, kFg, kBg);
    lcd_.PutsASC48(128 * 144, 0, 0, kFg, kBg);
    lcd_.PutsChar32(200, 0, 0, kFg, kBg);
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, CentredAbcStartsAt376) {
    lcd_.DispString32Mid(400, 100, "ABC", kFg, kBg);
    ref_.Text32("ABC", 376, 100, kFg, kBg);
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, StringsMatchTheirGlyphsPlacedByHand) {
    // Mixed GBK: single bytes one column, double bytes two.
    lcd_.DispString32(10, 50,
                      "A\xB0\xA1"
                      "b",
                      kFg, kBg);
    ref_.Char32('A', 10, 50, kFg, kBg);
    ref_.Hz32(1410, 26, 50, kFg, kBg);
    ref_.Char32('b', 58, 50, kFg, kBg);
    // UTF-8 is converted: U+4E2D U+6587 are GBK D6D0 CEC4.
    lcd_.DispString32(10, 100, "\xE4\xB8\xAD\xE6\x96\x87!", kFg, kBg);
    ref_.Hz32(5029, 10, 100, kFg, kBg);
    ref_.Hz32(HzGlyphIndex(0xCE, 0xC4), 42, 100, kFg, kBg);
    ref_.Char32('!', 74, 100, kFg, kBg);
    // 48 pixels centred: 4 columns of 24 around 400.
    lcd_.DispString48Mid(400, 200, "x\xD6\xD0y", kFg, kBg);
    ref_.Char48('x', 352, 200, kFg, kBg);
    ref_.Hz48(5029, 376, 200, kFg, kBg);
    ref_.Char48('y', 424, 200, kFg, kBg);
    // UTF-8 is centred by its GBK columns: two characters, 4 columns.
    lcd_.DispString32Mid(400, 400, "\xE4\xB8\xAD\xE6\x96\x87", kFg, kBg);
    ref_.Hz32(5029, 368, 400, kFg, kBg);
    ref_.Hz32(HzGlyphIndex(0xCE, 0xC4), 400, 400, kFg, kBg);
    // A byte of 128 is ASCII glyph 0.
    lcd_.DispString32(500, 300, "\x80", kFg, kBg);
    ref_.Char32(0, 500, 300, kFg, kBg);
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, BadTrailIsReportedAndDrawn) {
    struct {
        int size;
        const char *message;
    } cases[] = {{32, "error hz code on 32\n"}, {48, "error hz code on 48\n"}};
    for (auto &c : cases) {
        testing::internal::CaptureStdout();
        if (c.size == 32) {
            lcd_.DispString32(0, 0, "\xB0\x41", kFg, kBg);
            ref_.Hz32(1314, 0, 0, kFg, kBg);
        } else {
            lcd_.DispString48Mid(100, 100, "\xB0\x41", kFg, kBg);
            ref_.Hz48(1314, 76, 100, kFg, kBg);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, WalkEndsAtTheNulAfterALoneLeadByte) {
    // Exactly sized, so that a read past the NUL is caught under AddressSanitizer.
    const char text[] = "AB\xB0";
    std::vector<char> s(text, text + sizeof(text));
    lcd_.DispString32(0, 0, s.data(), kFg, kBg);
    ref_.Text32("AB", 0, 0, kFg, kBg);
    EXPECT_TRUE(SameScreen());
    EXPECT_EQ(lcd_.DispStr32Lim(0, 40, s.data(), kFg, kBg, 10), 2);
    EXPECT_EQ(lcd_.DispString32Lim(0, 80, s.data(), kFg, kBg, 3), 2);
    std::vector<char> lone(1, '\xE4');
    lone.push_back(0);
    lcd_.DispSongName48Mid(400, 300, lone.data(), kFg, kBg);
    ref_.Text32("AB", 0, 40, kFg, kBg);
    ref_.Text32("AB", 0, 80, kFg, kBg);
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, TransparentBackgroundKeepsThePictureBetweenStrokes) {
    lcd_.DispString32(100, 100, "Hi", kFg, 0);
    ref_.Text32("Hi", 100, 100, kFg, 0);
    EXPECT_TRUE(SameScreen());
    // A glyph pixel without ink still shows the background that was there.
    const unsigned char *h = asc32fonts + 'H' * 64;
    int row = 0, col = 0;
    while (h[row * 2 + col / 8] & (0x80 >> (col % 8))) {
        col++;
        if (col == 16) {
            col = 0;
            row++;
        }
    }
    int i = (100 + row) * 800 + 100 + col;
    unsigned short before = ref_.mem[i];
    EXPECT_EQ(lcd_.m_pfbmem[i], before);
    lcd_.DispString32(100, 100, "Hi", kFg, kBg);
    EXPECT_EQ(lcd_.m_pfbmem[i], kBg);
}

std::string Ascii(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        s += (char)('A' + i % 26);
    }
    return s;
}

struct LimCase {
    const char *name;
    std::string text;  // GBK
    int lim;
    int result;
    std::string drawn;  // GBK drawn from x, ".." included
};

const LimCase kLimCases[] = {
    {"fifty_cut_at_44", Ascii(50), 44, 44, Ascii(42) + ".."},
    {"fortyfour_whole", Ascii(44), 44, 44, Ascii(44)},
    {"short_whole", "abc", 10, 3, "abc"},
    // A double-byte character straddling lim - 2 is drawn whole before the mark.
    {"straddle", "a\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4", 6, 7, "a\xB0\xA1\xB0\xA2.."},
    {"one_over", Ascii(5), 4, 4, "AB.."},
};

class Lim : public Panel, public ::testing::WithParamInterface<LimCase> {};

TEST_P(Lim, MarkedTruncation) {
    const LimCase &c = GetParam();
    EXPECT_EQ(lcd_.DispString32Lim(8, 200, c.text.c_str(), kFg, kBg, c.lim), c.result);
    ref_.Text32(c.drawn.c_str(), 8, 200, kFg, kBg);
    EXPECT_TRUE(SameScreen());
}

TEST_P(Lim, CentredMarkedTruncationCentresOnAtMostLim) {
    const LimCase &c = GetParam();
    int cols = std::min((int)c.text.size(), c.lim);
    EXPECT_EQ(lcd_.DispStr32Lim_m(400, 200, c.text.c_str(), kFg, kBg, c.lim), c.result);
    ref_.Text32(c.drawn.c_str(), 400 - cols * 8, 200, kFg, kBg);
    EXPECT_TRUE(SameScreen());
}

INSTANTIATE_TEST_SUITE_P(Display, Lim, ::testing::ValuesIn(kLimCases),
                         [](const ::testing::TestParamInfo<LimCase> &i) { return i.param.name; });

TEST_F(Text, UnmarkedTruncation) {
    struct {
        std::string text;
        int lim;
        int result;
        std::string drawn;
    } cases[] = {
        {Ascii(10), 4, 4, Ascii(4)},
        {"ab\xB0\xA1xyz", 3, 4, "ab\xB0\xA1"},  // may end one past lim
        {"xyz", 0, 1, "x"},                     // at least one character
        {"\xB0\xA1z", 0, 2, "\xB0\xA1"},
        {"ab", 10, 2, "ab"},
        {"", 10, 0, ""},
    };
    int y = 0;
    for (auto &c : cases) {
        EXPECT_EQ(lcd_.DispStr32Lim(16, y, c.text.c_str(), kFg, kBg, c.lim), c.result) << c.text;
        ref_.Text32(c.drawn.c_str(), 16, y, kFg, kBg);
        y += 40;
    }
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, LongUtf8StopsAtTheEndOfTheConversionBuffer) {
    std::string s;
    for (int i = 0; i < 200; i++) {
        s += "\xE4\xB8\xAD";  // 600 bytes, 400 in GBK
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(lcd_.DispStr32Lim(0, 0, s.c_str(), kFg, kBg, 1000), 254);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("E2BIG  error ", 0), 0u);
}

// Song names: one line of up to 27 columns 36 pixels down, or two lines of 28.
TEST_F(Text, SongNameOfTwentyBytesIsOneLineLower) {
    std::string s = Ascii(20);
    lcd_.DispSongName48Mid(400, 100, s.c_str(), kFg, kBg);
    for (int i = 0; i < 20; i++) {
        ref_.Char48(s[i], 400 - 240 + i * 24, 136, kFg, kBg);
    }
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, SongNameOfThirtyBytesIsTwoLines) {
    std::string s = Ascii(30);
    lcd_.DispSongName48Mid(400, 100, s.c_str(), kFg, kBg);
    for (int i = 0; i < 27; i++) {
        ref_.Char48(s[i], 400 - 336 + i * 24, 100, kFg, kBg);
    }
    // The second line is centred by n - 28 columns, though three remain.
    for (int i = 27; i < 30; i++) {
        ref_.Char48(s[i], 400 - 24 + (i - 27) * 24, 148, kFg, kBg);
    }
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, LongSongNameIsCutWithAMarkOnTheSecondLine) {
    std::string s = Ascii(70);
    lcd_.DispSongName48Mid(400, 100, s.c_str(), kFg, kBg);
    for (int i = 0; i < 27; i++) {
        ref_.Char48(s[i], 64 + i * 24, 100, kFg, kBg);
    }
    for (int i = 0; i < 25; i++) {
        ref_.Char48(s[27 + i], 64 + i * 24, 148, kFg, kBg);
    }
    ref_.Char48('.', 64 + 25 * 24, 148, kFg, kBg);
    ref_.Char48('.', 64 + 26 * 24, 148, kFg, kBg);
    EXPECT_TRUE(SameScreen());
}

TEST_F(Text, SongNameLineBreakKeepsDoubleByteCharactersWhole) {
    // 26 ASCII columns, then a double-byte character reaching column 28.
    std::string s = Ascii(26) + "\xB0\xA1" + "xy";
    lcd_.DispSongName48Mid(400, 0, s.c_str(), kFg, kBg);
    for (int i = 0; i < 26; i++) {
        ref_.Char48(s[i], 64 + i * 24, 0, kFg, kBg);
    }
    ref_.Hz48(1410, 64 + 26 * 24, 0, kFg, kBg);
    ref_.Char48('x', 400 - 24, 48, kFg, kBg);
    ref_.Char48('y', 400, 48, kFg, kBg);
    EXPECT_TRUE(SameScreen());
}

class Fonts : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *dir = getenv("TMPDIR");
        dir_ = std::string(dir ? dir : "/tmp") + "/fonts-XXXXXX";
        ASSERT_NE(mkdtemp(&dir_[0]), nullptr);
    }
    void TearDown() override {
        unlink((dir_ + "/f").c_str());
        rmdir((dir_ + "/d").c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
};

TEST_F(Fonts, LoadersFillTheirTables) {
    struct {
        int (*load)(const char *);
        unsigned char *table;
        size_t size;
    } loaders[] = {
        {LoadASC32Fonts, asc32fonts, kAsc32Bytes}, {LoadASC48Fonts, asc48fonts, kAsc48Bytes},
        {LoadASC64Fonts, asc64fonts, kAsc64Bytes}, {LoadHZ32Fonts, hz32fonts, kHz32Bytes},
        {LoadHZ48Fonts, hz48fonts, kHz48Bytes},
    };
    std::string f = dir_ + "/f";
    for (auto &l : loaders) {
        // One byte longer than the table: the rest of the file is not read.
        std::vector<unsigned char> data(l.size + 1);
        for (size_t i = 0; i < data.size(); i++) {
            data[i] = (unsigned char)(i * 31 + 7);
        }
        FILE *fp = fopen(f.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(data.data(), 1, data.size(), fp);
        fclose(fp);
        EXPECT_EQ(l.load(f.c_str()), 1);
        EXPECT_EQ(memcmp(l.table, data.data(), l.size), 0);

        // A short file leaves the rest of the table as it was.
        memset(l.table, 0, l.size);
        fp = fopen(f.c_str(), "wb");
        fwrite("\x11\x22\x33", 1, 3, fp);
        fclose(fp);
        EXPECT_EQ(l.load(f.c_str()), 1);
        EXPECT_EQ(l.table[0], 0x11);
        EXPECT_EQ(l.table[2], 0x33);
        EXPECT_EQ(l.table[3], 0);
        EXPECT_EQ(l.table[l.size - 1], 0);
    }
}

TEST_F(Fonts, LoaderFailuresAreReported) {
    std::string missing = dir_ + "/missing.fnt";
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadHZ32Fonts(missing.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: cannot open fonts " + missing + ".\n");
    std::string d = dir_ + "/d";
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadASC32Fonts(d.c_str()), -1);  // a directory opens but cannot be read
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "read fonts error\n");
}

TEST(Fonts2, BindFontsHandsTheTablesToTheScreen) {
    CFBdevLcd lcd;
    EXPECT_EQ(lcd.m_phz32fonts, nullptr);
    lcd.BindFonts();
    EXPECT_EQ(lcd.m_phz48fonts, hz48fonts);
    EXPECT_EQ(lcd.m_pasc48fonts, asc48fonts);
    EXPECT_EQ(lcd.m_phz32fonts, hz32fonts);
    EXPECT_EQ(lcd.m_pasc32fonts, asc32fonts);
}

}  // namespace
