// The now-playing page of the SD card.
#ifndef JUKEBOX_MMCPLAYER_H
#define JUKEBOX_MMCPLAYER_H

#include "jukebox/playwnd.h"

class CMmcList;

class CMmcPlayer : public CPlayWnd {
  public:
    CMmcPlayer();
    ~CMmcPlayer() override;
    void KeyProc(int key, int value) override;
    void ShowPlay();
    void SysNextEvent();
    void RePlay();
    void UpdatePlayIcons();
    void IdleCtl();
    void UpdateStatus();

    CWnd *m_pthis;
    CMmcList *m_pmmclist;
    int m_repeat;
    int m_status;
};

#endif
