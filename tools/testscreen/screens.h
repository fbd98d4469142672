// The test screens: every font table and every picture the front panel loads
// at start-up, laid out on the panel. Shared by the drawing program, its
// check and the boot-cost benchmark, so all three agree on what is where.
#ifndef TOOLS_TESTSCREEN_SCREENS_H
#define TOOLS_TESTSCREEN_SCREENS_H

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "jukebox/lcd.h"

namespace testscreen {

// A picture file and the buffer the program decodes it into.
struct Picture {
    std::string name;  // file name under icons/ without ".png"
    unsigned short *buf;
    size_t cap;  // pixels
    int w, h;
};

// Every picture in the order the program loads it at start-up, into the same
// buffers and with the same capacities. The normal home icons are loaded
// into the slots the highlighted ones take over right after.
inline std::vector<Picture> StartupPictures() {
    static const char *const kNormal[6] = {"myfav_n", "mmc_n", "usb_n", "bt_n", "wifi_n", "sys_n"};
    static const char *const kActive[6] = {"myfav_a", "mmc_a", "usb_a", "bt_a", "wifi_a", "sys_a"};
    static const char *const k48[15] = {
        "media-playback-favorite", "media-playback-stop_d", "media-playback-delete",
        "media-playback-replay_d", "media-skip-backward",   "media-seek-backward",
        "media-playback-start",    "media-seek-forward",    "media-skip-forward",
        "media-playback-pause",    "appointment-soon",      "printer-printing",
        "security-high",           "security-low",          "trophy-bronze"};
    static const char *const k32[7] = {"fav32x32", "mmc32x32",    "usb32x32",  "yes32x32",
                                       "no32x32",  "folder32x32", "audio32x32"};
    static const char *const kNet[6] = {"wifi_net",   "wifi_ap",     "bt_enable",
                                        "bt_disable", "dlna_enable", "dlna_disable"};
    const int k64 = 64 * 64, k48px = 48 * 48, k32px = 32 * 32;
    std::vector<Picture> p;
    p.push_back({"mpbk", bkbmp, (size_t)kLcdPixels, kLcdWidth, kLcdHeight});
    for (int i = 0; i < 6; i++)
        p.push_back({kNormal[i], pngicons64_n + i * k64, (size_t)k64, 64, 64});
    for (int i = 0; i < 6; i++)
        p.push_back({kActive[i], pngicons64_n + i * k64, (size_t)k64, 64, 64});
    for (int i = 0; i < 15; i++)
        p.push_back({k48[i], pngicons48 + i * k48px, (size_t)k48px, 48, 48});
    p.push_back({"media-playback-stop_e", pngicons48 + 16 * k48px, (size_t)k48px, 48, 48});
    p.push_back({"media-playback-replay_e", pngicons48 + 17 * k48px, (size_t)k48px, 48, 48});
    for (int i = 0; i < 7; i++)
        p.push_back({k32[i], pngicons32 + i * k32px, (size_t)k32px, 32, 32});
    p.push_back({"net_wireless48x48", pngicons32 + 7 * k32px, (size_t)3 * k32px, 48, 48});
    p.push_back({"cancel32x32", pngicons32 + 10 * k32px, (size_t)k32px, 32, 32});
    p.push_back({"playback-pause32x32", pngicons32 + 11 * k32px, (size_t)k32px, 32, 32});
    p.push_back({"playback-start32x32", pngicons32 + 12 * k32px, (size_t)k32px, 32, 32});
    for (int i = 0; i < 5; i++) {
        char name[16];
        snprintf(name, sizeof name, "wifi_sig_lp%d", i);
        p.push_back({name, wifisignl + i * k32px, (size_t)k32px, 32, 32});
        snprintf(name, sizeof name, "wifi_sig_op%d", i);
        p.push_back({name, wifisigno + i * k32px, (size_t)k32px, 32, 32});
    }
    for (int i = 0; i < 6; i++)
        p.push_back({kNet[i], netstatus + i * k32px, (size_t)k32px, 32, 32});
    p.push_back({"btn200x50", btnbmp, sizeof btnbmp / sizeof btnbmp[0], 200, 50});
    p.push_back(
        {"list800x40", pngfourslist, sizeof pngfourslist / sizeof pngfourslist[0], 800, 38});
    return p;
}

// The program's start-up loads from the tree under usr ("/usr" on the
// device): all pictures, the normal home icons drawn into the background,
// then the five font tables. Gives the number of files that failed.
inline int LoadStartupFiles(const std::string &usr, CFBdevLcd &lcd) {
    int failed = 0;
    for (const Picture &p : StartupPictures()) {
        std::string path = usr + "/icons/" + p.name + ".png";
        failed += LoadPng(p.buf, path.c_str(), p.cap) != 0;
        if (p.name.size() > 2 && p.name.compare(p.name.size() - 2, 2, "_n") == 0) {
            // The home cells: 80 pixels wide, the last one at 720.
            int i = (int)((p.buf - pngicons64_n) / (64 * 64));
            int x = (i == 5 ? 720 : i * 80) + 8;
            lcd.DispMem2Mem(p.buf, x, 8, x + 64, 72, bkbmp);
        }
    }
    std::string fonts = usr + "/fs/fonts/";
    failed += LoadHZ48Fonts((fonts + "hzk48.fnt").c_str()) != 1;
    failed += LoadASC48Fonts((fonts + "asc48.fnt").c_str()) != 1;
    failed += LoadASC64Fonts((fonts + "asc64.fnt").c_str()) != 1;
    failed += LoadHZ32Fonts((fonts + "hzk32.fnt").c_str()) != 1;
    failed += LoadASC32Fonts((fonts + "asc32.fnt").c_str()) != 1;
    return failed;
}

// Where a picture goes on the test screens.
struct Cell {
    int page;
    std::string name;
    int x, y, w, h;
};

constexpr int kPages = 4;

// Page 1 tiles the small pictures in rows by size; pages 2 and 3 are the
// full-screen background and boot logo.
inline std::vector<Cell> Cells() {
    std::vector<Cell> cells;
    std::vector<std::string> home, s48, s32;
    std::string button, bar;
    for (const Picture &p : StartupPictures()) {
        if (p.name == "mpbk") {
            continue;
        } else if (p.w == 64) {
            home.push_back(p.name);
        } else if (p.w == 48) {
            s48.push_back(p.name);
        } else if (p.w == 32) {
            s32.push_back(p.name);
        } else if (p.w == 200) {
            button = p.name;
        } else {
            bar = p.name;
        }
    }
    // Rows centred on the screen: n pictures of width w, step apart.
    auto row = [&](const std::vector<std::string> &names, size_t from, size_t n, int w, int step,
                   int y) {
        int x0 = (kLcdWidth - ((int)n - 1) * step - w) / 2;
        for (size_t i = 0; i < n && from + i < names.size(); i++) {
            cells.push_back({1, names[from + i], x0 + (int)i * step, y, w, w});
        }
    };
    row(home, 0, 6, 64, 140, 10);
    row(home, 6, 6, 64, 140, 84);
    size_t half48 = (s48.size() + 1) / 2, half32 = (s32.size() + 1) / 2;
    row(s48, 0, half48, 48, 86, 160);
    row(s48, half48, s48.size() - half48, 48, 86, 220);
    row(s32, 0, half32, 32, 58, 282);
    row(s32, half32, s32.size() - half32, 32, 58, 326);
    cells.push_back({1, button, 300, 372, 200, 50});
    cells.push_back({1, bar, 0, 434, 800, 38});
    cells.push_back({2, "mpbk", 0, 0, kLcdWidth, kLcdHeight});
    cells.push_back({3, "bootlogo", 0, 0, kLcdWidth, kLcdHeight});
    return cells;
}

// A line of text on page 0. size is the font height (32, 48 or 64); centred
// lines are centred on x.
struct TextRow {
    int size;
    bool centred;
    int x, y;
    unsigned short fg;
    const char *text;
};

// Labels of the front panel in both languages at every size the tables have.
// The 64-pixel table is ASCII only: digits, as the clock and volume use them.
inline std::vector<TextRow> TextRows() {
    const unsigned short white = RGB888toRGB565(255, 255, 255);
    const unsigned short green = RGB888toRGB565(128, 208, 50);
    return {
        {32, false, 16, 12, white, "我的歌集  mmc/sd 卡  usb 盘  蓝牙音乐  设置"},
        {32, false, 16, 52, white, "My favorite  mmc/sd card  usb disk  Options"},
        {32, false, 16, 92, white, "wifi设置  编辑歌集  机器名称  固件更新  关于本机"},
        {32, false, 16, 132, white, "Bluetooth audio  Wifi audio  Device name  About"},
        {32, true, 400, 172, green, "语言, 低音音量等 设置"},
        {48, true, 400, 220, white, "蓝牙音乐  DLNA & AIRPLAY"},
        {48, true, 400, 280, green, "系统设置  System setup"},
        {64, true, 400, 344, white, "02:47 / 04:15"},
        {32, true, 400, 428, white, "格式 Format  采样率 Samples  通道 Channel"},
    };
}

// Columns of a UTF-8 line: one for an ASCII character, two for a Chinese one.
inline int Columns(const char *s) {
    int cols = 0;
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        if (*p < 0x80) {
            cols++;
        } else if ((*p & 0xC0) == 0xC0) {
            cols += 2;
        }
    }
    return cols;
}

// The box a text row's glyph cells cover: x0 <= x < x1, y0 <= y < y1.
struct Box {
    int x0, y0, x1, y1;
};
inline Box TextBox(const TextRow &r) {
    int colw = r.size / 2;
    int w = Columns(r.text) * colw;
    int x = r.centred ? r.x - w / 2 : r.x;
    return {x, r.y, x + w, r.y + r.size};
}

}  // namespace testscreen

#endif
