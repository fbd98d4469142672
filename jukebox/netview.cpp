#include "jukebox/netview.h"

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/netservice.h"

CNetView::CNetView() : CServiceView(true) {}

CNetView::~CNetView() {}

void CNetView::UpdateItems() {}

const char *CNetView::EnabledText() const {
    return syslange ? "Network audio service enable" : "网络服务已开启";
}

void CNetView::StartService() {
    net_server_start();
}

bool CNetView::ServiceRunning() const {
    return net_service_status == 1;
}

void CNetView::ShowClosing() {
    const unsigned short fg = static_cast<unsigned short>(m_fontcolor);
    if (syslange) {
        pfblcd->DispString48Mid(400, 180, "Net service closing...", fg, 0);
        pfblcd->DispString48Mid(400, 260, "please wait!", fg, 0);
    } else {
        pfblcd->DispString48Mid(400, 200, "网络服务关闭中..., 请稍候!", fg, 0);
    }
}

void CNetView::StopService() {
    net_server_stop();
}

void CNetView::StdbyDown() {
    if (net_service_status != 1)
        return;
    pfblcd->DispMem(bkbmp, 0, 300, kLcdWidth, 350);
    pfblcd->DispString32Mid(400, 300, "Service shutdown ..., Please wait!", kWhite, 0);
    net_server_stop();
    pfblcd->DispMem(bkbmp, 0, 300, kLcdWidth, 350);
    pfblcd->DispString32Mid(400, 300, "Service is close!", kWhite, 0);
}
