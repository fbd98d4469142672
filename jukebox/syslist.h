// The settings list: the six entries that open the settings views.
#ifndef JUKEBOX_SYSLIST_H
#define JUKEBOX_SYSLIST_H

#include "jukebox/listwnd.h"

class CSysList : public CListWnd {
  public:
    CSysList();
    ~CSysList() override;
    void KeyProc(int key, int value) override;
    void Init();
    void UpdateCap();
    void Reflash();
    void Close();

    CWnd *m_pthis;
};

#endif
