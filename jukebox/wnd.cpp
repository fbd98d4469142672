#include "jukebox/wnd.h"

CWnd::CWnd() : m_thisid(0), m_parentid(0) {}
CWnd::~CWnd() {}
void CWnd::ShowWindow() {}
void CWnd::KeyProc(int, int) {}
void CWnd::IDOk() {}
void CWnd::IDCancel() {}
void CWnd::IDYes() {}
void CWnd::IDNo() {}
void CWnd::DelFile() {}
void CWnd::DelList() {}
void CWnd::UpdateCrtl(int) {}
void CWnd::UpdateItems() {}
void CWnd::InputChar(unsigned char) {}
void CWnd::KeyReturn() {}
