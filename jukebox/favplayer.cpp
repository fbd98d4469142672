#include "jukebox/favplayer.h"

CFavPlayer::CFavPlayer() : m_pthis(nullptr), m_repeat(0), m_status(0), m_pflist(nullptr) {}

CFavPlayer::~CFavPlayer() {}

void CFavPlayer::KeyProc(int, int) {}
void CFavPlayer::ShowPlay() {}
void CFavPlayer::SysNextEvent() {}
void CFavPlayer::RePlay() {}
void CFavPlayer::UpdatePlayIcons() {}
void CFavPlayer::IdleCtl() {}
void CFavPlayer::UpdateStatus() {}
