#include "jukebox/mmclist.h"

#include "jukebox/mmcplayer.h"

CMmcList::CMmcList() : CDirList(kCardMedium), m_pPlayer(nullptr) {}

CMmcList::~CMmcList() {}

CPlayerView *CMmcList::PlayerView() const {
    return m_pPlayer;
}
