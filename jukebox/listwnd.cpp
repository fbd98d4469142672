#include "jukebox/listwnd.h"

CListWnd::CListWnd() : m_thisid(0), m_parentid(0) {}
CListWnd::~CListWnd() {}
void CListWnd::ShowWindow() {}
void CListWnd::KeyProc(int, int) {}
void CListWnd::IDOk() {}
void CListWnd::IDCancel() {}
void CListWnd::DelList() {}
