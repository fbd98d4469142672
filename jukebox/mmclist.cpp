#include "jukebox/mmclist.h"

CMmcList::CMmcList() : m_pPlayer(nullptr), m_pthis(nullptr), m_status(0) {}

CMmcList::~CMmcList() {}

void CMmcList::KeyProc(int, int) {}
void CMmcList::Init() {}
void CMmcList::CurToPlay() {}
void CMmcList::ShowPlayTime() {}
void CMmcList::SysPlayNext() {}
void CMmcList::UpdatePlayStatus() {}
