// The SD card browser: one directory level of /mnt/sdcard at a time.
#ifndef JUKEBOX_MMCLIST_H
#define JUKEBOX_MMCLIST_H

#include "jukebox/listwnd.h"

class CMmcPlayer;

class CMmcList : public CListWnd {
  public:
    CMmcList();
    ~CMmcList() override;
    void KeyProc(int key, int value) override;
    void Init();
    void CurToPlay();
    void ShowPlayTime();
    void SysPlayNext();
    void UpdatePlayStatus();

    CMmcPlayer *m_pPlayer;
    CWnd *m_pthis;
    int m_status;
};

#endif
