// A plain model of the screen: every operation walks its pixels one by one
// through a bounds-tested pixel write. Tests compare the real screen with it;
// the display benchmark measures against it.
#ifndef JUKEBOX_TESTS_LCD_REFERENCE_H
#define JUKEBOX_TESTS_LCD_REFERENCE_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "jukebox/lcd.h"

struct RefScreen {
    std::vector<unsigned short> mem = std::vector<unsigned short>(kLcdPixels);

    // Out of line, as a per-pixel call into the screen class would be.
    __attribute__((noinline)) int DrawPixel(int w, int h, int x, int y, unsigned short c) {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            return -1;
        }
        mem[y * w + x] = c;
        return 0;
    }
    __attribute__((noinline)) int xDrawPixel(int w, int h, int x, int y, unsigned short c) {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            return -1;
        }
        mem[y * w + x] ^= c;
        return 0;
    }
    __attribute__((noinline)) int BkPixelCopy(const unsigned short *src, int w, int h, int x,
                                              int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            return -1;
        }
        mem[y * w + x] = src[y * w + x];
        return 0;
    }
    __attribute__((noinline)) static int DispMemPixel(unsigned short *buf, int w, int h, int x,
                                                      int y, unsigned short c) {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            return -1;
        }
        buf[y * w + x] = c;
        return 0;
    }

    void FillRect(int x1, int y1, int x2, int y2, unsigned short c) {
        for (int y = y1; y < y2; y++) {
            for (int x = x1; x < x2; x++) {
                DrawPixel(kLcdWidth, kLcdHeight, x, y, c);
            }
        }
    }
    void xFillRect(int x1, int y1, int x2, int y2, unsigned short c) {
        for (int y = y1; y < y2; y++) {
            for (int x = x1; x < x2; x++) {
                xDrawPixel(kLcdWidth, kLcdHeight, x, y, c);
            }
        }
    }
    void DrawRect(int x1, int y1, int x2, int y2, int width, unsigned short c) {
        FillRect(x1, y1, x2, y1 + width, c);
        FillRect(x1, y1, x1 + width, y2, c);
        FillRect(x2 - width, y1, x2, y2, c);
        FillRect(x1 + width, y2 - width, x2, y2, c);
    }
    void DispMem(const unsigned short *src, int x1, int y1, int x2, int y2) {
        for (int y = y1; y < y2; y++) {
            for (int x = x1; x < x2; x++) {
                BkPixelCopy(src, kLcdWidth, kLcdHeight, x, y);
            }
        }
    }
    void DispMem2Lcd(const unsigned short *img, int x1, int y1, int x2, int y2) {
        int w = x2 - x1;
        for (int i = 0; i < y2 - y1; i++) {
            for (int j = 0; j < w; j++) {
                unsigned short p = img[i * w + j];
                if (p != 0x0000 && p != 0x00FF) {
                    DrawPixel(kLcdWidth, kLcdHeight, x1 + j, y1 + i, p);
                }
            }
        }
    }
    void DispBmp(const unsigned short *img, int x1, int y1, int x2, int y2) {
        int w = x2 - x1;
        for (int i = 0; i < y2 - y1; i++) {
            for (int j = 0; j < w; j++) {
                DrawPixel(kLcdWidth, kLcdHeight, x1 + j, y1 + i, img[i * w + j]);
            }
        }
    }
    static void DispMem2Mem(const unsigned short *img, int x1, int y1, int x2, int y2,
                            unsigned short *dst) {
        int w = x2 - x1;
        for (int i = 0; i < y2 - y1; i++) {
            for (int j = 0; j < w; j++) {
                DispMemPixel(dst, kLcdWidth, kLcdHeight, x1 + j, y1 + i, img[i * w + j]);
            }
        }
    }

    // One glyph: rows top down, each row's bytes left to right, MSB leftmost.
    void Glyph(const unsigned char *g, int bytesperrow, int rows, int x, int y, unsigned short fg,
               unsigned short bg) {
        for (int r = 0; r < rows; r++) {
            for (int b = 0; b < bytesperrow; b++) {
                unsigned char bits = g[r * bytesperrow + b];
                for (int k = 0; k < 8; k++) {
                    int px = x + b * 8 + k;
                    if (bits & (0x80 >> k)) {
                        DrawPixel(kLcdWidth, kLcdHeight, px, y + r, fg);
                    } else if (bg != 0) {
                        DrawPixel(kLcdWidth, kLcdHeight, px, y + r, bg);
                    }
                }
            }
        }
    }
    void Char32(int c, int x, int y, unsigned short fg, unsigned short bg) {
        Glyph(asc32fonts + c * 64, 2, 32, x, y, fg, bg);
    }
    void Char48(int c, int x, int y, unsigned short fg, unsigned short bg) {
        Glyph(asc48fonts + c * 144, 3, 48, x, y, fg, bg);
    }
    void Hz32(int glyph, int x, int y, unsigned short fg, unsigned short bg) {
        Glyph(hz32fonts + glyph * 128, 4, 32, x, y, fg, bg);
    }
    void Hz48(int glyph, int x, int y, unsigned short fg, unsigned short bg) {
        Glyph(hz48fonts + glyph * 288, 6, 48, x, y, fg, bg);
    }

    // A GBK text at 32 pixels from x, one glyph per character, no limit.
    void Text32(const char *gbk, int x, int y, unsigned short fg, unsigned short bg) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(gbk);
        while (*p) {
            if (*p <= 128) {
                Char32(*p == 128 ? 0 : *p, x, y, fg, bg);
                x += 16;
                p++;
            } else {
                int i = (p[0] - 0xA1) * 94 + (p[1] - 0xA1);
                Hz32(i < 0 || i >= kHzGlyphs ? 0 : i, x, y, fg, bg);
                x += 32;
                p += 2;
            }
        }
    }
};

// Font tables of made-up glyphs, every glyph different, so a test sees which
// glyph went where without depending on real letter shapes.
inline void FillSyntheticFonts() {
    auto fill = [](unsigned char *t, size_t n, unsigned seed) {
        uint32_t s = seed;
        for (size_t i = 0; i < n; i++) {
            s = s * 1103515245u + 12345u;
            t[i] = (unsigned char)(s >> 16);
        }
    };
    fill(asc32fonts, kAsc32Bytes, 1);
    fill(asc48fonts, kAsc48Bytes, 2);
    fill(hz32fonts, kHz32Bytes, 3);
    fill(hz48fonts, kHz48Bytes, 4);
}

#endif
