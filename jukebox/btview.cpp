#include "jukebox/btview.h"

CBtView::CBtView() : m_pthis(nullptr), m_ppWnd(nullptr) {}

CBtView::~CBtView() {}

void CBtView::KeyProc(int, int) {}
void CBtView::Init() {}
void CBtView::StdbyDown() {}
