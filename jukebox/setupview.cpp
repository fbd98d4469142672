#include "jukebox/setupview.h"

CSetupView::CSetupView() : m_pthis(nullptr), m_ppWnd(nullptr) {}

CSetupView::~CSetupView() {}

void CSetupView::KeyProc(int, int) {}
void CSetupView::Init() {}
