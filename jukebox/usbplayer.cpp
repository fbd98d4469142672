#include "jukebox/usbplayer.h"

CUsbPlayer::CUsbPlayer() : m_pthis(nullptr), m_pusblist(nullptr), m_repeat(0), m_status(0) {}

CUsbPlayer::~CUsbPlayer() {}

void CUsbPlayer::KeyProc(int, int) {}
void CUsbPlayer::ShowPlay() {}
void CUsbPlayer::SysNextEvent() {}
void CUsbPlayer::RePlay() {}
void CUsbPlayer::UpdatePlayIcons() {}
void CUsbPlayer::IdleCtl() {}
void CUsbPlayer::UpdateStatus() {}
