// The 800 x 480 RGB565 screen, its pictures and its bitmap fonts.
#ifndef JUKEBOX_LCD_H
#define JUKEBOX_LCD_H

#include <stddef.h>

#include <mutex>
#include <string>
#include <vector>

constexpr int kLcdWidth = 800;
constexpr int kLcdHeight = 480;
constexpr int kLcdPixels = kLcdWidth * kLcdHeight;

// Picture buffers: RGB565 pixels, each picture row-major with its own width.
extern unsigned short bkbmp[kLcdPixels];
extern unsigned short pngicons64_n[7 * 64 * 64];
extern unsigned short pngicons48[18 * 48 * 48];
extern unsigned short pngicons32[15 * 32 * 32];
extern unsigned short wifisignl[5 * 32 * 32];
extern unsigned short wifisigno[5 * 32 * 32];
extern unsigned short netstatus[6 * 32 * 32];
extern unsigned short btnbmp[10000];
extern unsigned short pngfourslist[30400];

// A picture of the start-up load and the buffer it is decoded into.
struct StartupPicture {
    std::string name;     // under /usr/icons, without ".png"
    unsigned short *buf;  //
    size_t cap;           // pixels the buffer holds
    int w, h;
    int home;  // a normal home icon: its cell (0-5), also drawn into the background; else -1
};

// Every picture the program loads at start-up, in load order. The normal
// home icons come before the highlighted ones that take over their slots.
const std::vector<StartupPicture> &StartupPictures();

// Font tables, each its font file byte for byte.
constexpr size_t kAsc32Bytes = 8192;
constexpr size_t kAsc48Bytes = 18432;
constexpr size_t kAsc64Bytes = 32768;
constexpr size_t kHz32Bytes = 1046528;
constexpr size_t kHz48Bytes = 2354688;
constexpr int kHzGlyphs = 8176;

extern unsigned char asc32fonts[kAsc32Bytes];
extern unsigned char asc48fonts[kAsc48Bytes];
extern unsigned char asc64fonts[kAsc64Bytes];
extern unsigned char hz32fonts[kHz32Bytes];
extern unsigned char hz48fonts[kHz48Bytes];

// Font loaders: 1, or -1 when the file cannot be opened or read.
int LoadHZ48Fonts(const char *path = "/usr/fs/fonts/hzk48.fnt");
int LoadASC48Fonts(const char *path = "/usr/fs/fonts/asc48.fnt");
int LoadASC64Fonts(const char *path = "/usr/fs/fonts/asc64.fnt");
int LoadHZ32Fonts(const char *path = "/usr/fs/fonts/hzk32.fnt");
int LoadASC32Fonts(const char *path = "/usr/fs/fonts/asc32.fnt");

// Glyph index of a double-byte GBK character in the GB2312-ordered tables;
// characters outside the table use glyph 0.
int HzGlyphIndex(unsigned char lead, unsigned char trail);

unsigned short RGB888toRGB565(unsigned char red, unsigned char green, unsigned char blue);

// Decodes a PNG into buffer (capacity pixels), alpha folded into the colour.
// A picture larger than the buffer, an unreadable file or a decoding error
// leaves the buffer as it was and gives -1; 0 on success.
int LoadPng(unsigned short *buffer, const char *path, size_t capacity);
template <size_t N>
int LoadPng(unsigned short (&buffer)[N], const char *path) {
    return LoadPng(buffer, path, N);
}

class CFBdevLcd {
  public:
    CFBdevLcd();
    ~CFBdevLcd();
    CFBdevLcd(const CFBdevLcd &) = delete;
    CFBdevLcd &operator=(const CFBdevLcd &) = delete;

    // 1 when the screen is mapped; -1, -2, -3 for the open and the two
    // information requests, -4 when the mapping fails. A regular file is a
    // file-backed panel of 800 x 480 x 16 bits.
    int Init(const char *device = "/dev/fb0");
    void *fb_mmap(int fd, unsigned int len);
    void BindFonts();

    int DrawPixel(int w, int h, int x, int y, unsigned short colour);
    int xDrawPixel(int w, int h, int x, int y, unsigned short colour);
    int BkPixelCopy(const unsigned short *src, int w, int h, int x, int y);
    int DispMemPixel(unsigned short *buf, int w, int h, int x, int y, unsigned short colour);

    // Rectangles cover x1 <= x < x2, y1 <= y < y2.
    void DrawLine(int x1, int y1, int x2, int y2, unsigned short colour);
    void FillRect(int x1, int y1, int x2, int y2, unsigned short colour);
    void xFillRect(int x1, int y1, int x2, int y2, unsigned short colour);
    void DrawRect(int x1, int y1, int x2, int y2, int width, unsigned short colour);
    // src is a full-screen buffer; the rectangle is copied to the same place.
    void DispMem(const unsigned short *src, int x1, int y1, int x2, int y2);
    // img is a (x2 - x1) x (y2 - y1) picture; 0x0000 and 0x00FF are see-through.
    void DispMem2Lcd(const unsigned short *img, int x1, int y1, int x2, int y2);
    void DispBmp(const unsigned short *img, int x1, int y1, int x2, int y2);
    void DispMem2Mem(const unsigned short *img, int x1, int y1, int x2, int y2,
                     unsigned short *dst);

    // Glyphs; a background of 0 leaves the pixels between strokes untouched.
    void PutsASC32(unsigned int offset, int x, int y, unsigned short fg, unsigned short bg);
    void PutsASC48(unsigned int offset, int x, int y, unsigned short fg, unsigned short bg);
    void PutsHZ32(unsigned int offset, int x, int y, unsigned short fg, unsigned short bg);
    void PutsHZ48(unsigned int offset, int x, int y, unsigned short fg, unsigned short bg);
    void PutsChar32(unsigned char c, int x, int y, unsigned short fg, unsigned short bg);
    void PutsChar48(unsigned char c, int x, int y, unsigned short fg, unsigned short bg);

    // Strings in UTF-8 or GBK.
    void DispString32(int x, int y, const char *s, unsigned short fg, unsigned short bg);
    void DispString32Mid(int x, int y, const char *s, unsigned short fg, unsigned short bg);
    void DispString48Mid(int x, int y, const char *s, unsigned short fg, unsigned short bg);
    int DispString32Lim(int x, int y, const char *s, unsigned short fg, unsigned short bg, int lim);
    int DispStr32Lim(int x, int y, const char *s, unsigned short fg, unsigned short bg, int lim);
    int DispStr32Lim_m(int x, int y, const char *s, unsigned short fg, unsigned short bg, int lim);
    void DispSongName48Mid(int x, int y, const char *s, unsigned short fg, unsigned short bg);

    unsigned short *m_pfbmem;
    int linecolor;
    int fontcolor;
    int scrsize;
    unsigned char *m_phz48fonts;
    unsigned char *m_pasc48fonts;
    unsigned char *m_phz32fonts;
    unsigned char *m_pasc32fonts;
    char gbkbuffer[256];  // guarded by m_textlock

  private:
    // The string operations convert into gbkbuffer and draw from it while
    // holding this, so they may be called from any thread. The pixel
    // operations keep no state of their own; what they draw is the
    // application lock's (jukebox/applock.h).
    std::mutex m_textlock;

    bool Drawable() const;
    void Glyph(const unsigned char *table, size_t tablebytes, unsigned int offset, int gw, int gh,
               int x, int y, unsigned short fg, unsigned short bg);
    const unsigned char *ToGbk(const char *s);
    int PutChar(const unsigned char *&p, int size, int x, int y, unsigned short fg,
                unsigned short bg);
    int Run(const unsigned char *t, int size, int x, int y, unsigned short fg, unsigned short bg);
    int Lim32(const unsigned char *t, int x, int y, unsigned short fg, unsigned short bg, int lim);
};

#endif
