#include "jukebox/msgdlg.h"

#include <linux/input-event-codes.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"

CMsgDlg::CMsgDlg()
    : m_thisid(0),
      m_parentid(0),
      pcaptions(nullptr),
      m_rect{0, 0, 0, 0},
      m_pthis(this),
      m_ppWnd(nullptr),
      m_pyes_btn(nullptr),
      m_pno_btn(nullptr),
      m_linecolor(RGB888toRGB565(127, 255, 255)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_bkcolor(RGB888toRGB565(31, 63, 63)),
      m_hicolor(RGB888toRGB565(95, 95, 31)),
      m_listinx(1) {}

CMsgDlg::~CMsgDlg() {
    delete m_pyes_btn;
    delete m_pno_btn;
}

void CMsgDlg::CreateDlg(int x, int y, int width, int height, const char *question) {
    // A box asked for low on the screen opens upwards.
    const int top = y < 301 ? y : y - height + 40;
    m_rect = {x, top, height, width};
    pcaptions = question;
    if (pfblcd) {
        pfblcd->FillRect(x, top, x + width, top + height, m_bkcolor);
        pfblcd->DrawRect(x, top, x + width, top + height, 2, m_linecolor);
        if (question)
            pfblcd->DispString32Mid(x + width / 2, top + 4, question, RGB888toRGB565(255, 255, 255),
                                    0);
        pfblcd->FillRect(x, top + 48, x + width, top + 50, m_linecolor);
    }
    if (m_pyes_btn == nullptr)
        m_pyes_btn = new CButtonInfo;
    if (m_pno_btn == nullptr)
        m_pno_btn = new CButtonInfo;
    m_pyes_btn->CreateButton(x, top + 50, 120, 45, syslange ? "Yes" : "是");
    m_pno_btn->CreateButton(x, top + 95, 120, 45, syslange ? "No" : "否");
    m_listinx = 1;
    m_pyes_btn->ShowWindow(0);
    m_pno_btn->ShowWindow(1);
}

void CMsgDlg::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case KEY_UP:
            KeyUpEvent();
            break;
        case KEY_DOWN:
            KeyDownEvent();
            break;
        case KEY_F1:
        case KEY_F12:
            ProcessCmd();
            break;
        case KEY_LEFT:
        case KEY_ESC:
            curmsg = {MSG_FAVEDIT, 0};
            if (m_ppWnd)
                m_ppWnd->IDNo();
            break;
        default:
            break;
    }
}

void CMsgDlg::ProcessCmd() {
    curmsg = {MSG_FAVEDIT, 0};
    if (m_ppWnd == nullptr)
        return;
    if (m_listinx == 0)
        m_ppWnd->IDYes();
    else
        m_ppWnd->IDNo();
}

void CMsgDlg::KeyUpEvent() {
    m_listinx = 0;
    if (m_pyes_btn && m_pno_btn) {
        m_pyes_btn->ShowWindow(1);
        m_pno_btn->ShowWindow(0);
    }
}

void CMsgDlg::KeyDownEvent() {
    m_listinx = 1;
    if (m_pyes_btn && m_pno_btn) {
        m_pyes_btn->ShowWindow(0);
        m_pno_btn->ShowWindow(1);
    }
}

void CMsgDlg::ShowDlg() {}
void CMsgDlg::UpdateDlg() {}
void CMsgDlg::UpdateRow() {}
