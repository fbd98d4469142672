#include "jukebox/syslist.h"

#include <linux/input-event-codes.h>
#include <stdio.h>

#include "jukebox/buttoninfo.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"

namespace {
struct Entry {
    const char *caption_en, *caption_zh, *tip_en, *tip_zh;
    void (CMediaPlay::*open)();
};
const Entry kEntries[6] = {
    {"Wifi Setup", "wifi设置", "Wifi setup", "wifi的模式和登录设置", &CMediaPlay::CreateWifiSetup},
    {"My favorite", "编辑歌集", "Edit favorite", "编辑歌集, 调整播放顺序",
     &CMediaPlay::CreateFavEdit},
    {"Device Name", "机器名称", "Device name", "机器名称, 用于网络识别",
     &CMediaPlay::CreateMachName},
    {"Update", "固件更新", "Update system ", "固件更新", &CMediaPlay::CreateUpdate},
    {"Setup", "系统设置", "System setup", "语言, 低音音量等 设置", &CMediaPlay::CreateSetup},
    {"About", "关于本机", "About", "关于本机", &CMediaPlay::CreateAbout},
};
constexpr int kRows = 6;
}  // namespace

CSysList::CSysList()
    : m_pthis(nullptr),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_linecolor(RGB888toRGB565(118, 114, 121)),
      m_itemindex(0),
      m_linewidth(0),
      m_textbkcolor(RGB888toRGB565(32, 32, 32)),
      m_hicolor(RGB888toRGB565(80, 80, 18)),
      m_currow(0),
      m_menu1inx(0),
      m_maxrow(kRows),
      m_maxfile(0),
      m_fileinx(0),
      m_pwifibtn(new CButtonInfo),
      m_palbumbtn(new CButtonInfo),
      m_pnamebtn(new CButtonInfo),
      m_pupdatebtn(new CButtonInfo),
      m_psetupbtn(new CButtonInfo),
      m_paboutbtn(new CButtonInfo),
      m_musicnum(0),
      m_filenum(0) {
    m_tmpstr[0] = '\0';
}

CSysList::~CSysList() {
    delete m_pwifibtn;
    delete m_palbumbtn;
    delete m_pnamebtn;
    delete m_pupdatebtn;
    delete m_psetupbtn;
    delete m_paboutbtn;
}

CButtonInfo *CSysList::Button(int row) const {
    CButtonInfo *const buttons[kRows] = {m_pwifibtn,   m_palbumbtn, m_pnamebtn,
                                         m_pupdatebtn, m_psetupbtn, m_paboutbtn};
    return buttons[row];
}

void CSysList::Init() {
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(118, 114, 121);
    m_textbkcolor = RGB888toRGB565(32, 32, 32);
    m_hicolor = RGB888toRGB565(80, 80, 18);
    if (pfblcd)
        pfblcd->DispMem(bkbmp, 0, 82, kLcdWidth, 440);
    for (int i = 0; i < kRows; i++) {
        const Entry &e = kEntries[i];
        Button(i)->CreateButton(2, 80 + i * 50, 204, 50, syslange ? e.caption_en : e.caption_zh);
    }
    if (pfblcd)
        pfblcd->FillRect(206, 80, 210, 440, m_linecolor);
    m_currow = 0;
    for (int i = 0; i < kRows; i++) Button(i)->ShowWindow(i == m_currow);
    ShowTip();
    m_linewidth = 1;
}

void CSysList::ShowTip() {
    const Entry &e = kEntries[m_currow];
    snprintf(m_tmpstr, sizeof m_tmpstr, "%s", syslange ? e.tip_en : e.tip_zh);
    if (pfblcd == nullptr)
        return;
    pfblcd->DispMem(bkbmp, 0, 440, 680, kLcdHeight);
    pfblcd->FillRect(0, 440, kLcdWidth, 442, m_linecolor);
    pfblcd->DispString32(4, 444, m_tmpstr, m_fontcolor, 0);
}

void CSysList::Select(int row) {
    if (row < 0 || row >= kRows || row == m_currow)
        return;
    Button(m_currow)->ShowWindow(0);
    m_currow = row;
    Button(m_currow)->ShowWindow(1);
    ShowTip();
}

void CSysList::KeyProc(int key, int value) {
    if (curmsg.mid != MSG_SYSLIST || curmsg.sid != 0 || value != 1)
        return;
    switch (key) {
        case KEY_DOWN:
        case KEY_F10:
            Select(m_currow + 1);
            break;
        case KEY_UP:
        case KEY_F9:
            Select(m_currow - 1);
            break;
        case KEY_RIGHT:
        case KEY_F12:
            m_menu1inx = m_currow;
            if (pmplay)
                (pmplay->*kEntries[m_currow].open)();
            break;
        case KEY_LEFT:
            if (pfblcd)
                pfblcd->DispMem(bkbmp, 0, 80, kLcdWidth, 440);
            curmsg = {MSG_HOME, 0};
            if (pmplay) {
                pmplay->ShowTitles(1);
                pmplay->ShowTips();
                pmplay->ShowStatus();
            }
            Close();
            break;
        default:
            break;
    }
}

void CSysList::UpdateCap() {
    for (int i = 0; i < kRows; i++) {
        const Entry &e = kEntries[i];
        Button(i)->SetCaptions(syslange ? e.caption_en : e.caption_zh);
    }
}

void CSysList::Reflash() {
    Button(m_currow)->ShowWindow(1);
    ShowTip();
}

void CSysList::Close() {}

void BackToSysList() {
    if (pfblcd)
        pfblcd->DispMem(bkbmp, 210, 80, kLcdWidth, 440);
    curmsg = {MSG_SYSLIST, 0};
}
