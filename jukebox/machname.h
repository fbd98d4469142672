// The device-name entry: the name typed on the soft keypad, in clear.
#ifndef JUKEBOX_MACHNAME_H
#define JUKEBOX_MACHNAME_H

#include <string>

#include "jukebox/keypadentry.h"

// Characters a name typed here may have.
constexpr int kMachNameChars = 16;

class CMachName : public CKeypadEntry {
  public:
    CMachName();
    ~CMachName() override;
    // n 1: cancel focused, 2: OK focused, otherwise neither (the keypad).
    void UpdateCrtl(int n) override;
    void KeyReturn() override;

    void Init();
    void DelChar() override;
    void MoveCur(int right) override;
    void ShowString(const char *text);
    // One blink of the text cursor (the idle step calls it once a second).
    void UpdateCursor();
    void CommonProc() override;
    void BntConnect();
    void BntCancel();
    void EnterDone() override;
    void KeyUpEvent() override;
    void KeyDownEvent() override;
    void KeyLeftEvent() override;
    void KeyRightEvent() override;
    void KeyEscEvent() override;
    void UpdatePlayIcons();

    CButtonST *m_pok_btn;
    // m_charinx: byte offset into m_instr, on a character boundary.
    // m_focusctl: 0 cancel button, 1 OK button, 2 the keypad.
    std::string m_instr;

  protected:
    void TypeChar(unsigned char code) override;

  private:
    int Chars() const;
    int CursorX() const;
};

#endif
