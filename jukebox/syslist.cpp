#include "jukebox/syslist.h"

CSysList::CSysList() : m_pthis(nullptr) {}

CSysList::~CSysList() {}

void CSysList::KeyProc(int, int) {}
void CSysList::Init() {}
void CSysList::UpdateCap() {}
void CSysList::Reflash() {}
void CSysList::Close() {}
