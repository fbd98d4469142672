#include "jukebox/netview.h"

#include <linux/input-event-codes.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/netservice.h"

namespace {

constexpr unsigned short kWhite = 0xFFFF;
constexpr int kLastItem = 2;

}  // namespace

CNetView::CNetView()
    : m_pthis(nullptr),
      m_ppWnd(nullptr),
      m_olditem(0),
      m_curitem(0),
      m_pbt_btn(nullptr),
      m_pdlna_btn(nullptr),
      m_pair_btn(nullptr),
      m_fontcolor(0),
      m_linecolor(0),
      m_bkcolor(0),
      m_hicolor(0) {}

CNetView::~CNetView() {}

void CNetView::Init() {
    tbt_started = false;
    tair_started = false;
    tdlna_started = false;
    m_curitem = m_olditem = 0;
    m_fontcolor = m_linecolor = kWhite;
    pfblcd->DispMem(bkbmp, 0, 83, kLcdWidth, 440);
    pfblcd->DispString48Mid(400, 200, syslange ? "Network audio service enable" : "网络服务已开启",
                            static_cast<unsigned short>(m_fontcolor), 0);
    net_server_start();
}

void CNetView::UpdateItems() {}

void CNetView::KeyUpEvent() {
    if (m_curitem > 0)
        m_curitem--;
    UpdateItems();
}

void CNetView::KeyDownEvent() {
    if (m_curitem < kLastItem)
        m_curitem++;
    UpdateItems();
}

void CNetView::KeyEnterEvent() {}

void CNetView::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case KEY_DOWN:
            KeyDownEvent();
            break;
        case KEY_UP:
            KeyUpEvent();
            break;
        case KEY_LEFT: {
            pfblcd->DispMem(bkbmp, 0, 82, kLcdWidth, 440);
            curmsg = {MSG_HOME, 0};
            if (net_service_status == 1) {
                const unsigned short fg = static_cast<unsigned short>(m_fontcolor);
                if (syslange) {
                    pfblcd->DispString48Mid(400, 180, "Net service closing...", fg, 0);
                    pfblcd->DispString48Mid(400, 260, "please wait!", fg, 0);
                } else {
                    pfblcd->DispString48Mid(400, 200, "网络服务关闭中..., 请稍候!", fg, 0);
                }
                net_server_stop();
            }
            pmplay->UpdateTitles(0);
            pfblcd->DispMem(bkbmp, 0, 82, kLcdWidth, 440);
            break;
        }
        default:
            // Play, right and enter do nothing here.
            break;
    }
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
