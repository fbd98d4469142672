#include "jukebox/favdlg.h"

#include <linux/input-event-codes.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"

CFavDlg::CFavDlg()
    : m_thisid(0),
      m_parentid(0),
      m_pmsgstr(nullptr),
      m_selectbtn(2),
      m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_pdelete_btn(new CButtonST),
      m_premove_btn(new CButtonST),
      m_pno_btn(new CButtonST),
      m_bkcolor(RGB888toRGB565(166, 167, 136)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_listinx(0) {}

CFavDlg::~CFavDlg() {
    delete m_pdelete_btn;
    delete m_premove_btn;
    delete m_pno_btn;
}

void CFavDlg::CreateDlg() {
    m_pdelete_btn->CreateButton(200, 345, 100, 50, syslange ? "Delete" : "删除");
    m_premove_btn->CreateButton(380, 345, 100, 50, syslange ? "Remove" : "移除");
    m_pno_btn->CreateButton(560, 345, 100, 50, syslange ? "No" : "否");
    m_selectbtn = 2;
}

void CFavDlg::ShowDlg() {
    m_selectbtn = 2;
    if (pfblcd) {
        const unsigned short edge = RGB888toRGB565(175, 175, 127);
        pfblcd->FillRect(182, 102, 678, 150, RGB888toRGB565(95, 111, 31));
        pfblcd->FillRect(182, 152, 678, 398, RGB888toRGB565(63, 47, 63));
        pfblcd->DrawRect(180, 100, 680, 400, 2, edge);
        pfblcd->DrawLine(180, 150, 678, 152, edge);
        if (syslange) {
            pfblcd->DispString32(360, 102, "Delete it?", m_fontcolor, 0);
            pfblcd->DispString32(184, 162, "Delete: Remove song from ", m_fontcolor, 0);
            pfblcd->DispString32(184, 202, "  favorite, and delete file", m_fontcolor, 0);
            pfblcd->DispString32(184, 262, "Remove: Remove song from ", m_fontcolor, 0);
            pfblcd->DispString32(184, 302, "  favorite, keep file", m_fontcolor, 0);
        } else {
            pfblcd->DispString32(360, 102, "删除文件?", m_fontcolor, 0);
            pfblcd->DispString32(184, 162, "删除:把歌曲从歌集中移除, 并删", m_fontcolor, 0);
            pfblcd->DispString32(184, 202, "     除歌曲文件", m_fontcolor, 0);
            pfblcd->DispString32(184, 262, "移除:把歌曲从歌集中移除, 保留", m_fontcolor, 0);
            pfblcd->DispString32(184, 302, "     歌曲文件", m_fontcolor, 0);
        }
    }
    UpdateItems();
}

void CFavDlg::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case KEY_LEFT:
            if (m_selectbtn > 0)
                m_selectbtn--;
            UpdateItems();
            break;
        case KEY_RIGHT:
            if (m_selectbtn < 2)
                m_selectbtn++;
            UpdateItems();
            break;
        case KEY_F1:
        case KEY_F12:
            if (m_ppWnd == nullptr)
                break;
            if (m_selectbtn == 0)
                m_ppWnd->DelFile();
            else if (m_selectbtn == 1)
                m_ppWnd->DelList();
            else
                m_ppWnd->IDCancel();
            break;
        case KEY_ESC:
            // The favourites player handles escape itself before the dialog.
            curmsg = {m_parentid, 0};
            break;
        default:
            break;
    }
}

void CFavDlg::UpdateItems() {
    m_pdelete_btn->ShowWindow(m_selectbtn == 0);
    m_premove_btn->ShowWindow(m_selectbtn == 1);
    m_pno_btn->ShowWindow(m_selectbtn == 2);
}
