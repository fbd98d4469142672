// The device-name entry: the name typed on the soft keypad, in clear.
#ifndef JUKEBOX_MACHNAME_H
#define JUKEBOX_MACHNAME_H

#include <string>

#include "jukebox/wnd.h"

class CSoftKeypad;
class CButtonST;

// Characters a name typed here may have.
constexpr int kMachNameChars = 16;

class CMachName : public CWnd {
  public:
    CMachName();
    ~CMachName() override;
    CMachName(const CMachName &) = delete;
    CMachName &operator=(const CMachName &) = delete;

    void KeyProc(int key, int value) override;
    // n 1: cancel focused, 2: OK focused, otherwise neither (the keypad).
    void UpdateCrtl(int n) override;
    void InputChar(unsigned char code) override;
    void KeyReturn() override;

    void Init();
    void DelChar();
    void MoveCur(int right);
    void ShowString(const char *text);
    // One blink of the text cursor (the idle step calls it once a second).
    void UpdateCursor();
    void CommonProc();
    void BntConnect();
    void BntCancel();
    void EnterDone();
    void KeyUpEvent();
    void KeyDownEvent();
    void KeyLeftEvent();
    void KeyRightEvent();
    void UpdatePlayIcons();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    CSoftKeypad *m_psoftkey;
    CButtonST *m_pcancel_btn;
    CButtonST *m_pok_btn;
    int m_bkcolor, m_curitem, m_olditem, m_curpos, m_repeat, m_status, m_songlen, m_samrate,
        m_channels, m_bitrate;
    char m_ssid[128];
    int m_charinx;  // cursor: byte offset into m_instr, on a character boundary
    int m_cor;
    int m_col;
    int m_focusctl;  // 0 cancel button, 1 OK button, 2 the keypad
    std::string m_instr;
    int m_linecolor;
    int m_fontcolor;
    int m_textbkcolor;
    int m_curstatus;  // 1 while the cursor is drawn
    int m_showflag;
    char m_tmpbuf[256];
    int m_maxfile;

  private:
    int Chars() const;
    int CursorX() const;
};

#endif
