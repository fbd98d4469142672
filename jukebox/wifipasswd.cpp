#include "jukebox/wifipasswd.h"

#include <stdio.h>
#include <string.h>

#include "jukebox/buttonst.h"
#include "jukebox/checkbox.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/softkeypad.h"
#include "jukebox/wifiview.h"
#include "platform/netmgr.h"

namespace {

constexpr int kBoxX1 = 262, kBoxY1 = 127, kBoxX2 = 628, kBoxY2 = 163;
constexpr int kTextX = 266, kTextY = 128;
constexpr int kCursorX = 264, kCursorY1 = 129, kCursorY2 = 161;
constexpr unsigned short kWhite = 0xFFFF, kBlack = 0x0000;
const char kStars[] = "********************";
constexpr int kStaTimeout = 60;

template <size_t N>
void CopyField(char (&field)[N], const char *text) {
    size_t n = strnlen(text, N - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

}  // namespace

CWifiPasswd::CWifiPasswd() : m_pshow_btn(new CCheckBox), m_pconnect_btn(new CButtonST) {
    memset(m_instr, 0, sizeof m_instr);
}

CWifiPasswd::~CWifiPasswd() {
    explicit_bzero(m_instr, sizeof m_instr);
    delete m_pconnect_btn;
    delete m_pshow_btn;
}

void CWifiPasswd::Init() {
    m_charinx = m_cor = m_col = m_focusctl = m_curstatus = m_showflag = 0;
    pfblcd->DispMem(bkbmp, 210, 80, 800, 440);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_textbkcolor = RGB888toRGB565(15, 15, 15);
    pfblcd->DispString48Mid(500, 80, m_ssid, kWhite, 0);
    pfblcd->DrawRect(260, 125, 630, 165, 2, static_cast<unsigned short>(m_linecolor));
    pfblcd->FillRect(kBoxX1, kBoxY1, kBoxX2, kBoxY2, kBlack);
    m_psoftkey->m_ppWnd = this;
    m_psoftkey->m_pthis = m_psoftkey;
    m_psoftkey->CreateKeypad();
    m_pshow_btn->CreateBox(638, 128, 34, 34, syslange ? "Show" : "显示");
    m_pcancel_btn->CreateButton(240, 170, 240, 48, syslange ? "Exit" : "退出");
    m_pconnect_btn->CreateButton(530, 170, 240, 48, syslange ? "Connect" : "连接");
    m_pshow_btn->checked = false;
    m_pshow_btn->ShowWindow(0);
    m_pcancel_btn->ShowWindow(0);
    m_pconnect_btn->ShowWindow(0);
    m_focusctl = 3;
    curmsg.sid = 1;
    m_psoftkey->m_curkinx = 14;
    m_psoftkey->DrawKey(0, 14, 1);
}

void CWifiPasswd::ShowString(const char *text) {
    pfblcd->FillRect(kBoxX1, kBoxY1, kBoxX2, kBoxY2, kBlack);
    if (m_showflag == 1) {
        pfblcd->DispString32(kTextX, kTextY, text, kWhite, 0);
        return;
    }
    size_t n = strlen(text);
    if (n > sizeof kStars - 1)
        n = sizeof kStars - 1;
    memcpy(m_tmpbuf, kStars, n);
    m_tmpbuf[n] = '\0';
    pfblcd->DispString32(kTextX, kTextY, m_tmpbuf, kWhite, 0);
}

void CWifiPasswd::UpdateCursor() {
    int x = kCursorX + 16 * m_charinx;
    if (m_curstatus == 1) {
        pfblcd->FillRect(x, kCursorY1, x + 2, kCursorY2, kBlack);
        m_curstatus = 0;
    } else {
        pfblcd->FillRect(x, kCursorY1, x + 2, kCursorY2, kWhite);
        m_curstatus = 1;
    }
}

void CWifiPasswd::TypeChar(unsigned char c) {
    int len = static_cast<int>(strlen(m_instr));
    if (len >= kPasswdMax)
        return;
    memmove(m_instr + m_charinx + 1, m_instr + m_charinx, static_cast<size_t>(len - m_charinx) + 1);
    m_instr[m_charinx] = static_cast<char>(c);
    m_charinx++;
    ShowString(m_instr);
}

void CWifiPasswd::DelChar() {
    int len = static_cast<int>(strlen(m_instr));
    if (len == 0 || m_charinx <= 0)
        return;
    memmove(m_instr + m_charinx - 1, m_instr + m_charinx, static_cast<size_t>(len - m_charinx) + 1);
    m_charinx--;
    ShowString(m_instr);
    m_curstatus = 1;
    UpdateCursor();
}

void CWifiPasswd::MoveCur(int right) {
    int len = static_cast<int>(strlen(m_instr));
    if (right ? m_charinx >= len : m_charinx < 1)
        return;
    m_curstatus = 1;
    UpdateCursor();
    m_charinx += right ? 1 : -1;
    UpdateCursor();
}

void CWifiPasswd::UpdateCrtl(int ctl) {
    m_pshow_btn->ShowWindow(ctl == 0);
    m_pcancel_btn->ShowWindow(ctl == 1);
    m_pconnect_btn->ShowWindow(ctl == 2);
    m_focusctl = ctl;
}

void CWifiPasswd::KeyUpEvent() {
    if (m_focusctl == 2)
        UpdateCrtl(0);
}

void CWifiPasswd::KeyLeftEvent() {
    if (m_focusctl == 2)
        UpdateCrtl(1);
}

void CWifiPasswd::KeyRightEvent() {
    if (m_focusctl == 1)
        UpdateCrtl(2);
}

void CWifiPasswd::KeyDownEvent() {
    if (m_focusctl == 0) {
        UpdateCrtl(2);
        return;
    }
    if (m_focusctl != 1 && m_focusctl != 2)
        return;
    const bool from_exit = m_focusctl == 1;
    curmsg.sid = 1;
    int key;
    if (m_psoftkey->m_curpage == 3)
        key = from_exit ? 1 : 5;
    else
        key = from_exit ? 2 : 7;
    m_psoftkey->m_curkinx = key;
    UpdateCrtl(4);
    m_psoftkey->DrawKey(m_psoftkey->m_curpage, key, 1);
}

void CWifiPasswd::BtnShow() {
    m_showflag = !m_showflag;
    m_pshow_btn->checked = !m_pshow_btn->checked;
    m_pshow_btn->ShowWindow(1);
    ShowString(m_instr);
}

void CWifiPasswd::CommonProc() {
    switch (m_focusctl) {
        case 0:
            BtnShow();
            break;
        case 1:
            BntCancel();
            break;
        case 2:
            BntConnect();
            break;
        default:
            break;
    }
}

void CWifiPasswd::BntConnect() {
    EnterDone();
}

void CWifiPasswd::BntCancel() {
    Close();
}

void CWifiPasswd::KeyReturn() {
    Close();
}

void CWifiPasswd::UpdatePlayIcons() {}

void CWifiPasswd::Close() {
    pfblcd->DispMem(bkbmp, 210, 80, 800, 440);
    curmsg = {MSG_WIFIVIEW, 0};
    CWifiView *view = pmplay ? pmplay->m_pwifiview : nullptr;
    if (pmplay && pmplay->m_pwifipwd == this)
        pmplay->FreeWifiPwd();  // this view is gone from here on
    if (view) {
        view->Init();
        view->UpdateList();
        view->m_curstatus = 1;
    }
}

void CWifiPasswd::EnterDone() {
    if (netreg_status != 0)
        netreg_status = pmplay->RegisterNetwork();
    if (netreg_status != 0)
        return;
    wifi_ctl_msg_t msg;
    memset(&msg, 0, sizeof msg);
    msg.force = true;
    msg.cmd = SW_STA;
    station_t &sta = msg.param.switch_station_cmd_param;
    sta.sta_timeout = kStaTimeout;
    CopyField(sta.ssid, m_ssid);
    CopyField(sta.psk, m_instr);
    CopyField(msg.name, myname);
    request_wifi_mode(msg);
    explicit_bzero(&msg, sizeof msg);
    // The manager's station event may have closed this view meanwhile.
    if (get_wifi_mode().wifi_mode == STA && pmplay->m_pwifipwd == this && curmsg.mid == MSG_WIFIPWD)
        Close();
}

void CWifiPasswd::KeyEscEvent() {
    printf("sssssssssssssssssssssssssss\n");
    Close();
}
