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

// The pictures of the start-up load, as the program has them.
using Picture = StartupPicture;

// The program's start-up loads from the tree under usr ("/usr" on the
// device): all pictures, the normal home icons drawn into the background,
// then the five font tables. Gives the number of files that failed.
inline int LoadStartupFiles(const std::string &usr, CFBdevLcd &lcd) {
    int failed = 0;
    for (const Picture &p : StartupPictures()) {
        std::string path = usr + "/icons/" + p.name + ".png";
        failed += LoadPng(p.buf, path.c_str(), p.cap) != 0;
        if (p.home >= 0) {
            // The home cells: 80 pixels wide, the last one at 720.
            int x = (p.home == 5 ? 720 : p.home * 80) + 8;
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
