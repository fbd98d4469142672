#include "jukebox/wifiview.h"

CWifiView::CWifiView() : m_pthis(nullptr) {}

CWifiView::~CWifiView() {}

void CWifiView::KeyProc(int, int) {}
void CWifiView::Init() {}

int network_callback(const char *) {
    return 0;
}
