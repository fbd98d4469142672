#include "jukebox/favlist.h"

CFavList::CFavList() : m_pPlayer(nullptr), m_pthis(nullptr), m_status(0) {}

CFavList::~CFavList() {}

void CFavList::KeyProc(int, int) {}
void CFavList::Init() {}
void CFavList::CurToPlay() {}
void CFavList::ShowPlayTime() {}
void CFavList::SysPlayNext() {}
void CFavList::UpdatePlayStatus() {}
