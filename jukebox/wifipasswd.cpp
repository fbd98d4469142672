#include "jukebox/wifipasswd.h"

CWifiPasswd::CWifiPasswd() : m_pthis(nullptr), m_ppWnd(nullptr) {
    m_ssid[0] = '\0';
}

CWifiPasswd::~CWifiPasswd() {}

void CWifiPasswd::KeyProc(int, int) {}
void CWifiPasswd::Init() {}
void CWifiPasswd::UpdateCursor() {}
