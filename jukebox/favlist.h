// The favourites screen: the marked songs of both media as one list.
#ifndef JUKEBOX_FAVLIST_H
#define JUKEBOX_FAVLIST_H

#include "jukebox/listwnd.h"

class CFavPlayer;

class CFavList : public CListWnd {
  public:
    CFavList();
    ~CFavList() override;
    void KeyProc(int key, int value) override;
    void Init();
    void CurToPlay();
    void ShowPlayTime();
    void SysPlayNext();
    void UpdatePlayStatus();

    CFavPlayer *m_pPlayer;
    CWnd *m_pthis;
    int m_status;
};

#endif
