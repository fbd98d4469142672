#include "jukebox/playwnd.h"

CPlayWnd::CPlayWnd() : m_thisid(0), m_parentid(0) {}
CPlayWnd::~CPlayWnd() {}
void CPlayWnd::ShowWindow() {}
void CPlayWnd::KeyProc(int, int) {}
void CPlayWnd::IDOk() {}
void CPlayWnd::IDCancel() {}
void CPlayWnd::DelFile() {}
void CPlayWnd::DelList() {}
