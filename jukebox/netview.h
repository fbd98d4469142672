// The network audio view: renderer and AirPlay receiver while it is open.
#ifndef JUKEBOX_NETVIEW_H
#define JUKEBOX_NETVIEW_H

#include "jukebox/listwnd.h"

class CNetView : public CListWnd {
  public:
    CNetView();
    ~CNetView() override;
    void KeyProc(int key, int value) override;
    void Init();
    void StdbyDown();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
};

#endif
