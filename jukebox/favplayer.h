// The now-playing page of the favourites list.
#ifndef JUKEBOX_FAVPLAYER_H
#define JUKEBOX_FAVPLAYER_H

#include "jukebox/playwnd.h"

class CFavList;

class CFavPlayer : public CPlayWnd {
  public:
    CFavPlayer();
    ~CFavPlayer() override;
    void KeyProc(int key, int value) override;
    void ShowPlay();
    void SysNextEvent();
    void RePlay();
    void UpdatePlayIcons();
    void IdleCtl();
    void UpdateStatus();

    CWnd *m_pthis;
    int m_repeat;
    int m_status;
    CFavList *m_pflist;
};

#endif
