#include "jukebox/aboutview.h"

#include <linux/input-event-codes.h>
#include <stdio.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/syslist.h"

CAboutView::CAboutView()
    : m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_linecolor(RGB888toRGB565(127, 127, 127)) {
    m_tmpbuf[0] = '\0';
}

CAboutView::~CAboutView() {}

void CAboutView::Init() {
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    if (pfblcd == nullptr)
        return;
    if (syslange) {
        snprintf(m_tmpbuf, sizeof m_tmpbuf, "QX-R58 Music Player %s", kFirmwareVersion);
        pfblcd->DispString32Mid(500, 128, m_tmpbuf, m_fontcolor, 0);
        pfblcd->DispString32Mid(500, 208, "Copyright (C) Orvan Audio.", m_fontcolor, 0);
        pfblcd->DispString32Mid(500, 288, "All rights reserved.", m_fontcolor, 0);
    } else {
        snprintf(m_tmpbuf, sizeof m_tmpbuf, "QX-R58 网络音乐播放器 %s", kFirmwareVersion);
        pfblcd->DispString32Mid(500, 168, m_tmpbuf, m_fontcolor, 0);
        pfblcd->DispString32Mid(500, 268, "版权所有: Orvan 音响", m_fontcolor, 0);
    }
    pfblcd->FillRect(240, 380, 780, 388, m_linecolor);
}

void CAboutView::KeyProc(int key, int value) {
    if (value != 1 || (key != KEY_LEFT && key != KEY_ESC))
        return;
    BackToSysList();
}
