#include "jukebox/usblist.h"

#include "jukebox/usbplayer.h"

CUsbList::CUsbList() : CDirList(kUsbMedium), m_pPlayer(nullptr) {}

CUsbList::~CUsbList() {}

CPlayerView *CUsbList::PlayerView() const {
    return m_pPlayer;
}
