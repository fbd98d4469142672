#include "jukebox/softkeypad.h"

#include <string.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"

namespace {

constexpr int kLetterKeys = 36;
constexpr int kDigitKeys = 21;
constexpr int kDigitPage = 3;
constexpr unsigned short kBlack = 0x0000;

const char kRow0Lower[] = "qwertyuiop";
const char kRow1Lower[] = "asdfghjkl";
const char kRow2Lower[] = "zxcvbnm";
const char kRow0Upper[] = "QWERTYUIOP";
const char kRow1Upper[] = "ASDFGHJKL";
const char kRow2Upper[] = "ZXCVBNM";
const char kRow0Sym[] = "~!@#$%^&*,";
const char kRow1Sym[] = "(){}[];:\"";
const char kRow2Sym[] = "'<>/|\\?";

}  // namespace

CSoftKeypad::CSoftKeypad()
    : m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_linecolor(0),
      m_fontcolor(0),
      m_bkcolor(0),
      m_hicolor(0),
      m_curpos(0),
      m_repeat(0),
      m_status(0),
      m_songlen(0),
      m_samrate(0),
      m_channels(0),
      m_bitrate(0),
      m_curpage(0),
      m_curkinx(0),
      m_firstatus(0),
      m_secstatus(0),
      m_maxfile(0) {
    memset(m_keyinf, 0, sizeof m_keyinf);
    m_tmpbuf[0] = '\0';
}

CSoftKeypad::~CSoftKeypad() {}

void CSoftKeypad::CreateKeypad() {
    m_curpage = m_curkinx = m_firstatus = m_secstatus = 0;
    m_linecolor = RGB888toRGB565(95, 95, 95);
    m_fontcolor = RGB888toRGB565(255, 255, 255);
    m_bkcolor = RGB888toRGB565(31, 31, 31);
    m_hicolor = RGB888toRGB565(224, 208, 80);
    KeyInfoInit();
    DrawPage(0);
}

void CSoftKeypad::CreateKeyInfo(int page, int index, int x, int y, int width, int high,
                                unsigned char kcode, unsigned char scode) {
    if (page < 0 || page >= kKeypadPages || index < 0 || index >= kKeypadSlots)
        return;
    KeyInfo &k = m_keyinf[page][index];
    k.x = x;
    k.y = y;
    k.width = width;
    k.high = high;
    k.kcode = kcode;
    k.scode = scode;
}

namespace {

// The three letter-style pages share their geometry; only the characters and
// the two keys at the start of the lower rows differ.
struct LetterPage {
    const char *row0, *row1, *row2;
    unsigned char shift;  // key 19
    unsigned char sym;    // key 28
    unsigned char under;  // key 30
    unsigned char dash;   // key 32
};

}  // namespace

static void FillLetterPage(CSoftKeypad *kp, int page, const LetterPage &p) {
    for (int k = 0; k < 10; k++)
        kp->CreateKeyInfo(page, k, 220 + 58 * k, 223, 50, 50, p.row0[k], p.row0[k]);
    for (int k = 10; k < 19; k++)
        kp->CreateKeyInfo(page, k, 250 + 58 * (k - 10), 278, 50, 50, p.row1[k - 10],
                          p.row1[k - 10]);
    kp->CreateKeyInfo(page, 19, 220, 333, 70, 50, p.shift, p.shift);
    for (int k = 20; k < 27; k++)
        kp->CreateKeyInfo(page, k, 308 + 58 * (k - 20), 333, 50, 50, p.row2[k - 20],
                          p.row2[k - 20]);
    kp->CreateKeyInfo(page, 27, 722, 333, 70, 50, KC_DEL, KC_DEL);
    kp->CreateKeyInfo(page, 28, 220, 388, 80, 50, p.sym, p.sym);
    kp->CreateKeyInfo(page, 29, 308, 388, 60, 50, KC_DIGITS, KC_DIGITS);
    kp->CreateKeyInfo(page, 30, 368, 388, 50, 50, p.under, p.under);
    kp->CreateKeyInfo(page, 31, 426, 388, 104, 50, KC_SPACE, KC_SPACEBAR);
    kp->CreateKeyInfo(page, 32, 538, 388, 50, 50, p.dash, p.dash);
    kp->CreateKeyInfo(page, 33, 596, 388, 50, 50, KC_LEFT, KC_LEFT);
    kp->CreateKeyInfo(page, 34, 654, 388, 50, 50, KC_RIGHT, KC_RIGHT);
    kp->CreateKeyInfo(page, 35, 712, 388, 80, 50, KC_OK, KC_OK);
    kp->CreateKeyInfo(page, 36, 0, 0, 0, 0, 0, 0);
}

void CSoftKeypad::Page_aKey_init() {
    FillLetterPage(this, 0, {kRow0Lower, kRow1Lower, kRow2Lower, KC_SHIFT, KC_SYM, '_', '-'});
}

void CSoftKeypad::Page_bKey_init() {
    FillLetterPage(this, 1, {kRow0Upper, kRow1Upper, kRow2Upper, KC_SHIFT, KC_SYM, '_', '-'});
}

void CSoftKeypad::Page_cKey_init() {
    FillLetterPage(this, 2, {kRow0Sym, kRow1Sym, kRow2Sym, '=', KC_RET, '`', '.'});
}

void CSoftKeypad::Page_dKey_init() {
    const char row0[] = "+-01234";
    const char row1[] = "*/56789";
    for (int k = 0; k < 7; k++) CreateKeyInfo(3, k, 220 + 82 * k, 228, 74, 62, row0[k], row0[k]);
    for (int k = 7; k < 14; k++)
        CreateKeyInfo(3, k, 220 + 82 * (k - 7), 298, 74, 62, row1[k - 7], row1[k - 7]);
    CreateKeyInfo(3, 14, 220, 368, 80, 62, KC_RET, KC_RET);
    CreateKeyInfo(3, 15, 310, 368, 60, 62, KC_SYM, KC_SYM);
    CreateKeyInfo(3, 16, 380, 368, 60, 62, KC_LEFT, KC_LEFT);
    CreateKeyInfo(3, 17, 450, 368, 110, 62, KC_SPACE, KC_SPACEBAR);
    CreateKeyInfo(3, 18, 570, 368, 60, 62, KC_RIGHT, KC_RIGHT);
    CreateKeyInfo(3, 19, 640, 368, 60, 62, KC_DEL, KC_DEL);
    CreateKeyInfo(3, 20, 710, 368, 80, 62, KC_OK, KC_OK);
    CreateKeyInfo(3, 21, 0, 0, 0, 0, 0, 0);
}

void CSoftKeypad::KeyInfoInit() {
    memset(m_keyinf, 0, sizeof m_keyinf);
    Page_aKey_init();
    Page_bKey_init();
    Page_cKey_init();
    Page_dKey_init();
}

int CSoftKeypad::KeyCount(int page) const {
    if (page < 0 || page >= kKeypadPages)
        return 0;
    int n = 0;
    while (n < kKeypadSlots && m_keyinf[page][n].scode != 0) n++;
    return n;
}

void CSoftKeypad::DrawCase(int x, int y, int width, int, unsigned short colour) {
    int cx = x + width / 2;
    for (int i = 0; i < 16; i++)
        pfblcd->DrawLine(cx - i, y + 10 + i, cx + i + 1, y + 11 + i, colour);
    pfblcd->FillRect(cx - 6, y + 26, cx + 6, y + 40, colour);
}

void CSoftKeypad::DrawDel(int x, int y, int, int high, unsigned short colour) {
    int cy = y + high / 2;
    for (int i = 0; i < 14; i++)
        pfblcd->DrawLine(x + 12 + i, cy - i, x + 13 + i, cy + i + 1, colour);
    pfblcd->FillRect(x + 26, cy - 6, x + 52, cy + 6, colour);
}

void CSoftKeypad::DrawKey(int page, int index, int selected) {
    if (index < 0 || index >= KeyCount(page))
        return;
    const KeyInfo &k = m_keyinf[page][index];
    const unsigned short face = static_cast<unsigned short>(selected ? m_hicolor : m_bkcolor);
    const unsigned short ink = static_cast<unsigned short>(selected ? kBlack : m_fontcolor);
    pfblcd->DrawRect(k.x, k.y, k.x + k.width, k.y + k.high, 2,
                     static_cast<unsigned short>(m_linecolor));
    pfblcd->FillRect(k.x + 2, k.y + 2, k.x + k.width - 2, k.y + k.high - 2, face);
    const int cx = k.x + k.width / 2;
    const char *text = nullptr;
    switch (k.scode) {
        case KC_SYM:
            text = "Sym";
            break;
        case KC_DIGITS:
            text = "123";
            break;
        case KC_RET:
            text = "Ret";
            break;
        case KC_OK:
            text = "ok";
            break;
        case KC_SHIFT:
            DrawCase(k.x, k.y, k.width, k.high, ink);
            return;
        case KC_DEL:
            DrawDel(k.x, k.y, k.width, k.high, ink);
            return;
        case KC_SPACEBAR:
            if (page == kDigitPage) {
                pfblcd->DrawLine(470, 413, 540, 416, ink);
                pfblcd->DrawLine(470, 390, 473, 416, ink);
                pfblcd->DrawLine(537, 390, 540, 416, ink);
            } else {
                pfblcd->DrawLine(440, 423, 516, 426, ink);
                pfblcd->DrawLine(440, 400, 443, 426, ink);
                pfblcd->DrawLine(514, 400, 517, 426, ink);
            }
            return;
        default:
            pfblcd->PutsChar32(k.scode, cx - 8, k.y + k.high / 2 - 16, ink, 0);
            return;
    }
    int dy = page == kDigitPage && k.scode != KC_RET ? 10 : 8;
    pfblcd->DispString32Mid(cx, k.y + dy, text, ink, 0);
}

void CSoftKeypad::UpdateKey(int page, int index, int selected) {
    DrawKey(page, index, selected);
}

void CSoftKeypad::DrawPage(int page) {
    if (page < 0 || page >= kKeypadPages)
        return;
    pfblcd->DispMem(bkbmp, 220, 223, 800, 440);
    for (int i = 0; i < KeyCount(page); i++) DrawKey(page, i, 0);
}

void CSoftKeypad::MoveTo(int index) {
    DrawKey(m_curpage, m_curkinx, 0);
    m_curkinx = index;
    DrawKey(m_curpage, m_curkinx, 1);
}

void CSoftKeypad::SwitchPage(int page, int index) {
    m_curpage = page;
    m_curkinx = index;
    DrawPage(page);
    DrawKey(page, index, 1);
}

void CSoftKeypad::KeyRightEvent() {
    int last = m_curpage == kDigitPage ? kDigitKeys - 1 : kLetterKeys - 1;
    if (m_curkinx < last)
        MoveTo(m_curkinx + 1);
}

void CSoftKeypad::KeyLeftEvent() {
    if (m_curkinx > 0)
        MoveTo(m_curkinx - 1);
}

void CSoftKeypad::KeyDownEvent() {
    int i = m_curkinx, to;
    if (m_curpage == kDigitPage) {
        if (i >= 14)
            return;
        to = i + 7;  // 7..13 land on the bottom row 14..20
    } else {
        if (i >= 28)
            return;
        if (i == 0)
            to = 10;
        else if (i <= 22)
            to = i + 9;
        else
            to = i + 8;  // 23..27 -> 31..35
        if (to > 35)
            to = 35;
    }
    MoveTo(to);
}

void CSoftKeypad::KeyUpEvent() {
    int i = m_curkinx, to;
    if (m_curpage == kDigitPage) {
        if (i <= 6) {
            // The focus leaves the keypad for the owner's buttons.
            if (m_ppWnd)
                m_ppWnd->UpdateCrtl(i <= 3 ? 1 : 2);
            DrawKey(m_curpage, m_curkinx, 0);
            curmsg.sid = 0;
            return;
        }
        to = i - 7;
    } else {
        if (i <= 9) {
            if (m_ppWnd)
                m_ppWnd->UpdateCrtl(i <= 5 ? 1 : 2);
            DrawKey(m_curpage, m_curkinx, 0);
            curmsg.sid = 0;
            return;
        }
        to = i <= 30 ? i - 9 : i - 8;  // 31..35 -> 23..27
    }
    MoveTo(to);
}

void CSoftKeypad::CommProc() {
    const unsigned char code = m_keyinf[m_curpage][m_curkinx].kcode;
    const int page = m_curpage;
    if (code == KC_SHIFT && page == 0) {
        m_firstatus = 1;
        SwitchPage(1, m_curkinx);
    } else if (code == KC_SHIFT && page == 1) {
        m_firstatus = 0;
        SwitchPage(0, m_curkinx);
    } else if (code == KC_SYM && (page == 0 || page == 1)) {
        m_secstatus = 0;
        SwitchPage(2, m_curkinx);
    } else if (code == KC_DIGITS && page <= 2) {
        m_secstatus = 1;
        SwitchPage(3, 14);
    } else if (code == KC_RET && page == 2) {
        SwitchPage(m_firstatus ? 1 : 0, 28);
    } else if (code == KC_RET && page == kDigitPage) {
        SwitchPage(m_firstatus ? 1 : 0, 29);
    } else if (code == KC_SYM && page == kDigitPage) {
        m_secstatus = 0;
        SwitchPage(2, 28);
    } else if (m_ppWnd) {
        // Last step: the owner may close itself and this keypad with it.
        m_ppWnd->InputChar(code);
    }
}

void CSoftKeypad::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case 108:
            KeyDownEvent();
            break;
        case 103:
            KeyUpEvent();
            break;
        case 105:
            KeyLeftEvent();
            break;
        case 106:
            KeyRightEvent();
            break;
        case 88:
            CommProc();
            break;
        case 1:
            if (m_ppWnd)
                m_ppWnd->KeyReturn();
            break;
        default:  // 59 (play) and the rest: nothing
            break;
    }
}
