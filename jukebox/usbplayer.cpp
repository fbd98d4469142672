#include "jukebox/usbplayer.h"

#include "jukebox/usblist.h"

CUsbPlayer::CUsbPlayer() : CDirPlayer(kUsbMedium), m_pusblist(nullptr) {}

CUsbPlayer::~CUsbPlayer() {}

CMediaList *CUsbPlayer::Browser() const {
    return m_pusblist;
}
