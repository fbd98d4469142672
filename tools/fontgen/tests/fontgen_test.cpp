// Checks the font tables the build generates: their sizes, glyphs that must
// show ink where a reader expects it, blank codes, and that a rebuild gives
// the same bytes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Table {
    const char *file;
    int w, h, glyphs;
    size_t bytes;
};

const Table kAsc32{"asc32.fnt", 16, 32, 128, 8192};
const Table kAsc48{"asc48.fnt", 24, 48, 128, 18432};
const Table kAsc64{"asc64.fnt", 32, 64, 128, 32768};
const Table kHz32{"hzk32.fnt", 32, 32, 8176, 1046528};
const Table kHz48{"hzk48.fnt", 48, 48, 8176, 2354688};

std::vector<unsigned char> slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

class Glyph {
  public:
    Glyph(const std::vector<unsigned char> &t, const Table &tab, int index)
        : tab_(tab), row_((tab.w + 7) / 8), p_(&t[static_cast<size_t>(index) * row_ * tab.h]) {}
    bool ink(int x, int y) const { return p_[y * row_ + x / 8] & (0x80 >> (x % 8)); }
    int count() const {
        int n = 0;
        for (int y = 0; y < tab_.h; ++y)
            for (int x = 0; x < tab_.w; ++x) n += ink(x, y);
        return n;
    }
    // Longest run of ink down column x / along row y.
    int column_run(int x) const {
        int best = 0, run = 0;
        for (int y = 0; y < tab_.h; ++y) best = std::max(best, run = ink(x, y) ? run + 1 : 0);
        return best;
    }
    int row_run(int y) const {
        int best = 0, run = 0;
        for (int x = 0; x < tab_.w; ++x) best = std::max(best, run = ink(x, y) ? run + 1 : 0);
        return best;
    }

  private:
    const Table &tab_;
    int row_;
    const unsigned char *p_;
};

int gb_index(int code) {
    return ((code >> 8) - 0xA1) * 94 + ((code & 0xFF) - 0xA1);
}

int run(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/fontgen_test.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

TEST(FontTables, HaveTheirExactSizes) {
    for (const Table *t : {&kAsc32, &kAsc48, &kAsc64, &kHz32, &kHz48}) {
        EXPECT_EQ(slurp(std::string(FONT_DIR "/") + t->file).size(), t->bytes) << t->file;
        EXPECT_EQ(static_cast<size_t>((t->w + 7) / 8 * t->h * t->glyphs), t->bytes) << t->file;
    }
}

TEST(FontTables, CapitalIIsAStemInTheMiddle) {
    for (const Table *t : {&kAsc32, &kAsc48, &kAsc64}) {
        auto data = slurp(std::string(FONT_DIR "/") + t->file);
        ASSERT_EQ(data.size(), t->bytes);
        Glyph g(data, *t, 'I');
        int mid = t->w / 2;
        EXPECT_TRUE(g.ink(mid, t->h / 2) || g.ink(mid - 1, t->h / 2)) << t->file;
        EXPECT_GE(std::max(g.column_run(mid), g.column_run(mid - 1)), t->h / 2) << t->file;
        for (int x : {0, t->w - 1})
            for (int y : {0, t->h - 1}) EXPECT_FALSE(g.ink(x, y)) << t->file << " corner";
        // Baseline and cap height: descenders below, nothing above the I's top.
        Glyph gq(data, *t, 'g');
        int i_bottom = 0, g_bottom = 0;
        for (int y = 0; y < t->h; ++y) {
            for (int x = 0; x < t->w; ++x) {
                if (g.ink(x, y))
                    i_bottom = y;
                if (gq.ink(x, y))
                    g_bottom = y;
            }
        }
        EXPECT_GT(g_bottom, i_bottom + t->h / 10) << t->file;
    }
}

TEST(FontTables, ControlCodesAndSpaceAreBlankButTheArrows) {
    for (const Table *t : {&kAsc32, &kAsc48, &kAsc64}) {
        auto data = slurp(std::string(FONT_DIR "/") + t->file);
        ASSERT_EQ(data.size(), t->bytes);
        for (int c : {0, 1, 10, 31, 32, 127}) EXPECT_EQ(Glyph(data, *t, c).count(), 0) << c;
        for (int c = '!'; c < 127; ++c) EXPECT_GT(Glyph(data, *t, c).count(), 0) << c;
        for (int c : {26, 27}) EXPECT_GT(Glyph(data, *t, c).count(), 0) << c;  // arrows
    }
}

TEST(FontTables, ChineseStrokesWhereExpected) {
    for (const Table *t : {&kHz32, &kHz48}) {
        auto data = slurp(std::string(FONT_DIR "/") + t->file);
        ASSERT_EQ(data.size(), t->bytes);
        // 中: a vertical stroke through most of the cell near the middle column.
        Glyph zhong(data, *t, gb_index(0xD6D0));
        int best = 0;
        for (int x = t->w / 2 - 2; x <= t->w / 2 + 1; ++x)
            best = std::max(best, zhong.column_run(x));
        EXPECT_GE(best, t->h * 3 / 4) << t->file;
        // 一: one horizontal stroke across the middle band, empty above and below.
        Glyph yi(data, *t, gb_index(0xD2BB));
        int widest = 0;
        for (int y = t->h / 3; y < t->h * 2 / 3; ++y) widest = std::max(widest, yi.row_run(y));
        EXPECT_GE(widest, t->w * 3 / 4) << t->file;
        for (int y = 0; y < t->h / 4; ++y) EXPECT_EQ(yi.row_run(y), 0) << t->file << " row " << y;
        // 啊 is glyph 1410, the first of the character rows.
        EXPECT_EQ(gb_index(0xB0A1), 1410);
        EXPECT_GT(Glyph(data, *t, 1410).count(), t->w * t->h / 10) << t->file;
    }
}

TEST(FontTables, UnassignedCodesAreBlank) {
    for (const Table *t : {&kHz32, &kHz48}) {
        auto data = slurp(std::string(FONT_DIR "/") + t->file);
        ASSERT_EQ(data.size(), t->bytes);
        // Glyph 0 (ideographic space) also stands in for every code off the table.
        for (int code : {0xA1A1, 0xAAA1, 0xAFFE, 0xA2AB, 0xD7FA})
            EXPECT_EQ(Glyph(data, *t, gb_index(code)).count(), 0) << std::hex << code;
        // Full-width Latin sits in row 3 and is drawn.
        EXPECT_GT(Glyph(data, *t, gb_index(0xA3C1)).count(), 0);
    }
}

TEST(FontTables, ChineseCharactersNeverTouchTheirNeighbours) {
    for (const Table *t : {&kHz32, &kHz48}) {
        auto data = slurp(std::string(FONT_DIR "/") + t->file);
        ASSERT_EQ(data.size(), t->bytes);
        int top = t->h, bottom = -1, left = t->w, right = -1;
        for (int i = gb_index(0xB0A1); i < t->glyphs; ++i) {
            Glyph g(data, *t, i);
            for (int y = 0; y < t->h; ++y) {
                EXPECT_FALSE(g.ink(0, y) || g.ink(t->w - 1, y)) << t->file << " glyph " << i;
                for (int x = 0; x < t->w; ++x) {
                    if (!g.ink(x, y))
                        continue;
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
            }
            if (HasFailure())
                return;
        }
        // The ink of all characters together is centred and fills the cell.
        EXPECT_LE(std::abs(top - (t->h - 1 - bottom)), 1) << t->file;
        EXPECT_LE(std::abs(left - (t->w - 1 - right)), 1) << t->file;
        EXPECT_GE(bottom - top + 1, t->h * 7 / 8) << t->file;
    }
}

TEST(Fontgen, RebuildGivesTheSameBytes) {
    TempDir dir;
    ASSERT_EQ(run({FONTGEN, "ascii", FONT_MONO, "32", dir.path + "/a.fnt"}), 0);
    ASSERT_EQ(run({FONTGEN, "gb2312", FONT_CJK, "32", dir.path + "/h.fnt"}), 0);
    EXPECT_EQ(slurp(dir.path + "/a.fnt"), slurp(FONT_DIR "/asc32.fnt"));
    EXPECT_EQ(slurp(dir.path + "/h.fnt"), slurp(FONT_DIR "/hzk32.fnt"));
}

TEST(Fontgen, RejectsBadRequestsWithoutWritingAFile) {
    TempDir dir;
    std::string out = dir.path + "/x.fnt";
    struct Case {
        std::vector<std::string> args;
        int rc;
    } cases[] = {
        {{FONTGEN, "ascii", FONT_MONO, "40", out}, 2},
        {{FONTGEN, "gb2312", FONT_CJK, "64", out}, 2},
        {{FONTGEN, "ascii", FONT_MONO, "32"}, 2},
        {{FONTGEN, "ascii", "-t", "300", FONT_MONO, "32", out}, 2},
        {{FONTGEN, "ascii", dir.path + "/missing.ttf", "32", out}, 1},
        {{FONTGEN, "gb2312", FONT_MONO, "32", out}, 1},  // no Chinese in it
        {{FONTGEN, "mirror", FONT_MONO, "32", out}, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.args), c.rc) << c.args[1] << " " << c.args[c.args.size() - 2];
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
}

TEST(Fontgen, PreviewDrawsTheTextFromTheTables) {
    TempDir dir;
    std::string png = dir.path + "/p.png";
    ASSERT_EQ(
        run({FONTGEN, "preview", "32", FONT_DIR "/asc32.fnt", FONT_DIR "/hzk32.fnt", "SD卡", png}),
        0);
    auto bytes = slurp(png);
    ASSERT_GT(bytes.size(), 24u);
    // Width in the header: 4 columns of 16 pixels and the 8-pixel border.
    unsigned w = bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
    unsigned h = bytes[20] << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
    EXPECT_EQ(w, 4u * 16 + 16);
    EXPECT_EQ(h, 32u + 16);
}

}  // namespace
