// The device-name entry.
#ifndef JUKEBOX_MACHNAME_H
#define JUKEBOX_MACHNAME_H

#include "jukebox/wnd.h"

class CMachName : public CWnd {
  public:
    CMachName();
    ~CMachName() override;
    void KeyProc(int key, int value) override;
    void Init();
    void UpdateCursor();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
};

#endif
