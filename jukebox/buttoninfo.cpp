#include "jukebox/buttoninfo.h"

#include "jukebox/lcd.h"
#include "jukebox/main.h"

CButtonInfo::CButtonInfo()
    : m_linecolor(RGB888toRGB565(47, 47, 223)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_bkcolor(RGB888toRGB565(166, 203, 255)),
      m_hicolor(RGB888toRGB565(80, 80, 31)),
      m_thisid(0),
      m_parentid(0),
      pcaptions(m_captions),
      showflag(0),
      linewidth(3),
      m_rect{0, 0, 0, 0} {
    m_captions[0] = '\0';
}

CButtonInfo::~CButtonInfo() {}

void CButtonInfo::CreateButton(int x, int y, int width, int height, const char *caption) {
    m_rect = {x, y, height, width};
    CopyCaption(m_captions, sizeof m_captions, caption);
    pcaptions = m_captions;
    m_linecolor = RGB888toRGB565(47, 47, 223);
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_bkcolor = RGB888toRGB565(166, 203, 255);
    m_hicolor = RGB888toRGB565(80, 80, 31);
    linewidth = 3;
}

void CButtonInfo::SetCaptions(const char *caption) {
    CopyCaption(m_captions, sizeof m_captions, caption);
}

void CButtonInfo::SetPos(int cx, int cy) {
    m_rect.x = cx - m_rect.width / 2;
    m_rect.y = cy - m_rect.high / 2;
}

void CButtonInfo::ShowWindow(int focused) {
    if (pfblcd == nullptr)
        return;
    const int x = m_rect.x, y = m_rect.y, w = m_rect.width, h = m_rect.high;
    showflag = focused;
    if (focused) {
        static const unsigned char lit[3][3] = {{175, 175, 95}, {159, 159, 79}, {143, 143, 63}};
        const unsigned short dark = RGB888toRGB565(79, 79, 31);
        // Right and bottom first, so the lit edges keep the corners.
        pfblcd->FillRect(x + w - 3, y, x + w, y + h, dark);
        pfblcd->FillRect(x, y + h - 3, x + w, y + h, dark);
        for (int k = 0; k < 3; k++) {
            const unsigned short c = RGB888toRGB565(lit[k][0], lit[k][1], lit[k][2]);
            pfblcd->FillRect(x + k, y + k, x + k + 1, y + h - k, c);
            pfblcd->FillRect(x + k, y + k, x + w - k, y + k + 1, c);
        }
        for (int i = 3; i < w - 3; i++) {
            const unsigned char c = (unsigned char)(i * 180 / w);
            pfblcd->DrawLine(x + i, y + 3, x + i + 1, y + h - 3, RGB888toRGB565(c, c, 255));
        }
    } else {
        static const unsigned char lit[3][3] = {{95, 175, 175}, {79, 191, 191}, {63, 207, 207}};
        m_linecolor = RGB888toRGB565(47, 79, 79);
        // The shadow along the bottom; the face reaches the right edge.
        pfblcd->FillRect(x, y + h - linewidth, x + w, y + h, m_linecolor);
        for (int k = 0; k < 3; k++) {
            const unsigned short c = RGB888toRGB565(lit[k][0], lit[k][1], lit[k][2]);
            pfblcd->FillRect(x + k, y + k, x + k + 1, y + h - k, c);
            pfblcd->FillRect(x + k, y + k, x + w, y + k + 1, c);
        }
        pfblcd->FillRect(x + linewidth, y + linewidth, x + w, y + h - linewidth, m_bkcolor);
    }
    pfblcd->DispString32Mid(x + w / 2, y + h / 2 - 16, m_captions, 0, 0);
}
