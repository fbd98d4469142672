// The now-playing page of the SD card.
#ifndef JUKEBOX_MMCPLAYER_H
#define JUKEBOX_MMCPLAYER_H

#include "jukebox/dirplayer.h"

class CMmcList;

class CMmcPlayer : public CDirPlayer {
  public:
    CMmcPlayer();
    ~CMmcPlayer() override;
    CMediaList *Browser() const override;

    CMmcList *m_pmmclist;
};

#endif
