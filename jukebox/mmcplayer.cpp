#include "jukebox/mmcplayer.h"

CMmcPlayer::CMmcPlayer() : m_pthis(nullptr), m_pmmclist(nullptr), m_repeat(0), m_status(0) {}

CMmcPlayer::~CMmcPlayer() {}

void CMmcPlayer::KeyProc(int, int) {}
void CMmcPlayer::ShowPlay() {}
void CMmcPlayer::SysNextEvent() {}
void CMmcPlayer::RePlay() {}
void CMmcPlayer::UpdatePlayIcons() {}
void CMmcPlayer::IdleCtl() {}
void CMmcPlayer::UpdateStatus() {}
