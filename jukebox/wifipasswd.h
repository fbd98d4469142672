// The password entry of a chosen Wi-Fi network: a text box typed on the
// soft keypad, a show-password box, exit and connect buttons.
#ifndef JUKEBOX_WIFIPASSWD_H
#define JUKEBOX_WIFIPASSWD_H

#include "jukebox/keypadentry.h"

class CCheckBox;

constexpr int kPasswdMax = 16;

class CWifiPasswd : public CKeypadEntry {
  public:
    CWifiPasswd();
    ~CWifiPasswd() override;
    void UpdateCrtl(int ctl) override;
    void KeyReturn() override;

    void Init();
    void DelChar() override;
    void MoveCur(int right) override;
    void ShowString(const char *text);
    // The text cursor's blink, one phase a call (the idle step's second).
    void UpdateCursor();
    void CommonProc() override;
    void BtnShow();
    void BntConnect();
    void BntCancel();
    void EnterDone() override;
    void KeyUpEvent() override;
    void KeyDownEvent() override;
    void KeyLeftEvent() override;
    void KeyRightEvent() override;
    void KeyEscEvent() override;
    void UpdatePlayIcons();

    CCheckBox *m_pshow_btn;
    CButtonST *m_pconnect_btn;
    // m_charinx: the cursor's position in the text, 0 .. length.
    // m_focusctl: 0 check box, 1 exit, 2 connect, 3 or 4 the keypad.
    // m_showflag: 1 shows the password in clear.
    // The password typed; wiped when the view goes.
    char m_instr[kPasswdMax + 1];

  protected:
    void TypeChar(unsigned char code) override;

  private:
    // Closes this view and gives the list back to the Wi-Fi view; the last
    // thing a handler of this view may do.
    void Close();
};

#endif
