#include "jukebox/checkbox.h"

#include "jukebox/lcd.h"
#include "jukebox/main.h"

namespace {
constexpr int kYesIcon = 3;  // slot of "yes32x32.png" among the 32-pixel icons
}

CCheckBox::CCheckBox()
    : m_linecolor(RGB888toRGB565(127, 127, 127)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_bkcolor(RGB888toRGB565(31, 31, 31)),
      m_hicolor(RGB888toRGB565(224, 208, 80)),
      m_thisid(0),
      m_parentid(0),
      pcaptions(nullptr),
      checked(false),
      linewidth(2),
      m_rect{0, 0, 0, 0} {}

CCheckBox::~CCheckBox() {}

void CCheckBox::CreateBox(int x, int y, int width, int height, const char *caption) {
    m_rect = {x, y, height, width};
    pcaptions = caption;
    m_linecolor = RGB888toRGB565(127, 127, 127);
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_bkcolor = RGB888toRGB565(31, 31, 31);
    m_hicolor = RGB888toRGB565(224, 208, 80);
    linewidth = 2;
}

void CCheckBox::ShowWindow(int focused) {
    if (pfblcd == nullptr)
        return;
    const int x = m_rect.x, y = m_rect.y, w = m_rect.width, h = m_rect.high;
    pfblcd->DrawRect(x, y, x + w, y + h, linewidth, m_linecolor);
    pfblcd->FillRect(x + linewidth, y + linewidth, x + w - linewidth, y + h - linewidth,
                     focused ? m_hicolor : m_bkcolor);
    if (pcaptions)
        pfblcd->DispString32(x + w + 6, y + h / 2 - 16, pcaptions, m_fontcolor, 0);
    if (checked)
        pfblcd->DispMem2Lcd(pngicons32 + kYesIcon * 32 * 32, x + linewidth, y + linewidth,
                            x + linewidth + 32, y + linewidth + 32);
}
