#include "jukebox/netview.h"

CNetView::CNetView() : m_pthis(nullptr), m_ppWnd(nullptr) {}

CNetView::~CNetView() {}

void CNetView::KeyProc(int, int) {}
void CNetView::Init() {}
void CNetView::StdbyDown() {}
