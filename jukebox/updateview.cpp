#include "jukebox/updateview.h"

CUpdateView::CUpdateView() : m_pthis(nullptr), m_ppWnd(nullptr) {}

CUpdateView::~CUpdateView() {}

void CUpdateView::KeyProc(int, int) {}
void CUpdateView::Init() {}
