#include "jukebox/buttonst.h"

#include <string.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"

void CopyCaption(char *field, int size, const char *text) {
    if (size <= 0)
        return;
    size_t n = text ? strnlen(text, (size_t)size - 1) : 0;
    if (n)
        memcpy(field, text, n);
    field[n] = '\0';
}

CButtonST::CButtonST()
    : m_linecolor(RGB888toRGB565(95, 95, 95)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_bkcolor(RGB888toRGB565(0, 0, 0)),
      m_hicolor(RGB888toRGB565(0, 0, 240)),
      m_thisid(0),
      m_parentid(0),
      pcaptions(m_captions),
      showflag(0),
      linewidth(2),
      m_rect{0, 0, 0, 0} {
    m_captions[0] = '\0';
}

CButtonST::~CButtonST() {}

void CButtonST::CreateButton(int x, int y, int width, int height, const char *caption) {
    m_rect = {x, y, height, width};
    CopyCaption(m_captions, sizeof m_captions, caption);
    pcaptions = m_captions;
    m_linecolor = RGB888toRGB565(95, 95, 95);
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_bkcolor = RGB888toRGB565(0, 0, 0);
    m_hicolor = RGB888toRGB565(0, 0, 240);
    linewidth = 2;
}

void CButtonST::SetCaptions(const char *caption) {
    CopyCaption(m_captions, sizeof m_captions, caption);
}

void CButtonST::SetPos(int cx, int cy) {
    m_rect.x = cx - m_rect.width / 2;
    m_rect.y = cy - m_rect.high / 2;
}

void CButtonST::ShowWindow(int focused) {
    if (pfblcd == nullptr)
        return;
    const int x = m_rect.x, y = m_rect.y, w = m_rect.width, h = m_rect.high;
    showflag = focused;
    pfblcd->DrawRect(x, y, x + w, y + h, 2, m_linecolor);
    if (focused) {
        for (int i = 0; i < w; i++) {
            const unsigned char c = (unsigned char)(i * 180 / w);
            pfblcd->DrawLine(x + i, y, x + i + 1, y + h, RGB888toRGB565(c, c, 255));
        }
        pfblcd->DispString32Mid(x + w / 2, y + h / 2 - 16, m_captions, 0, 0);
        return;
    }
    pfblcd->FillRect(x + linewidth, y + linewidth, x + w - linewidth, y + h - linewidth, m_bkcolor);
    pfblcd->DispString32Mid(x + w / 2, y + h / 2 - 16, m_captions, m_fontcolor, 0);
}
