// The now-playing page of the USB disk.
#ifndef JUKEBOX_USBPLAYER_H
#define JUKEBOX_USBPLAYER_H

#include "jukebox/dirplayer.h"

class CUsbList;

class CUsbPlayer : public CDirPlayer {
  public:
    CUsbPlayer();
    ~CUsbPlayer() override;
    CMediaList *Browser() const override;

    CUsbList *m_pusblist;
};

#endif
