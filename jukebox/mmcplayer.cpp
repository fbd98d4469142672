#include "jukebox/mmcplayer.h"

#include "jukebox/mmclist.h"

CMmcPlayer::CMmcPlayer() : CDirPlayer(kCardMedium), m_pmmclist(nullptr) {}

CMmcPlayer::~CMmcPlayer() {}

CMediaList *CMmcPlayer::Browser() const {
    return m_pmmclist;
}
