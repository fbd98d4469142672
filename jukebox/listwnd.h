// Base of the list screens.
#ifndef JUKEBOX_LISTWND_H
#define JUKEBOX_LISTWND_H

#include "jukebox/wnd.h"

class CListWnd : public CWnd {
  public:
    CListWnd();
    ~CListWnd() override;
    void ShowWindow() override;
    void KeyProc(int key, int value) override;
    void IDOk() override;
    void IDCancel() override;
    void DelList() override;

    int m_thisid;
    int m_parentid;
};

#endif
