// The on-screen keypad of the text entries: letters in both cases, symbols
// and digits, each key handing a character code to the owner window.
#ifndef JUKEBOX_SOFTKEYPAD_H
#define JUKEBOX_SOFTKEYPAD_H

#include "jukebox/wnd.h"

struct KeyInfo {
    int pages;
    int x;
    int y;
    int high;
    int width;
    unsigned char kcode;  // delivered to the owner
    unsigned char scode;  // selects the label; 0 ends a page
};

// Codes with a meaning of their own; the others are printable characters.
enum {
    KC_RIGHT = 26,
    KC_LEFT = 27,
    KC_SPACE = 32,
    KC_SPACEBAR = 130,
    KC_SYM = 131,
    KC_DIGITS = 132,
    KC_SHIFT = 135,
    KC_RET = 136,
    KC_DEL = 137,
    KC_OK = 138,
};

constexpr int kKeypadPages = 4;
constexpr int kKeypadSlots = 38;

class CSoftKeypad : public CWnd {
  public:
    CSoftKeypad();
    ~CSoftKeypad() override;
    void KeyProc(int key, int value) override;

    void CreateKeypad();
    void KeyInfoInit();
    void Page_aKey_init();
    void Page_bKey_init();
    void Page_cKey_init();
    void Page_dKey_init();
    void CreateKeyInfo(int page, int index, int x, int y, int width, int high, unsigned char kcode,
                       unsigned char scode);
    void DrawPage(int page);
    void DrawKey(int page, int index, int selected);
    void UpdateKey(int page, int index, int selected);
    void DrawCase(int x, int y, int width, int high, unsigned short colour);
    void DrawDel(int x, int y, int width, int high, unsigned short colour);
    void KeyDownEvent();
    void KeyUpEvent();
    void KeyLeftEvent();
    void KeyRightEvent();
    void CommProc();
    // Number of keys on a page.
    int KeyCount(int page) const;

    CWnd *m_pthis;
    CWnd *m_ppWnd;  // the owner: receives InputChar, UpdateCrtl and KeyReturn
    int m_linecolor;
    int m_fontcolor;
    int m_bkcolor;
    int m_hicolor;
    int m_curpos, m_repeat, m_status, m_songlen, m_samrate, m_channels, m_bitrate;
    KeyInfo m_keyinf[kKeypadPages][kKeypadSlots];
    int m_curpage;
    int m_curkinx;
    int m_firstatus;  // 1 while capitals are chosen
    int m_secstatus;  // 1 after the digit page, 0 after the symbol page
    char m_tmpbuf[256];
    int m_maxfile;

  private:
    void MoveTo(int index);
    void SwitchPage(int page, int index);
};

#endif
