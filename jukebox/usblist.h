// The USB disk browser: one directory level of /mnt/usb at a time.
#ifndef JUKEBOX_USBLIST_H
#define JUKEBOX_USBLIST_H

#include "jukebox/dirlist.h"

class CUsbPlayer;

class CUsbList : public CDirList {
  public:
    CUsbList();
    ~CUsbList() override;
    CPlayerView *PlayerView() const override;

    CUsbPlayer *m_pPlayer;
};

#endif
