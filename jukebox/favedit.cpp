#include "jukebox/favedit.h"

CFavEdit::CFavEdit() : m_pthis(nullptr), m_ppWnd(nullptr) {}

CFavEdit::~CFavEdit() {}

void CFavEdit::KeyProc(int, int) {}
void CFavEdit::Init() {}
