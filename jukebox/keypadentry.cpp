#include "jukebox/keypadentry.h"

#include <linux/input-event-codes.h>

#include "jukebox/buttonst.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/softkeypad.h"

CKeypadEntry::CKeypadEntry()
    : m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_psoftkey(new CSoftKeypad),
      m_pcancel_btn(new CButtonST),
      m_bkcolor(0),
      m_curitem(0),
      m_olditem(0),
      m_curpos(0),
      m_repeat(0),
      m_status(0),
      m_songlen(0),
      m_samrate(0),
      m_channels(0),
      m_bitrate(0),
      m_charinx(0),
      m_cor(0),
      m_col(0),
      m_focusctl(0),
      m_linecolor(RGB888toRGB565(127, 127, 127)),
      m_fontcolor(RGB888toRGB565(255, 255, 255)),
      m_textbkcolor(RGB888toRGB565(15, 15, 15)),
      m_curstatus(0),
      m_showflag(0),
      m_maxfile(0) {
    m_ssid[0] = '\0';
    m_tmpbuf[0] = '\0';
}

CKeypadEntry::~CKeypadEntry() {
    delete m_pcancel_btn;
    delete m_psoftkey;
}

void CKeypadEntry::KeyProc(int key, int value) {
    if (curmsg.sid == 1) {
        m_psoftkey->KeyProc(key, value);  // may close the view: nothing after it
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
            KeyLeftEvent();
            break;
        case KEY_RIGHT:
            KeyRightEvent();
            break;
        case KEY_F12:
            CommonProc();
            break;
        case KEY_ESC:
            KeyEscEvent();
            break;
        default:  // play and the rest: nothing
            break;
    }
}

void CKeypadEntry::InputChar(unsigned char code) {
    switch (code) {
        case KC_LEFT:
            MoveCur(0);
            return;
        case KC_RIGHT:
            MoveCur(1);
            return;
        case KC_DEL:
            DelChar();
            return;
        case KC_OK:
            EnterDone();  // may close the view: nothing after it
            return;
        default:
            TypeChar(code);
            return;
    }
}
