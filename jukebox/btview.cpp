#include "jukebox/btview.h"

#include <linux/input-event-codes.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/netservice.h"
#include "jukebox/orvan_module_bt.h"

namespace {

constexpr unsigned short kWhite = 0xFFFF;
constexpr int kLastItem = 2;

const char *ClosingText() {
    return syslange ? "BT service closing...!" : "蓝牙音频服务关闭中...请稍候!";
}

}  // namespace

CBtView::CBtView()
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

CBtView::~CBtView() {}

void CBtView::Init() {
    tbt_started = false;
    tair_started = false;
    tdlna_started = false;
    m_curitem = m_olditem = 0;
    m_fontcolor = m_linecolor = kWhite;
    pfblcd->DispMem(bkbmp, 0, 83, kLcdWidth, 440);
    pfblcd->DispString48Mid(400, 200, syslange ? "BT audio service enable" : "蓝牙音频服务已开启",
                            static_cast<unsigned short>(m_fontcolor), 0);
    bt_service_start();
}

void CBtView::UpdateItems() {
    m_olditem = m_curitem;
}

void CBtView::KeyUpEvent() {
    if (m_curitem > 0)
        m_curitem--;
    UpdateItems();
}

void CBtView::KeyDownEvent() {
    if (m_curitem < kLastItem)
        m_curitem++;
    UpdateItems();
}

void CBtView::KeyEnterEvent() {}

void CBtView::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case KEY_UP:
            KeyUpEvent();
            break;
        case KEY_LEFT:
            pfblcd->DispMem(bkbmp, 0, 82, kLcdWidth, 440);
            curmsg = {MSG_HOME, 0};
            if (tbt_started) {
                pfblcd->DispString48Mid(400, 200, ClosingText(),
                                        static_cast<unsigned short>(m_fontcolor), 0);
                bt_service_stop();
            }
            pmplay->UpdateTitles(0);
            pfblcd->DispMem(bkbmp, 0, 82, kLcdWidth, 440);
            break;
        default:
            // Play, down, right and enter do nothing here.
            break;
    }
}

void CBtView::StdbyDown() {
    if (!tbt_started)
        return;
    pfblcd->DispMem(bkbmp, 0, 200, kLcdWidth, 250);
    pfblcd->DispString48Mid(400, 200, ClosingText(), static_cast<unsigned short>(m_fontcolor), 0);
    bt_service_stop();
}
