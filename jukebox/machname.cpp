#include "jukebox/machname.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>

#include "jukebox/buttonst.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/softkeypad.h"
#include "jukebox/syslist.h"

namespace {
constexpr int kDigitPage = 3;
constexpr int kBoxColumns = 27;  // 32-pixel columns inside the text box
// The stored name's room: machname without its terminator.
constexpr size_t kNameBytes = sizeof machname - 1;

bool Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}
}  // namespace

CMachName::CMachName() : m_pok_btn(new CButtonST) {}

CMachName::~CMachName() {
    delete m_pok_btn;
}

// Characters of the name (a multi-byte UTF-8 sequence is one).
int CMachName::Chars() const {
    int n = 0;
    for (unsigned char c : m_instr) n += !Continuation(c);
    return n;
}

// Left edge of the cursor bar: one column per ASCII character before it, two
// for a wide one.
int CMachName::CursorX() const {
    int cols = 0;
    for (int i = 0; i < m_charinx; i++) {
        const unsigned char c = m_instr[i];
        if (c < 0x80)
            cols++;
        else if (!Continuation(c))
            cols += 2;
    }
    return 284 + 16 * cols;
}

void CMachName::Init() {
    m_charinx = m_cor = m_col = m_focusctl = m_curstatus = m_showflag = 0;
    if (pfblcd)
        pfblcd->DispMem(bkbmp, 210, 80, kLcdWidth, 440);
    m_linecolor = RGB888toRGB565(127, 127, 127);
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_textbkcolor = RGB888toRGB565(15, 15, 15);
    m_instr = machname;
    m_charinx = (int)m_instr.size();
    if (pfblcd) {
        pfblcd->DrawRect(280, 120, 720, 160, 2, m_linecolor);
        pfblcd->FillRect(282, 122, 718, 158, 0);
    }
    ShowString(m_instr.c_str());
    m_psoftkey->m_ppWnd = this;
    m_psoftkey->m_pthis = m_psoftkey;
    m_psoftkey->CreateKeypad();
    m_pcancel_btn->CreateButton(240, 168, 240, 48, syslange ? "Cancel" : "放弃");
    m_pok_btn->CreateButton(530, 168, 240, 48, syslange ? "Ok" : "确认");
    if (pfblcd)
        pfblcd->DispString32(280, 86, syslange ? "Name" : "机器名:", m_fontcolor, 0);
    m_pcancel_btn->ShowWindow(0);
    m_pok_btn->ShowWindow(0);
    m_focusctl = 2;
    curmsg.sid = 1;
    m_psoftkey->m_curkinx = 14;
    m_psoftkey->UpdateKey(m_psoftkey->m_curpage, m_psoftkey->m_curkinx, 1);
}

void CMachName::ShowString(const char *text) {
    if (pfblcd == nullptr)
        return;
    pfblcd->FillRect(282, 122, 718, 158, 0);
    pfblcd->DispStr32Lim(286, 123, text, m_fontcolor, 0, kBoxColumns);
}

void CMachName::UpdateCursor() {
    const int x = CursorX();
    const unsigned short colour = m_curstatus == 1 ? 0 : 0xFFFF;
    m_curstatus = m_curstatus == 1 ? 0 : 1;
    // A cursor past the box (a long stored name) is not drawn.
    if (pfblcd && x + 2 <= 718)
        pfblcd->FillRect(x, 127, x + 2, 159, colour);
}

void CMachName::TypeChar(unsigned char code) {
    if (Chars() >= kMachNameChars || m_instr.size() >= kNameBytes)
        return;
    m_instr.insert((size_t)m_charinx, 1, (char)code);
    m_charinx++;
    ShowString(m_instr.c_str());
}

void CMachName::DelChar() {
    if (m_instr.empty() || m_charinx <= 0)
        return;
    int start = m_charinx - 1;
    while (start > 0 && Continuation((unsigned char)m_instr[start])) start--;
    m_instr.erase((size_t)start, (size_t)(m_charinx - start));
    m_charinx = start;
    ShowString(m_instr.c_str());
    m_curstatus = 1;
    UpdateCursor();
}

void CMachName::MoveCur(int right) {
    const int len = (int)m_instr.size();
    if (right ? m_charinx >= len : m_charinx < 1)
        return;
    m_curstatus = 1;
    UpdateCursor();
    if (right) {
        m_charinx++;
        while (m_charinx < len && Continuation((unsigned char)m_instr[m_charinx])) m_charinx++;
    } else {
        m_charinx--;
        while (m_charinx > 0 && Continuation((unsigned char)m_instr[m_charinx])) m_charinx--;
    }
    UpdateCursor();
}

void CMachName::UpdateCrtl(int n) {
    m_pcancel_btn->ShowWindow(n == 1);
    m_pok_btn->ShowWindow(n == 2);
    m_focusctl = n - 1;
}

void CMachName::KeyUpEvent() {}

void CMachName::KeyEscEvent() {
    BntCancel();
}

// From either button back into the keypad, below the button.
void CMachName::KeyDownEvent() {
    if (m_focusctl != 0 && m_focusctl != 1)
        return;
    const bool digits = m_psoftkey->m_curpage == kDigitPage;
    const int key = m_focusctl == 0 ? (digits ? 1 : 2) : (digits ? 5 : 7);
    curmsg.sid = 1;
    m_psoftkey->m_curkinx = key;
    UpdateCrtl(3);
    m_psoftkey->UpdateKey(m_psoftkey->m_curpage, key, 1);
}

void CMachName::KeyLeftEvent() {
    if (m_focusctl == 1)
        UpdateCrtl(1);
}

void CMachName::KeyRightEvent() {
    if (m_focusctl == 0)
        UpdateCrtl(2);
}

void CMachName::CommonProc() {
    if (m_focusctl == 0)
        BntCancel();
    else if (m_focusctl == 1)
        BntConnect();
}

void CMachName::BntConnect() {
    EnterDone();
}

void CMachName::EnterDone() {
    // An empty name is stored as it is.
    snprintf(machname, sizeof machname, "%s", m_instr.c_str());
    if (pmplay)
        pmplay->PutNames();
    BntCancel();
}

void CMachName::BntCancel() {
    BackToSysList();
}

void CMachName::KeyReturn() {
    BntCancel();
}

void CMachName::UpdatePlayIcons() {}
