// The firmware update view.
#ifndef JUKEBOX_UPDATEVIEW_H
#define JUKEBOX_UPDATEVIEW_H

#include "jukebox/wnd.h"

class CUpdateView : public CWnd {
  public:
    CUpdateView();
    ~CUpdateView() override;
    void KeyProc(int key, int value) override;
    void Init();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
};

#endif
