#include "jukebox/setupview.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>

#include "jukebox/buttonst.h"
#include "jukebox/checkbox.h"
#include "jukebox/edit.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/syslist.h"
#include "platform/ini.h"
#include "platform/util.h"

namespace {
const char *const kSaveError = "save volume to /usr/data/system.ini error.";
constexpr float kBoostMax = 6.0f;
constexpr float kBoostStep = 0.5f;
constexpr int kLabelX = 246;
constexpr int kLabelY[3] = {132, 272, 342};
constexpr int kLabelEnd = 480;  // the labels end where the controls begin
enum { kChinese = 0, kEnglish = 1, kBoost = 2, kFactory = 3 };
// What the factory reset removes, in this order.
const char *const kResetCommands[] = {
    "rm -f /usr/data/wpa_supplicant.conf",
    "rm -f /usr/data/fav.lst",
    "rm -f /usr/data/storesong.ini",
};

const char *FactoryCaption() {
    return syslange ? "Factory settings" : "出厂设置";
}
}  // namespace

CSetupView::CSetupView()
    : m_pthis(nullptr),
      m_ppWnd(nullptr),
      sub_boost(0),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_linecolor(RGB888toRGB565(127, 127, 127)),
      m_pedit_subvol(new CEdit),
      m_pcheck_cn(new CCheckBox),
      m_pcheck_en(new CCheckBox),
      m_pdefault_btn(new CButtonST),
      key_delay(0),
      m_step(0),
      m_selectbtn(0),
      m_fileexist(0),
      m_mid(0),
      m_sid(0) {
    m_tmpbuf[0] = '\0';
}

CSetupView::~CSetupView() {
    delete m_pedit_subvol;
    delete m_pcheck_cn;
    delete m_pcheck_en;
    delete m_pdefault_btn;
}

void CSetupView::ShowLabels(const char *third_en) {
    if (pfblcd == nullptr)
        return;
    const char *const en[3] = {"Language:", "Sub boost:", third_en};
    const char *const zh[3] = {"语言:", "低音强度:", "设置:"};
    for (int i = 0; i < 3; i++)
        pfblcd->DispString32(kLabelX, kLabelY[i], syslange ? en[i] : zh[i], m_fontcolor, 0);
}

// The current language's box ticked and focused, the other plain.
void CSetupView::ShowLanguageBoxes() {
    m_pcheck_cn->checked = syslange == 0;
    m_pcheck_en->checked = syslange != 0;
    m_pcheck_cn->ShowWindow(syslange == 0);
    m_pcheck_en->ShowWindow(syslange != 0);
}

void CSetupView::SetBoost(float boost, int focused) {
    sub_boost = boost;
    snprintf(m_tmpbuf, sizeof m_tmpbuf, "%1.1f", static_cast<double>(sub_boost));
    m_pedit_subvol->SetText(m_tmpbuf);
    m_pedit_subvol->ShowWindow(focused);
}

void CSetupView::Init() {
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    m_selectbtn = kChinese;
    m_pcheck_cn->CreateBox(600, 130, 34, 34, "中文");
    m_pcheck_en->CreateBox(600, 200, 34, 34, "English");
    m_pedit_subvol->CreateEdit(530, 270, 180, 48, "0");
    m_pdefault_btn->CreateButton(480, 340, 280, 46, FactoryCaption());
    ShowLabels("Settings:");
    ShowLanguageBoxes();

    char buf[ORVAN_INI_VALUE_MAX + 1];
    int boost = 0;
    if (orvan_ini_getkey(kSystemIni, "volume", "sub_boost", buf) != 0) {
        printf("failed to parse /usr/data/system.ini, set sub boost volume to 0.\n");
    } else {
        buf[15] = '\0';  // the value is read into 16 bytes
        boost = atoi(buf);
    }
    if (boost > 6)
        boost = 6;
    if (boost < -6)
        boost = -6;
    SetBoost(static_cast<float>(boost), 0);
    m_pdefault_btn->ShowWindow(0);
}

void CSetupView::KeyProc(int key, int value) {
    if (curmsg.sid == 1) {
        // The factory-reset question has the keys.
        if (key == KEY_ESC) {
            if (value == 1)
                curmsg = {MSG_SETUP, 0};
            return;
        }
        m_comdlg.KeyProc(key, value);
        return;
    }
    if (value != 1)
        return;
    switch (key) {
        case KEY_DOWN:
            KeyDownEvent();
            break;
        case KEY_UP:
            KeyUpEvent();
            break;
        case KEY_LEFT:
        case KEY_ESC:
            KeyLeftEvent();
            break;
        case KEY_RIGHT:
            KeyRightEvent();
            break;
        case KEY_F12:
            ButtonEvent();
            break;
        case KEY_F9:
            EncKeyUp();
            break;
        case KEY_F10:
            EncKeyDown();
            break;
        case 24:
            key_delay = 0;
            break;
        default:
            break;
    }
}

void CSetupView::KeyDownEvent() {
    if (m_selectbtn < kFactory)
        m_selectbtn++;
    UpdateItems();
}

void CSetupView::KeyUpEvent() {
    if (m_selectbtn > kChinese)
        m_selectbtn--;
    UpdateItems();
}

void CSetupView::KeyLeftEvent() {
    BackToSysList();
}

void CSetupView::KeyRightEvent() {}
void CSetupView::Page1Init() {}
void CSetupView::Page2Init() {}

void CSetupView::UpdateItems() {
    m_pcheck_cn->ShowWindow(m_selectbtn == kChinese);
    m_pcheck_en->ShowWindow(m_selectbtn == kEnglish);
    m_pedit_subvol->ShowWindow(m_selectbtn == kBoost);
    m_pdefault_btn->ShowWindow(m_selectbtn == kFactory);
}

void CSetupView::ButtonEvent() {
    if (m_selectbtn == kFactory) {
        ProcessComfirm();
        return;
    }
    if (m_selectbtn != kChinese && m_selectbtn != kEnglish)
        return;
    const int lang = m_selectbtn == kChinese ? 0 : 1;
    if (orvan_ini_setkey(kSystemIni, "system", "language", lang ? "1" : "0") != 0) {
        printf("%s\n", kSaveError);
        return;
    }
    syslange = lang;
    ShowLanguageBoxes();
    m_pdefault_btn->SetCaptions(FactoryCaption());
    if (pmplay && pmplay->m_psyslist) {
        pmplay->m_psyslist->UpdateCap();
        pmplay->m_psyslist->Reflash();
    }
    if (pfblcd)
        for (int y : kLabelY) pfblcd->DispMem(bkbmp, kLabelX - 6, y, kLabelEnd, y + 32);
    ShowLabels("Default:");
    m_pdefault_btn->ShowWindow(0);
}

void CSetupView::EncKeyUp() {
    if (m_selectbtn != kBoost)
        return;
    float boost = sub_boost + kBoostStep;
    SetBoost(boost > kBoostMax ? kBoostMax : boost, 1);
    if (orvan_ini_setkey(kSystemIni, "volume", "sub_boost", m_tmpbuf) != 0)
        printf("%s\n", kSaveError);
    if (pmplay)
        pmplay->SetSubBoost(static_cast<int>(sub_boost));
}

void CSetupView::EncKeyDown() {
    if (m_selectbtn != kBoost)
        return;
    float boost = sub_boost - kBoostStep;
    SetBoost(boost < -kBoostMax ? -kBoostMax : boost, 1);
    if (orvan_ini_setkey(kSystemIni, "volume", "sub_boost", m_tmpbuf) != 0)
        printf("%s\n", kSaveError);
    if (pmplay)
        pmplay->SetSubBoost(static_cast<int>(sub_boost));
}

void CSetupView::ProcessComfirm() {
    curmsg = {MSG_SETUP, 1};
    m_comdlg.m_parentid = MSG_SETUP;
    m_comdlg.m_ppWnd = this;
    m_comdlg.CreateDlg();
    m_comdlg.ShowDlg();
}

void CSetupView::IDCancel() {
    curmsg = {MSG_SETUP, 0};
    reflesh();
}

void CSetupView::DelFile() {
    curmsg = {MSG_SETUP, 0};
    reflesh();
    // Fixed texts; their results are not looked at.
    for (const char *cmd : kResetCommands) orvan_system(cmd);
    m_favstorefile[0] = '\0';
    m_usbstorefile[0] = '\0';
    m_mmcstorefile[0] = '\0';
    snprintf(machname, sizeof machname, "%s", "QX-R58");
    if (pmplay) {
        pmplay->PutNames();
        pmplay->DefaultVol();
    }
    SetBoost(0, 0);
    if (orvan_ini_setkey(kSystemIni, "volume", "sub_boost", m_tmpbuf) != 0)
        printf("%s\n", kSaveError);
    if (pmplay)
        pmplay->SetSubBoost(0);
}

void CSetupView::reflesh() {
    if (pfblcd)
        pfblcd->DispMem(bkbmp, 240, 100, kLcdWidth, 440);
    ShowLabels("settings:");
    ShowLanguageBoxes();
    m_pdefault_btn->ShowWindow(0);
    m_pedit_subvol->SetText(m_tmpbuf);
    UpdateItems();
}
