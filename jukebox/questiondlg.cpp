#include "jukebox/questiondlg.h"

#include <linux/input-event-codes.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"

CQuestionDlg::CQuestionDlg(const Answer *answers, int count, bool escape_cancels)
    : m_thisid(0),
      m_parentid(0),
      m_selectbtn(count - 1),
      m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_bkcolor(RGB888toRGB565(166, 167, 136)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_listinx(0),
      m_buttons(),
      m_answers(),
      m_count(count),
      m_escape_cancels(escape_cancels) {
    for (int i = 0; i < count; i++) {
        m_buttons[i] = new CButtonST;
        m_answers[i] = answers[i];
    }
}

CQuestionDlg::~CQuestionDlg() {
    for (CButtonST *button : m_buttons) delete button;
}

void CQuestionDlg::ShowQuestion(int left, int right, int bottom, const Line *lines, size_t count) {
    SelectNo();
    if (pfblcd) {
        const unsigned short edge = RGB888toRGB565(175, 175, 127);
        pfblcd->FillRect(left + 2, 102, right - 2, 150, RGB888toRGB565(95, 111, 31));
        pfblcd->FillRect(left + 2, 152, right - 2, bottom - 2, RGB888toRGB565(63, 47, 63));
        pfblcd->DrawRect(left, 100, right, bottom, 2, edge);
        pfblcd->DrawLine(left, 150, right - 2, 152, edge);
        for (size_t i = 0; i < count; i++)
            pfblcd->DispString32(lines[i].x, lines[i].y, lines[i].text, m_fontcolor, 0);
    }
    UpdateItems();
}

void CQuestionDlg::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case KEY_LEFT:
            SelectLeft();
            break;
        case KEY_RIGHT:
            SelectRight();
            break;
        case KEY_F1:
        case KEY_F12:
            Reply();
            break;
        case KEY_ESC:
            curmsg = {m_parentid, 0};
            if (m_escape_cancels && m_ppWnd)
                m_ppWnd->IDCancel();
            break;
        default:
            break;
    }
}

void CQuestionDlg::SelectLeft() {
    if (m_selectbtn > 0)
        m_selectbtn--;
    UpdateItems();
}

void CQuestionDlg::SelectRight() {
    if (m_selectbtn < m_count - 1)
        m_selectbtn++;
    UpdateItems();
}

void CQuestionDlg::Reply() {
    if (m_ppWnd == nullptr)
        return;
    switch (m_answers[m_selectbtn]) {
        case kDelFile:
            m_ppWnd->DelFile();
            break;
        case kDelList:
            m_ppWnd->DelList();
            break;
        case kCancel:
            m_ppWnd->IDCancel();
            break;
    }
}

void CQuestionDlg::UpdateItems() {
    for (int i = 0; i < m_count; i++) m_buttons[i]->ShowWindow(m_selectbtn == i);
}
