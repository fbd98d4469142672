#include "jukebox/aboutview.h"

CAboutView::CAboutView() : m_pthis(nullptr), m_ppWnd(nullptr) {}

CAboutView::~CAboutView() {}

void CAboutView::KeyProc(int, int) {}
void CAboutView::Init() {}
