// The password entry of a chosen Wi-Fi network: a text box typed on the
// soft keypad, a show-password box, exit and connect buttons.
#ifndef JUKEBOX_WIFIPASSWD_H
#define JUKEBOX_WIFIPASSWD_H

#include "jukebox/wnd.h"

class CSoftKeypad;
class CCheckBox;
class CButtonST;

constexpr int kPasswdMax = 16;

class CWifiPasswd : public CWnd {
  public:
    CWifiPasswd();
    ~CWifiPasswd() override;
    CWifiPasswd(const CWifiPasswd &) = delete;
    CWifiPasswd &operator=(const CWifiPasswd &) = delete;

    void KeyProc(int key, int value) override;
    void UpdateCrtl(int ctl) override;
    void InputChar(unsigned char c) override;
    void KeyReturn() override;

    void Init();
    void DelChar();
    void MoveCur(int right);
    void ShowString(const char *text);
    // The text cursor's blink, one phase a call (the idle step's second).
    void UpdateCursor();
    void CommonProc();
    void BtnShow();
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
    CCheckBox *m_pshow_btn;
    CButtonST *m_pcancel_btn;
    CButtonST *m_pconnect_btn;
    int m_bkcolor, m_curitem, m_olditem, m_curpos, m_repeat, m_status;
    int m_songlen, m_samrate, m_channels, m_bitrate;
    char m_ssid[128];
    int m_charinx;  // cursor position in the text, 0 .. length
    int m_cor, m_col;
    int m_focusctl;  // 0 check box, 1 exit, 2 connect, 3 or 4 the keypad
    // The password typed; wiped when the view goes.
    char m_instr[kPasswdMax + 1];
    int m_linecolor;
    int m_fontcolor;
    int m_textbkcolor;
    int m_curstatus;  // blink phase: 1 while the cursor is drawn
    int m_showflag;   // 1: the password in clear
    char m_tmpbuf[256];
    int m_maxfile;

  private:
    // Closes this view and gives the list back to the Wi-Fi view; the last
    // thing a handler of this view may do.
    void Close();
};

#endif
