#include "jukebox/edit.h"

#include "jukebox/lcd.h"
#include "jukebox/main.h"

CEdit::CEdit()
    : m_linecolor(RGB888toRGB565(95, 95, 95)),
      m_fontcolor(RGB888toRGB565(0, 0, 0)),
      m_bkcolor(RGB888toRGB565(255, 255, 255)),
      m_hicolor(RGB888toRGB565(224, 208, 80)),
      m_thisid(0),
      m_parentid(0),
      pcaptions(buftext),
      showflag(0),
      linewidth(3),
      m_rect{0, 0, 0, 0} {
    buftext[0] = '\0';
}

CEdit::~CEdit() {}

void CEdit::CreateEdit(int x, int y, int width, int height, const char *text) {
    m_rect = {x, y, height, width};
    CopyCaption(buftext, sizeof buftext, text);
    pcaptions = buftext;
    m_linecolor = RGB888toRGB565(95, 95, 95);
    m_fontcolor = RGB888toRGB565(0, 0, 0);
    m_bkcolor = RGB888toRGB565(255, 255, 255);
    m_hicolor = RGB888toRGB565(224, 208, 80);
    linewidth = 3;
}

void CEdit::SetText(const char *text) {
    CopyCaption(buftext, sizeof buftext, text);
}

void CEdit::SetPos(int cx, int cy) {
    m_rect.x = cx - m_rect.width / 2;
    m_rect.y = cy - m_rect.high / 2;
}

void CEdit::ShowWindow(int focused) {
    if (pfblcd == nullptr)
        return;
    const int x = m_rect.x, y = m_rect.y, w = m_rect.width, h = m_rect.high;
    showflag = focused;
    pfblcd->DrawRect(x, y, x + w, y + h, 2, m_linecolor);
    pfblcd->FillRect(x + linewidth, y + linewidth, x + w - linewidth, y + h - linewidth,
                     focused ? m_hicolor : m_bkcolor);
    pfblcd->DispString32Mid(x + w / 2, y + h / 2 - 16, buftext, focused ? 0 : m_fontcolor, 0);
}
