#include "jukebox/machname.h"

CMachName::CMachName() : m_pthis(nullptr), m_ppWnd(nullptr) {}

CMachName::~CMachName() {}

void CMachName::KeyProc(int, int) {}
void CMachName::Init() {}
void CMachName::UpdateCursor() {}
