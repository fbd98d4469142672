#include "jukebox/comfirmdlg.h"

#include <linux/input-event-codes.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"

CComfirmDlg::CComfirmDlg()
    : m_thisid(0),
      m_parentid(0),
      m_pmsgstr(nullptr),
      m_pyes_btn(new CButtonST),
      m_pno_btn(new CButtonST),
      m_selectbtn(1),
      m_pthis(this),
      m_ppWnd(nullptr),
      m_bkcolor(RGB888toRGB565(166, 167, 136)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_listinx(0) {}

CComfirmDlg::~CComfirmDlg() {
    delete m_pyes_btn;
    delete m_pno_btn;
}

void CComfirmDlg::CreateDlg() {
    m_pyes_btn->CreateButton(340, 325, 100, 50, syslange ? "Yes" : "是");
    m_pno_btn->CreateButton(590, 325, 100, 50, syslange ? "No" : "否");
    m_selectbtn = 1;
}

void CComfirmDlg::ShowDlg() {
    m_selectbtn = 1;
    if (pfblcd) {
        const unsigned short edge = RGB888toRGB565(175, 175, 127);
        pfblcd->FillRect(272, 102, 768, 150, RGB888toRGB565(95, 111, 31));
        pfblcd->FillRect(272, 152, 768, 378, RGB888toRGB565(63, 47, 63));
        pfblcd->DrawRect(270, 100, 770, 380, 2, edge);
        pfblcd->DrawLine(270, 150, 768, 152, edge);
        if (syslange) {
            pfblcd->DispString32(330, 104, "Restore factory settings?", m_fontcolor, 0);
            pfblcd->DispString32(334, 174, "All data should be loss", m_fontcolor, 0);
            pfblcd->DispString32(334, 234, "do you sure ?", m_fontcolor, 0);
        } else {
            pfblcd->DispString32(420, 106, "恢复出厂设置?", m_fontcolor, 0);
            pfblcd->DispString32(328, 184, "所以设置(包括歌集)都将丢失", m_fontcolor, 0);
            pfblcd->DispString32(328, 244, "确认要继续操作吗?", m_fontcolor, 0);
        }
    }
    UpdateItems();
}

void CComfirmDlg::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case KEY_LEFT:
            KeyLeftEvent();
            break;
        case KEY_RIGHT:
            KeyRightEvent();
            break;
        case KEY_F1:
        case KEY_F12:
            ProcessCmd();
            break;
        case KEY_ESC:
            curmsg = {m_parentid, 0};
            break;
        default:
            break;
    }
}

void CComfirmDlg::ProcessCmd() {
    if (m_ppWnd == nullptr)
        return;
    if (m_selectbtn == 0)
        m_ppWnd->DelFile();
    else
        m_ppWnd->IDCancel();
}

void CComfirmDlg::KeyLeftEvent() {
    if (m_selectbtn > 0)
        m_selectbtn--;
    UpdateItems();
}

void CComfirmDlg::KeyRightEvent() {
    if (m_selectbtn < 1)
        m_selectbtn++;
    UpdateItems();
}

void CComfirmDlg::UpdateItems() {
    m_pyes_btn->ShowWindow(m_selectbtn == 0);
    m_pno_btn->ShowWindow(m_selectbtn == 1);
}

void CComfirmDlg::KeyPlayEvent() {
    UpateIcons();
}

void CComfirmDlg::UpateIcons() {}
void CComfirmDlg::KeyUpEvent() {}
void CComfirmDlg::KeyDownEvent() {}
void CComfirmDlg::KeyNextEvent() {}
void CComfirmDlg::KeyPrevEvent() {}
void CComfirmDlg::UpdateDlg() {}
void CComfirmDlg::UpdateRow() {}
