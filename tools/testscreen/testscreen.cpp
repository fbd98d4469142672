// testscreen: draws a test screen of the front panel on the frame device.
//
//   testscreen [--page N] [--usr DIR] [--fb DEVICE]
//
// Loads the fonts and pictures as the program does at start-up (from DIR,
// "/usr" by default) and draws page N (0 by default): 0 is text at every font
// size in both languages, 1 every small picture, 2 the background, 3 the boot
// logo. Take a look with fbshot.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "jukebox/lcd.h"
#include "tools/testscreen/screens.h"

namespace {

using testscreen::Cell;
using testscreen::TextRow;

// The 64-pixel ASCII table has no string call of its own: each glyph goes
// up as a sprite, ink in the text colour and see-through elsewhere.
void Text64(CFBdevLcd &lcd, int x, int y, const char *s, unsigned short fg) {
    constexpr int kW = 32, kH = 64, kGlyph = kW / 8 * kH;
    std::vector<unsigned short> sprite(kW * kH);
    for (const unsigned char *p = (const unsigned char *)s; *p; p++, x += kW) {
        unsigned c = *p < 128 ? *p : 0;
        const unsigned char *g = asc64fonts + c * kGlyph;
        for (int i = 0; i < kW * kH; i++) {
            sprite[i] = (g[i / 8] & (0x80 >> (i % 8))) ? fg : 0;
        }
        lcd.DispMem2Lcd(sprite.data(), x, y, x + kW, y + kH);
    }
}

void DrawText(CFBdevLcd &lcd, const TextRow &r) {
    if (r.size == 64) {
        testscreen::Box b = testscreen::TextBox(r);
        Text64(lcd, b.x0, r.y, r.text, r.fg);
    } else if (r.size == 48) {
        lcd.DispString48Mid(r.x, r.y, r.text, r.fg, 0);
    } else if (r.centred) {
        lcd.DispString32Mid(r.x, r.y, r.text, r.fg, 0);
    } else {
        lcd.DispString32(r.x, r.y, r.text, r.fg, 0);
    }
}

int Usage() {
    fprintf(stderr, "usage: testscreen [--page 0-%d] [--usr DIR] [--fb DEVICE]\n",
            testscreen::kPages - 1);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    int page = 0;
    std::string usr = "/usr";
    const char *fb = "/dev/fb0";
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) {
            return Usage();
        }
        if (strcmp(argv[i], "--page") == 0) {
            char *end = nullptr;
            long v = strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 0 || v >= testscreen::kPages) {
                return Usage();
            }
            page = (int)v;
        } else if (strcmp(argv[i], "--usr") == 0) {
            usr = argv[++i];
        } else if (strcmp(argv[i], "--fb") == 0) {
            fb = argv[++i];
        } else {
            return Usage();
        }
    }

    static CFBdevLcd lcd;
    if (lcd.Init(fb) != 1) {
        fprintf(stderr, "testscreen: no panel at %s\n", fb);
        return 1;
    }
    if (testscreen::LoadStartupFiles(usr, lcd) != 0) {
        fprintf(stderr, "testscreen: start-up files missing under %s\n", usr.c_str());
        return 1;
    }
    lcd.BindFonts();

    // The start-up buffers are shared (the highlighted home icons replace
    // the normal ones, the background gets the icons drawn in): each picture
    // shown is decoded again on its own, from the same file.
    std::map<std::string, std::vector<unsigned short>> pictures;
    for (const Cell &c : testscreen::Cells()) {
        std::vector<unsigned short> &buf = pictures[c.name];
        buf.assign((size_t)c.w * c.h, 0);
        std::string path = usr + "/icons/" + c.name + ".png";
        if (LoadPng(buf.data(), path.c_str(), buf.size()) != 0) {
            return 1;
        }
    }

    const std::vector<unsigned short> &bk = pictures["mpbk"];
    lcd.DispBmp(bk.data(), 0, 0, kLcdWidth, kLcdHeight);
    if (page == 0) {
        for (const TextRow &r : testscreen::TextRows()) DrawText(lcd, r);
    }
    for (const Cell &c : testscreen::Cells()) {
        if (c.page != page) {
            continue;
        }
        const unsigned short *img = pictures[c.name].data();
        if (c.w == kLcdWidth && c.h == kLcdHeight) {
            lcd.DispBmp(img, c.x, c.y, c.x + c.w, c.y + c.h);
        } else {
            lcd.DispMem2Lcd(img, c.x, c.y, c.x + c.w, c.y + c.h);
        }
    }
    return 0;
}
