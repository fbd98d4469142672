#include "jukebox/aboutview.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>

#include "libs/nvstore/nvstore.h"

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

void CAboutView::InstalledVersion(char *buf, size_t size) {
    int fd = orvan_nv_lock();
    nv_info *nv = orvan_nv_get_nvinfo();
    orvan_nv_unlock(fd);
    if (nv != nullptr && nv->current_version[0] != '\0') {
        snprintf(buf, size, "V%.*s", (int)sizeof nv->current_version, nv->current_version);
    } else {
        snprintf(buf, size, "%s", kFirmwareVersion);
    }
    free(nv);
}

void CAboutView::Init() {
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    if (pfblcd == nullptr)
        return;
    char version[24];
    InstalledVersion(version, sizeof version);
    if (syslange) {
        snprintf(m_tmpbuf, sizeof m_tmpbuf, "QX-R58 Music Player %s", version);
        pfblcd->DispString32Mid(500, 128, m_tmpbuf, m_fontcolor, 0);
        pfblcd->DispString32Mid(500, 208, "Copyright (C) Orvan Audio.", m_fontcolor, 0);
        pfblcd->DispString32Mid(500, 288, "All rights reserved.", m_fontcolor, 0);
    } else {
        snprintf(m_tmpbuf, sizeof m_tmpbuf, "QX-R58 网络音乐播放器 %s", version);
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
