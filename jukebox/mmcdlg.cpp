#include "jukebox/mmcdlg.h"

#include <linux/input-event-codes.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"

CMmcDlg::CMmcDlg()
    : m_thisid(0),
      m_parentid(0),
      m_pmsgstr(nullptr),
      m_pyes_btn(new CButtonST),
      m_pno_btn(new CButtonST),
      m_selectbtn(1),
      m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_bkcolor(RGB888toRGB565(166, 167, 136)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_listinx(0) {}

CMmcDlg::~CMmcDlg() {
    delete m_pyes_btn;
    delete m_pno_btn;
}

void CMmcDlg::CreateDlg() {
    m_pyes_btn->CreateButton(250, 325, 100, 50, syslange ? "Remove" : "移除");
    m_pno_btn->CreateButton(500, 325, 100, 50, syslange ? "No" : "否");
    m_selectbtn = 1;
}

void CMmcDlg::ShowDlg() {
    m_selectbtn = 1;
    if (pfblcd) {
        const unsigned short edge = RGB888toRGB565(175, 175, 127);
        pfblcd->FillRect(182, 102, 678, 150, RGB888toRGB565(95, 111, 31));
        pfblcd->FillRect(182, 152, 678, 378, RGB888toRGB565(63, 47, 63));
        pfblcd->DrawRect(180, 100, 680, 380, 2, edge);
        pfblcd->DrawLine(180, 150, 678, 152, edge);
        if (syslange) {
            pfblcd->DispString32(360, 104, "Delete it?", m_fontcolor, 0);
            pfblcd->DispString32(244, 174, "Do you want to delete", m_fontcolor, 0);
            pfblcd->DispString32(244, 234, "this file ?", m_fontcolor, 0);
        } else {
            pfblcd->DispString32(360, 106, "删除文件?", m_fontcolor, 0);
            pfblcd->DispString32(268, 204, "确认要删除此文件吗?", m_fontcolor, 0);
        }
    }
    UpdateItems();
}

void CMmcDlg::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case KEY_LEFT:
            if (m_selectbtn > 0)
                m_selectbtn--;
            UpdateItems();
            break;
        case KEY_RIGHT:
            if (m_selectbtn < 1)
                m_selectbtn++;
            UpdateItems();
            break;
        case KEY_F1:
        case KEY_F12:
            if (m_ppWnd == nullptr)
                break;
            if (m_selectbtn == 0)
                m_ppWnd->DelFile();
            else
                m_ppWnd->IDCancel();
            break;
        case KEY_ESC:
            curmsg = {m_parentid, 0};
            if (m_ppWnd)
                m_ppWnd->IDCancel();
            break;
        default:
            break;
    }
}

void CMmcDlg::UpdateItems() {
    m_pyes_btn->ShowWindow(m_selectbtn == 0);
    m_pno_btn->ShowWindow(m_selectbtn == 1);
}
