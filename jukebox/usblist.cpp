#include "jukebox/usblist.h"

CUsbList::CUsbList() : m_pPlayer(nullptr), m_pthis(nullptr), m_status(0) {}

CUsbList::~CUsbList() {}

void CUsbList::KeyProc(int, int) {}
void CUsbList::Init() {}
void CUsbList::CurToPlay() {}
void CUsbList::ShowPlayTime() {}
void CUsbList::PlayNext() {}
void CUsbList::UpdatePlayStatus() {}
