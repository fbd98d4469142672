// A text field typed on the soft keypad, with a row of buttons above the
// keypad. While the screen's sub-id is 1 the keys go to the keypad; otherwise
// up, down, left and right move between the buttons, F12 presses the focused
// one and escape leaves.
#ifndef JUKEBOX_KEYPADENTRY_H
#define JUKEBOX_KEYPADENTRY_H

#include "jukebox/wnd.h"

class CSoftKeypad;
class CButtonST;

class CKeypadEntry : public CWnd {
  public:
    ~CKeypadEntry() override;
    CKeypadEntry(const CKeypadEntry &) = delete;
    CKeypadEntry &operator=(const CKeypadEntry &) = delete;

    void KeyProc(int key, int value) override;
    // The keypad's cursor, delete and OK codes; any other code is typed.
    void InputChar(unsigned char code) override;

    virtual void MoveCur(int right) = 0;
    virtual void DelChar() = 0;
    // OK on the keypad or its button: takes the text.
    virtual void EnterDone() = 0;

    virtual void KeyUpEvent() = 0;
    virtual void KeyDownEvent() = 0;
    virtual void KeyLeftEvent() = 0;
    virtual void KeyRightEvent() = 0;
    // F12 on the focused button.
    virtual void CommonProc() = 0;
    // Escape outside the keypad.
    virtual void KeyEscEvent() = 0;

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    CSoftKeypad *m_psoftkey;
    CButtonST *m_pcancel_btn;
    int m_bkcolor, m_curitem, m_olditem, m_curpos, m_repeat, m_status, m_songlen, m_samrate,
        m_channels, m_bitrate;
    char m_ssid[128];
    int m_charinx;  // the cursor's place in the text
    int m_cor;
    int m_col;
    int m_focusctl;
    int m_linecolor;
    int m_fontcolor;
    int m_textbkcolor;
    int m_curstatus;  // blink phase: 1 while the cursor is drawn
    int m_showflag;
    char m_tmpbuf[256];
    int m_maxfile;

  protected:
    CKeypadEntry();
    // Puts a typed character in at the cursor, when the text has room.
    virtual void TypeChar(unsigned char code) = 0;
};

#endif
