// The setup view: language, bass boost, factory settings.
#ifndef JUKEBOX_SETUPVIEW_H
#define JUKEBOX_SETUPVIEW_H

#include "jukebox/wnd.h"

class CSetupView : public CWnd {
  public:
    CSetupView();
    ~CSetupView() override;
    void KeyProc(int key, int value) override;
    void Init();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
};

#endif
