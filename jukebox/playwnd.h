// Base of the player screens.
#ifndef JUKEBOX_PLAYWND_H
#define JUKEBOX_PLAYWND_H

#include "jukebox/wnd.h"

class CPlayWnd : public CWnd {
  public:
    CPlayWnd();
    ~CPlayWnd() override;
    void ShowWindow() override;
    void KeyProc(int key, int value) override;
    void IDOk() override;
    void IDCancel() override;
    void DelFile() override;
    void DelList() override;

    int m_thisid;
    int m_parentid;
};

#endif
