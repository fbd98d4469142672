#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jukebox/common.h"

namespace {

std::string Repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) {
        r += s;
    }
    return r;
}

const std::string kZhong = "\xE4\xB8\xAD";  // U+4E2D

TEST(IsUtf8, MajorityTest) {
    struct {
        const char *name;
        std::string text;
        int want;
    } cases[] = {
        {"empty", "", 0},
        {"ascii", "Hello, world 123", 0},
        {"two_chinese", "\xE4\xB8\xAD\xE6\x96\x87", 1},
        {"fifty_percent", kZhong + "\xB0", 0},
        {"ninety_percent", Repeat(kZhong, 10) + "\xB0", 0},
        {"ninety_one_percent", Repeat(kZhong, 11) + "\xB0", 1},
        {"gbk", "\xD6\xD0\xCE\xC4", 0},
        {"two_byte", "caf\xC3\xA9", 1},
        {"four_byte", "\xF0\x9F\x98\x80", 1},
        {"five_byte", "\xF8\x88\x80\x80\x80", 1},
        {"six_byte", "\xFC\x84\x80\x80\x80\x80", 1},
        {"fe_ff", Repeat(kZhong, 11) + "\xFE\xFF", 0},
        {"lone_continuation", "a\x80", 0},
        {"missing_continuation",
         "\xE4\xB8"
         "a",
         0},
        // A lead whose run breaks restarts the test at the next byte.
        {"broken_then_good", Repeat(kZhong, 20) + "\xE4\xB8\xAD\xAD", 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(is_utf8(c.text.c_str()), c.want) << c.name;
    }
    EXPECT_EQ(is_utf8(nullptr), 0);
}

TEST(IsUtf8, LookAheadStopsAtTheNul) {
    // Leads that promise more bytes than the string has, in exactly sized
    // buffers: a read past the NUL is caught under AddressSanitizer.
    for (const char *lead :
         {"\xC3", "\xE4\xB8", "\xF0\x9F\x98", "\xF8\x88\x80\x80", "\xFC\x84\x80\x80\x80"}) {
        std::string s = lead;
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back(0);
        EXPECT_EQ(is_utf8(buf.data()), 0) << s.size();
    }
}

TEST(IsUtf8, ContinuationByte) {
    struct {
        unsigned char c;
        int want;
    } cases[] = {{0x80, 1}, {0xBF, 1}, {0xAD, 1}, {0x7F, 0}, {0xC0, 0}, {0x00, 0}, {0xFF, 0}};
    for (auto &c : cases) {
        EXPECT_EQ(is_utf8_special_byte(c.c), c.want) << (int)c.c;
    }
}

TEST(Utf8, CodePointEncoding) {
    struct {
        unsigned int cp;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x4E2D, "\xE4\xB8\xAD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (auto &c : cases) {
        char out[8] = {};
        EXPECT_EQ(UnicodetoUTF8(c.cp, out), (int)c.bytes.size()) << std::hex << c.cp;
        EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes) << std::hex << c.cp;
    }
    EXPECT_EQ(UnicodetoUTF8(0x4E2D, nullptr), 0);
}

TEST(Utf8, WideStrings) {
    const unsigned int two[] = {0x4E2D, 0x6587};
    // outlen 6: 3 bytes are below 6 - 2, 6 are not.
    char out6[6];
    EXPECT_EQ(ws2utf(two, sizeof(two), out6, sizeof(out6)), -1);
    EXPECT_EQ(std::string(out6, 6), "\xE4\xB8\xAD\xE6\x96\x87");

    char out[16];
    memset(out, 0x55, sizeof(out));
    EXPECT_EQ(ws2utf(two, sizeof(two), out, sizeof(out)), 6);
    EXPECT_EQ(std::string(out, 8), std::string("\xE4\xB8\xAD\xE6\x96\x87\0\0", 8));

    // Only the low 16 bits count; a trailing partial unit is not read.
    const unsigned int wide[] = {'a', 0x1F600, 0x10041};
    EXPECT_EQ(ws2utf(wide, sizeof(wide) - 2, out, sizeof(out)), 4);
    EXPECT_EQ(std::string(out, 4), "a\xEF\x98\x80");

    EXPECT_EQ(ws2utf(two, 0, out, sizeof(out)), 0);
    EXPECT_EQ(out[0], 0);

    // Outputs too small for one character or for the terminator are never overrun.
    for (size_t n : {0, 1, 2}) {
        std::vector<char> tiny(n);
        EXPECT_EQ(ws2utf(two, sizeof(two), tiny.data(), n), -1) << n;
    }
    std::vector<char> one(1);
    EXPECT_EQ(ws2utf(two, 0, one.data(), 1), -1);
}

TEST(Trim, TrailingBlanks) {
    struct {
        std::string in, out;
    } cases[] = {{"abc  ", "abc"}, {"   ", ""},  {"", ""},       {"a\t ", "a\t"},
                 {"a \n", "a \n"}, {" a", " a"}, {"a b ", "a b"}};
    for (auto &c : cases) {
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back(0);
        StrRTrim(buf.data());
        EXPECT_EQ(std::string(buf.data()), c.out) << "'" << c.in << "'";
    }
}

TEST(Convert, BetweenUtf8AndGbk) {
    char out[16];
    EXPECT_EQ(utf2gbk("\xE4\xB8\xAD\xE6\x96\x87"
                      "a",
                      7, out, sizeof(out)),
              0);
    EXPECT_EQ(std::string(out, 6), std::string("\xD6\xD0\xCE\xC4"
                                               "a\0",
                                               6));
    EXPECT_EQ(gbk2utf("\xD6\xD0\xCE\xC4", 4, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "\xE4\xB8\xAD\xE6\x96\x87");
    // Outside GBK, GB18030 has four-byte forms.
    EXPECT_EQ(utf2gbk("\xF0\x9F\x98\x80", 4, out, sizeof(out)), 0);
    EXPECT_EQ(strlen(out), 4u);
}

TEST(Convert, FailuresAreReportedWithWhatWasLeft) {
    struct {
        const char *name;
        const char *from;
        std::string in;
        size_t outlen;
        int result;
        std::string message;
        std::string converted;
    } cases[] = {
        {"bad_charset", "no-such-charset", "abc", 8, -1, "error on iconv_open\n", ""},
        {"invalid", "utf-8",
         "ab\xFF"
         "cd",
         8, -1,
         "EILSEQ error \xFF"
         "cd\n",
         "ab"},
        {"incomplete", "utf-8", "ab\xE4\xB8", 8, -1, "EINVAL error \xE4\xB8\n", "ab"},
        {"full", "utf-8", "\xE4\xB8\xAD\xE6\x96\x87", 3, -1, "E2BIG  error \xE6\x96\x87\n",
         "\xD6\xD0"},
    };
    for (auto &c : cases) {
        std::vector<char> out(c.outlen, 0x55);
        // The input is not NUL-terminated: only its own bytes may be printed.
        std::vector<char> in(c.in.begin(), c.in.end());
        testing::internal::CaptureStdout();
        EXPECT_EQ(code_convert(c.from, "gb18030", in.data(), in.size(), out.data(), out.size()),
                  c.result)
            << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        if (c.name != std::string("bad_charset")) {
            EXPECT_EQ(std::string(out.data(), c.converted.size()), c.converted) << c.name;
            EXPECT_EQ(out[c.converted.size()], 0) << c.name;
        }
    }
}

}  // namespace
