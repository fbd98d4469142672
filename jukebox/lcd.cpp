#include "jukebox/lcd.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jukebox/common.h"

unsigned short bkbmp[kLcdPixels];
unsigned short pngicons64_n[7 * 64 * 64];
unsigned short pngicons48[18 * 48 * 48];
unsigned short pngicons32[15 * 32 * 32];
unsigned short wifisignl[5 * 32 * 32];
unsigned short wifisigno[5 * 32 * 32];
unsigned short netstatus[6 * 32 * 32];
unsigned short btnbmp[10000];
unsigned short pngfourslist[30400];

const std::vector<StartupPicture> &StartupPictures() {
    static const std::vector<StartupPicture> pictures = [] {
        static const char *const kNormal[6] = {"myfav_n", "mmc_n",  "usb_n",
                                               "bt_n",    "wifi_n", "sys_n"};
        static const char *const kActive[6] = {"myfav_a", "mmc_a",  "usb_a",
                                               "bt_a",    "wifi_a", "sys_a"};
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
        std::vector<StartupPicture> p;
        p.push_back({"mpbk", bkbmp, (size_t)kLcdPixels, kLcdWidth, kLcdHeight, -1});
        for (int i = 0; i < 6; i++)
            p.push_back({kNormal[i], pngicons64_n + i * k64, (size_t)k64, 64, 64, i});
        for (int i = 0; i < 6; i++)
            p.push_back({kActive[i], pngicons64_n + i * k64, (size_t)k64, 64, 64, -1});
        for (int i = 0; i < 15; i++)
            p.push_back({k48[i], pngicons48 + i * k48px, (size_t)k48px, 48, 48, -1});
        p.push_back({"media-playback-stop_e", pngicons48 + 16 * k48px, (size_t)k48px, 48, 48, -1});
        p.push_back(
            {"media-playback-replay_e", pngicons48 + 17 * k48px, (size_t)k48px, 48, 48, -1});
        for (int i = 0; i < 7; i++)
            p.push_back({k32[i], pngicons32 + i * k32px, (size_t)k32px, 32, 32, -1});
        // The wireless symbol is 48 x 48 in three 32 x 32 slots.
        p.push_back({"net_wireless48x48", pngicons32 + 7 * k32px, (size_t)3 * k32px, 48, 48, -1});
        p.push_back({"cancel32x32", pngicons32 + 10 * k32px, (size_t)k32px, 32, 32, -1});
        p.push_back({"playback-pause32x32", pngicons32 + 11 * k32px, (size_t)k32px, 32, 32, -1});
        p.push_back({"playback-start32x32", pngicons32 + 12 * k32px, (size_t)k32px, 32, 32, -1});
        for (int i = 0; i < 5; i++) {
            std::string n = std::to_string(i);
            p.push_back({"wifi_sig_lp" + n, wifisignl + i * k32px, (size_t)k32px, 32, 32, -1});
            p.push_back({"wifi_sig_op" + n, wifisigno + i * k32px, (size_t)k32px, 32, 32, -1});
        }
        for (int i = 0; i < 6; i++)
            p.push_back({kNet[i], netstatus + i * k32px, (size_t)k32px, 32, 32, -1});
        p.push_back({"btn200x50", btnbmp, sizeof btnbmp / sizeof btnbmp[0], 200, 50, -1});
        // Drawn 800 x 38: the rows its buffer holds.
        p.push_back({"list800x40", pngfourslist, sizeof pngfourslist / sizeof pngfourslist[0], 800,
                     38, -1});
        return p;
    }();
    return pictures;
}

unsigned char asc32fonts[kAsc32Bytes];
unsigned char asc48fonts[kAsc48Bytes];
unsigned char asc64fonts[kAsc64Bytes];
unsigned char hz32fonts[kHz32Bytes];
unsigned char hz48fonts[kHz48Bytes];

namespace {

constexpr int kScreenBytes = kLcdPixels * 2;

// The part of a rectangle that lies on the screen; false when none does.
struct Clip {
    int x0, y0, x1, y1;
};

bool ClipRect(long long x1, long long y1, long long x2, long long y2, Clip &c) {
    if (x1 < 0) {
        x1 = 0;
    }
    if (y1 < 0) {
        y1 = 0;
    }
    if (x2 > kLcdWidth) {
        x2 = kLcdWidth;
    }
    if (y2 > kLcdHeight) {
        y2 = kLcdHeight;
    }
    if (x1 >= x2 || y1 >= y2) {
        return false;
    }
    c = {(int)x1, (int)y1, (int)x2, (int)y2};
    return true;
}

// Rows are written eight pixels at a time as generic vectors (the compiler
// lowers them to what the target has); memcpy keeps the accesses free of
// alignment and aliasing assumptions.
typedef unsigned short Px8 __attribute__((vector_size(16)));

inline Px8 Load8(const unsigned short *p) {
    Px8 v;
    memcpy(&v, p, sizeof(v));
    return v;
}
inline void Store8(unsigned short *p, Px8 v) {
    memcpy(p, &v, sizeof(v));
}

// For each byte of glyph bits, the ink mask of its 8 pixels (MSB leftmost).
struct InkMasks {
    Px8 m[256];
    InkMasks() {
        for (int b = 0; b < 256; b++) {
            for (int k = 0; k < 8; k++) {
                m[b][k] = (b & (0x80 >> k)) ? 0xFFFF : 0;
            }
        }
    }
};

const InkMasks &Ink() {
    static const InkMasks ink;
    return ink;
}

int LoadFont(const char *path, unsigned char *table, size_t size) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        printf("Error: cannot open fonts %s.\n", path);
        return -1;
    }
    ssize_t n = read(fd, table, size);
    close(fd);
    if (n < 0) {
        printf("read fonts error\n");
        return -1;
    }
    return 1;
}

}  // namespace

int LoadHZ48Fonts(const char *path) {
    return LoadFont(path, hz48fonts, sizeof(hz48fonts));
}
int LoadASC48Fonts(const char *path) {
    return LoadFont(path, asc48fonts, sizeof(asc48fonts));
}
int LoadASC64Fonts(const char *path) {
    return LoadFont(path, asc64fonts, sizeof(asc64fonts));
}
int LoadHZ32Fonts(const char *path) {
    return LoadFont(path, hz32fonts, sizeof(hz32fonts));
}
int LoadASC32Fonts(const char *path) {
    return LoadFont(path, asc32fonts, sizeof(asc32fonts));
}

int HzGlyphIndex(unsigned char lead, unsigned char trail) {
    int i = (lead - 0xA1) * 94 + (trail - 0xA1);
    return (i < 0 || i >= kHzGlyphs) ? 0 : i;
}

unsigned short RGB888toRGB565(unsigned char red, unsigned char green, unsigned char blue) {
    return (unsigned short)((red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3);
}

int LoadPng(unsigned short *buffer, const char *path, size_t capacity) {
    FILE *fp = fopen(path, "rb");
    if (fp == nullptr) {
        printf("error on open png file:%s\n", path);
        return -1;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(fp);
        printf("error on decode png file:%s\n", path);
        return -1;
    }
    // Touched between setjmp and a longjmp from libpng: volatile.
    png_bytep volatile pixels = nullptr;
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(rows);
        free(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        printf("error on decode png file:%s\n", path);
        return -1;
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if ((unsigned long long)width * height > capacity) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        printf("error on png size %ux%u over %zu pixels:%s\n", (unsigned)width, (unsigned)height,
               capacity, path);
        return -1;
    }
    // Whatever the file holds, decode to 8-bit RGBA.
    int type = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t rowbytes = png_get_rowbytes(png, info);
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 ||
        rowbytes != (size_t)width * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        printf("error on png format:%s\n", path);
        return -1;
    }
    pixels = static_cast<png_bytep>(malloc(rowbytes * height + 1));
    rows = static_cast<png_bytepp>(malloc(sizeof(png_bytep) * height + 1));
    if (pixels == nullptr || rows == nullptr) {
        png_error(png, "out of memory");
    }
    for (png_uint_32 r = 0; r < height; r++) {
        rows[r] = pixels + rowbytes * r;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);

    // Decoded whole: only now is the caller's buffer touched.
    for (png_uint_32 r = 0; r < height; r++) {
        const png_byte *p = rows[r];
        unsigned short *out = buffer + (size_t)width * r;
        for (png_uint_32 c = 0; c < width; c++, p += 4) {
            unsigned a = p[3];
            out[c] =
                RGB888toRGB565((unsigned char)(p[0] * a / 255), (unsigned char)(p[1] * a / 255),
                               (unsigned char)(p[2] * a / 255));
        }
    }
    free(rows);
    free(pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    return 0;
}

CFBdevLcd::CFBdevLcd()
    : m_pfbmem(nullptr),
      linecolor(0),
      fontcolor(0),
      scrsize(0),
      m_phz48fonts(nullptr),
      m_pasc48fonts(nullptr),
      m_phz32fonts(nullptr),
      m_pasc32fonts(nullptr),
      gbkbuffer() {}

CFBdevLcd::~CFBdevLcd() {
    if (m_pfbmem != nullptr) {
        munmap(m_pfbmem, (size_t)scrsize);
    }
}

void *CFBdevLcd::fb_mmap(int fd, unsigned int len) {
    void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        printf("error on get fb mem\n");
        return (void *)-1;
    }
    return p;
}

int CFBdevLcd::Init(const char *device) {
    if (m_pfbmem != nullptr) {
        munmap(m_pfbmem, (size_t)scrsize);
        m_pfbmem = nullptr;
    }
    int fd = open(device, O_RDWR);
    if (fd <= 0) {
        if (fd == 0) {
            close(fd);
        }
        printf("Error: cannot open framebuffer device.\n");
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A file-backed panel of the device's geometry; mapping past the
        // file's end would fault, so a short file is grown to full size.
        scrsize = kScreenBytes;
        if (st.st_size < scrsize && ftruncate(fd, scrsize) != 0) {
            close(fd);
            printf("error on get fb mem\n");
            return -4;
        }
    } else {
        struct fb_fix_screeninfo finfo;
        struct fb_var_screeninfo vinfo;
        if (ioctl(fd, FBIOGET_FSCREENINFO, &finfo) != 0) {
            close(fd);
            printf("Error reading fixed information.\n");
            return -2;
        }
        if (ioctl(fd, FBIOGET_VSCREENINFO, &vinfo) != 0) {
            close(fd);
            printf("Error reading variable information.\n");
            return -3;
        }
        scrsize = (int)((unsigned long long)vinfo.xres * vinfo.yres * vinfo.bits_per_pixel / 8);
    }
    void *mem = fb_mmap(fd, (unsigned int)scrsize);
    close(fd);  // the mapping outlives the descriptor
    if (mem == (void *)-1) {
        return -4;
    }
    m_pfbmem = static_cast<unsigned short *>(mem);
    return 1;
}

void CFBdevLcd::BindFonts() {
    m_phz48fonts = hz48fonts;
    m_pasc48fonts = asc48fonts;
    m_phz32fonts = hz32fonts;
    m_pasc32fonts = asc32fonts;
}

// Drawing assumes a whole 800 x 480 screen: a missing or smaller mapping is
// never written.
bool CFBdevLcd::Drawable() const {
    return m_pfbmem != nullptr && scrsize >= kScreenBytes;
}

int CFBdevLcd::DrawPixel(int w, int h, int x, int y, unsigned short colour) {
    if (x < 0 || y < 0 || x >= w || y >= h || m_pfbmem == nullptr) {
        return -1;
    }
    size_t i = (size_t)y * (size_t)w + (size_t)x;
    if (i >= (size_t)scrsize / 2) {
        return -1;
    }
    m_pfbmem[i] = colour;
    return 0;
}

int CFBdevLcd::xDrawPixel(int w, int h, int x, int y, unsigned short colour) {
    if (x < 0 || y < 0 || x >= w || y >= h || m_pfbmem == nullptr) {
        return -1;
    }
    size_t i = (size_t)y * (size_t)w + (size_t)x;
    if (i >= (size_t)scrsize / 2) {
        return -1;
    }
    m_pfbmem[i] ^= colour;
    return 0;
}

int CFBdevLcd::BkPixelCopy(const unsigned short *src, int w, int h, int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h || m_pfbmem == nullptr || src == nullptr) {
        return -1;
    }
    size_t i = (size_t)y * (size_t)w + (size_t)x;
    if (i >= (size_t)scrsize / 2) {
        return -1;
    }
    m_pfbmem[i] = src[i];
    return 0;
}

int CFBdevLcd::DispMemPixel(unsigned short *buf, int w, int h, int x, int y,
                            unsigned short colour) {
    if (x < 0 || y < 0 || x >= w || y >= h || buf == nullptr) {
        return -1;
    }
    buf[(size_t)y * (size_t)w + (size_t)x] = colour;
    return 0;
}

void CFBdevLcd::DrawLine(int x1, int y1, int x2, int y2, unsigned short colour) {
    FillRect(x1, y1, x2, y2, colour);
}

void CFBdevLcd::FillRect(int x1, int y1, int x2, int y2, unsigned short colour) {
    Clip c;
    if (!Drawable() || !ClipRect(x1, y1, x2, y2, c)) {
        return;
    }
    // The first row is filled pixel by pixel, the others are copies of it.
    int n = c.x1 - c.x0;
    unsigned short *first = m_pfbmem + (size_t)c.y0 * kLcdWidth + c.x0;
    for (int i = 0; i < n; i++) {
        first[i] = colour;
    }
    for (int y = c.y0 + 1; y < c.y1; y++) {
        memcpy(first + (size_t)(y - c.y0) * kLcdWidth, first, (size_t)n * 2);
    }
}

void CFBdevLcd::xFillRect(int x1, int y1, int x2, int y2, unsigned short colour) {
    Clip c;
    if (!Drawable() || !ClipRect(x1, y1, x2, y2, c)) {
        return;
    }
    int n = c.x1 - c.x0;
    for (int y = c.y0; y < c.y1; y++) {
        unsigned short *d = m_pfbmem + (size_t)y * kLcdWidth + c.x0;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            Store8(d + i, Load8(d + i) ^ colour);
        }
        for (; i < n; i++) {
            d[i] ^= colour;
        }
    }
}

void CFBdevLcd::DrawRect(int x1, int y1, int x2, int y2, int width, unsigned short colour) {
    long long w = width;
    // Bands as long long so that extreme corners cannot overflow.
    auto band = [&](long long a, long long b, long long c, long long d) {
        Clip k;
        if (!Drawable() || !ClipRect(a, b, c, d, k)) {
            return;
        }
        FillRect(k.x0, k.y0, k.x1, k.y1, colour);
    };
    band(x1, y1, x2, y1 + w);
    band(x1, y1, x1 + w, y2);
    band(x2 - w, y1, x2, y2);
    band(x1 + w, y2 - w, x2, y2);
}

void CFBdevLcd::DispMem(const unsigned short *src, int x1, int y1, int x2, int y2) {
    Clip c;
    if (src == nullptr || !Drawable() || !ClipRect(x1, y1, x2, y2, c)) {
        return;
    }
    if (c.x0 == 0 && c.x1 == kLcdWidth) {  // whole rows are one block
        size_t i = (size_t)c.y0 * kLcdWidth;
        memcpy(m_pfbmem + i, src + i, (size_t)(c.y1 - c.y0) * kLcdWidth * 2);
        return;
    }
    size_t bytes = (size_t)(c.x1 - c.x0) * 2;
    for (int y = c.y0; y < c.y1; y++) {
        size_t i = (size_t)y * kLcdWidth + c.x0;
        memcpy(m_pfbmem + i, src + i, bytes);
    }
}

void CFBdevLcd::DispMem2Lcd(const unsigned short *img, int x1, int y1, int x2, int y2) {
    long long w = (long long)x2 - x1;
    Clip c;
    if (img == nullptr || !Drawable() || !ClipRect(x1, y1, x2, y2, c)) {
        return;
    }
    int n = c.x1 - c.x0;
    for (int y = c.y0; y < c.y1; y++) {
        const unsigned short *s = img + (y - (long long)y1) * w + (c.x0 - (long long)x1);
        unsigned short *d = m_pfbmem + (size_t)y * kLcdWidth + c.x0;
        // Written back unchanged where see-through, which keeps the loop branch-free.
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            Px8 p = Load8(s + i);
            Px8 keep = (Px8)((p == 0x0000) | (p == 0x00FF));
            Store8(d + i, (Load8(d + i) & keep) | (p & ~keep));
        }
        for (; i < n; i++) {
            unsigned short p = s[i];
            d[i] = (p == 0x0000 || p == 0x00FF) ? d[i] : p;
        }
    }
}

void CFBdevLcd::DispBmp(const unsigned short *img, int x1, int y1, int x2, int y2) {
    long long w = (long long)x2 - x1;
    Clip c;
    if (img == nullptr || !Drawable() || !ClipRect(x1, y1, x2, y2, c)) {
        return;
    }
    size_t bytes = (size_t)(c.x1 - c.x0) * 2;
    for (int y = c.y0; y < c.y1; y++) {
        const unsigned short *s = img + (y - (long long)y1) * w + (c.x0 - (long long)x1);
        memcpy(m_pfbmem + (size_t)y * kLcdWidth + c.x0, s, bytes);
    }
}

void CFBdevLcd::DispMem2Mem(const unsigned short *img, int x1, int y1, int x2, int y2,
                            unsigned short *dst) {
    long long w = (long long)x2 - x1;
    Clip c;
    if (img == nullptr || dst == nullptr || !ClipRect(x1, y1, x2, y2, c)) {
        return;
    }
    size_t bytes = (size_t)(c.x1 - c.x0) * 2;
    for (int y = c.y0; y < c.y1; y++) {
        const unsigned short *s = img + (y - (long long)y1) * w + (c.x0 - (long long)x1);
        memcpy(dst + (size_t)y * kLcdWidth + c.x0, s, bytes);
    }
}

void CFBdevLcd::Glyph(const unsigned char *table, size_t tablebytes, unsigned int offset, int gw,
                      int gh, int x, int y, unsigned short fg, unsigned short bg) {
    int bpr = gw / 8;
    size_t glyphbytes = (size_t)bpr * gh;
    Clip c;
    if (table == nullptr || (size_t)offset + glyphbytes > tablebytes || !Drawable() ||
        !ClipRect(x, y, (long long)x + gw, (long long)y + gh, c)) {
        return;
    }
    const unsigned char *g = table + offset;
    if (c.x0 == x && c.x1 == x + gw) {
        // Whole rows on screen: eight pixels per byte of bits.
        const InkMasks &ink = Ink();
        for (int yy = c.y0; yy < c.y1; yy++) {
            const unsigned char *bits = g + (size_t)(yy - y) * bpr;
            unsigned short *d = m_pfbmem + (size_t)yy * kLcdWidth + x;
            for (int k = 0; k < bpr; k++, d += 8) {
                Px8 m = ink.m[bits[k]];
                Px8 under = bg != 0 ? Px8{} + bg : Load8(d);
                Store8(d, (m & fg) | (under & ~m));
            }
        }
        return;
    }
    int col0 = c.x0 - x;
    int col1 = c.x1 - x;
    for (int yy = c.y0; yy < c.y1; yy++) {
        const unsigned char *bits = g + (size_t)(yy - y) * bpr;
        unsigned short *d = m_pfbmem + (size_t)yy * kLcdWidth + x;
        if (bg != 0) {
            for (int col = col0; col < col1; col++) {
                d[col] = (bits[col >> 3] & (0x80 >> (col & 7))) ? fg : bg;
            }
        } else {
            for (int col = col0; col < col1; col++) {
                if (bits[col >> 3] & (0x80 >> (col & 7))) {
                    d[col] = fg;
                }
            }
        }
    }
}

void CFBdevLcd::PutsASC32(unsigned int offset, int x, int y, unsigned short fg, unsigned short bg) {
    Glyph(m_pasc32fonts, kAsc32Bytes, offset, 16, 32, x, y, fg, bg);
}

void CFBdevLcd::PutsASC48(unsigned int offset, int x, int y, unsigned short fg, unsigned short bg) {
    Glyph(m_pasc48fonts, kAsc48Bytes, offset, 24, 48, x, y, fg, bg);
}

void CFBdevLcd::PutsHZ32(unsigned int offset, int x, int y, unsigned short fg, unsigned short bg) {
    Glyph(m_phz32fonts, kHz32Bytes, offset, 32, 32, x, y, fg, bg);
}

void CFBdevLcd::PutsHZ48(unsigned int offset, int x, int y, unsigned short fg, unsigned short bg) {
    Glyph(m_phz48fonts, kHz48Bytes, offset, 48, 48, x, y, fg, bg);
}

void CFBdevLcd::PutsChar32(unsigned char c, int x, int y, unsigned short fg, unsigned short bg) {
    PutsASC32(c * 64u, x, y, fg, bg);
}

void CFBdevLcd::PutsChar48(unsigned char c, int x, int y, unsigned short fg, unsigned short bg) {
    PutsASC48(c * 144u, x, y, fg, bg);
}

// UTF-8 goes through gbkbuffer (m_textlock held); its last byte stays NUL so
// that a conversion that fills the buffer still ends.
const unsigned char *CFBdevLcd::ToGbk(const char *s) {
    if (is_utf8(s)) {
        utf2gbk(s, strlen(s), gbkbuffer, sizeof(gbkbuffer) - 1);
        gbkbuffer[sizeof(gbkbuffer) - 1] = 0;
        return reinterpret_cast<const unsigned char *>(gbkbuffer);
    }
    return reinterpret_cast<const unsigned char *>(s);
}

// Draws the character at p with its left edge at x and moves p past it;
// gives the columns it took, 0 at the end of the text.
int CFBdevLcd::PutChar(const unsigned char *&p, int size, int x, int y, unsigned short fg,
                       unsigned short bg) {
    unsigned char b = p[0];
    if (b == 0) {
        return 0;
    }
    if (b <= 128) {
        unsigned char c = b == 128 ? 0 : b;
        if (size == 32) {
            PutsChar32(c, x, y, fg, bg);
        } else {
            PutsChar48(c, x, y, fg, bg);
        }
        p++;
        return 1;
    }
    unsigned char t = p[1];
    if (t == 0) {
        // A lead byte without its trail: the text ends at the NUL.
        p++;
        return 0;
    }
    if (t < 160) {
        printf("error hz code on %d\n", size);
    }
    unsigned int i = (unsigned int)HzGlyphIndex(b, t);
    if (size == 32) {
        PutsHZ32(i * 128, x, y, fg, bg);
    } else {
        PutsHZ48(i * 288, x, y, fg, bg);
    }
    p += 2;
    return 2;
}

int CFBdevLcd::Run(const unsigned char *t, int size, int x, int y, unsigned short fg,
                   unsigned short bg) {
    int colw = size == 32 ? 16 : 24;
    int cols = 0;
    while (*t) {
        cols += PutChar(t, size, x + cols * colw, y, fg, bg);
    }
    return cols;
}

// Left-aligned 32-pixel text cut with ".." once it nears lim columns.
int CFBdevLcd::Lim32(const unsigned char *t, int x, int y, unsigned short fg, unsigned short bg,
                     int lim) {
    if (strlen(reinterpret_cast<const char *>(t)) <= (size_t)(lim < 0 ? 0 : lim)) {
        return Run(t, 32, x, y, fg, bg);
    }
    int cols = 0;
    while (*t) {
        cols += PutChar(t, 32, x + cols * 16, y, fg, bg);
        if (cols >= lim - 2) {
            PutsChar32('.', x + cols * 16, y, fg, bg);
            PutsChar32('.', x + (cols + 1) * 16, y, fg, bg);
            return cols + 2;
        }
    }
    return cols;
}

void CFBdevLcd::DispString32(int x, int y, const char *s, unsigned short fg, unsigned short bg) {
    std::lock_guard<std::mutex> hold(m_textlock);
    if (s == nullptr) {
        return;
    }
    Run(ToGbk(s), 32, x, y, fg, bg);
}

void CFBdevLcd::DispString32Mid(int x, int y, const char *s, unsigned short fg, unsigned short bg) {
    std::lock_guard<std::mutex> hold(m_textlock);
    if (s == nullptr) {
        return;
    }
    const unsigned char *t = ToGbk(s);
    int n = (int)strlen(reinterpret_cast<const char *>(t));
    Run(t, 32, x - n * 16 / 2, y, fg, bg);
}

void CFBdevLcd::DispString48Mid(int x, int y, const char *s, unsigned short fg, unsigned short bg) {
    std::lock_guard<std::mutex> hold(m_textlock);
    if (s == nullptr) {
        return;
    }
    const unsigned char *t = ToGbk(s);
    int n = (int)strlen(reinterpret_cast<const char *>(t));
    Run(t, 48, x - n * 24 / 2, y, fg, bg);
}

int CFBdevLcd::DispString32Lim(int x, int y, const char *s, unsigned short fg, unsigned short bg,
                               int lim) {
    std::lock_guard<std::mutex> hold(m_textlock);
    if (s == nullptr) {
        return 0;
    }
    return Lim32(ToGbk(s), x, y, fg, bg, lim);
}

int CFBdevLcd::DispStr32Lim(int x, int y, const char *s, unsigned short fg, unsigned short bg,
                            int lim) {
    std::lock_guard<std::mutex> hold(m_textlock);
    if (s == nullptr) {
        return 0;
    }
    const unsigned char *t = ToGbk(s);
    int cols = 0;
    if (*t == 0) {
        return 0;
    }
    do {
        cols += PutChar(t, 32, x + cols * 16, y, fg, bg);
    } while (*t && cols < lim);
    return cols;
}

int CFBdevLcd::DispStr32Lim_m(int x, int y, const char *s, unsigned short fg, unsigned short bg,
                              int lim) {
    std::lock_guard<std::mutex> hold(m_textlock);
    if (s == nullptr) {
        return 0;
    }
    const unsigned char *t = ToGbk(s);
    int n = (int)strlen(reinterpret_cast<const char *>(t));
    int w = n < lim ? n : lim;
    if (w < 0) {
        w = 0;
    }
    return Lim32(t, x - w * 16 / 2, y, fg, bg, lim);
}

void CFBdevLcd::DispSongName48Mid(int x, int y, const char *s, unsigned short fg,
                                  unsigned short bg) {
    std::lock_guard<std::mutex> hold(m_textlock);
    constexpr int W = 28;
    if (s == nullptr) {
        return;
    }
    const unsigned char *t = ToGbk(s);
    int n = (int)strlen(reinterpret_cast<const char *>(t));
    int lines = n >= W ? 2 : 1;
    int width = n < W ? n : W;
    if (lines == 1) {
        y += 36;  // one line sits in the middle of the two-line area
    }
    for (int line = 0; line < lines; line++) {
        int left = x - width * 24 / 2;
        int cols = 0;
        bool last = line == lines - 1;
        while (*t) {
            cols += PutChar(t, 48, left + cols * 24, y, fg, bg);
            if (width == W) {
                if (!last && cols >= W - 1) {
                    break;
                }
                if (last && cols >= W - 3) {
                    PutsChar48('.', left + cols * 24, y, fg, bg);
                    PutsChar48('.', left + (cols + 1) * 24, y, fg, bg);
                    return;
                }
            }
        }
        y += 48;
        width = n - W < W ? n - W : W;
    }
}
