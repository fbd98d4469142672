// The about page.
#ifndef JUKEBOX_ABOUTVIEW_H
#define JUKEBOX_ABOUTVIEW_H

#include "jukebox/wnd.h"

class CAboutView : public CWnd {
  public:
    CAboutView();
    ~CAboutView() override;
    void KeyProc(int key, int value) override;
    void Init();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
};

#endif
