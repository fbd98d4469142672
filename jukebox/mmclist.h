// The SD card browser: one directory level of /mnt/sdcard at a time.
#ifndef JUKEBOX_MMCLIST_H
#define JUKEBOX_MMCLIST_H

#include "jukebox/dirlist.h"

class CMmcPlayer;

class CMmcList : public CDirList {
  public:
    CMmcList();
    ~CMmcList() override;
    CPlayerView *PlayerView() const override;

    CMmcPlayer *m_pPlayer;
};

#endif
