#include "jukebox/btview.h"

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/netservice.h"
#include "jukebox/orvan_module_bt.h"

// The down key does not move the selection here.
CBtView::CBtView() : CServiceView(false) {}

CBtView::~CBtView() {}

void CBtView::UpdateItems() {
    m_olditem = m_curitem;
}

const char *CBtView::EnabledText() const {
    return syslange ? "BT audio service enable" : "蓝牙音频服务已开启";
}

void CBtView::StartService() {
    bt_service_start();
}

bool CBtView::ServiceRunning() const {
    return tbt_started;
}

void CBtView::ShowClosing() {
    pfblcd->DispString48Mid(400, 200,
                            syslange ? "BT service closing...!" : "蓝牙音频服务关闭中...请稍候!",
                            static_cast<unsigned short>(m_fontcolor), 0);
}

void CBtView::StopService() {
    bt_service_stop();
}

void CBtView::StdbyDown() {
    if (!tbt_started)
        return;
    pfblcd->DispMem(bkbmp, 0, 200, kLcdWidth, 250);
    ShowClosing();
    bt_service_stop();
}
