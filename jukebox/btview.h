// The Bluetooth audio view: the device as a Bluetooth sink while it is open.
#ifndef JUKEBOX_BTVIEW_H
#define JUKEBOX_BTVIEW_H

#include "jukebox/listwnd.h"

class CBtView : public CListWnd {
  public:
    CBtView();
    ~CBtView() override;
    void KeyProc(int key, int value) override;
    void Init();
    void StdbyDown();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
};

#endif
