#include "jukebox/serviceview.h"

#include <linux/input-event-codes.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/netservice.h"

namespace {

constexpr int kLastItem = 2;

}  // namespace

CServiceView::CServiceView(bool down_moves)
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
      m_hicolor(0),
      m_down_moves(down_moves) {}

CServiceView::~CServiceView() {}

void CServiceView::Init() {
    tbt_started = false;
    tair_started = false;
    tdlna_started = false;
    m_curitem = m_olditem = 0;
    m_fontcolor = m_linecolor = kWhite;
    pfblcd->DispMem(bkbmp, 0, 83, kLcdWidth, 440);
    pfblcd->DispString48Mid(400, 200, EnabledText(), static_cast<unsigned short>(m_fontcolor), 0);
    StartService();
}

void CServiceView::KeyUpEvent() {
    if (m_curitem > 0)
        m_curitem--;
    UpdateItems();
}

void CServiceView::KeyDownEvent() {
    if (m_curitem < kLastItem)
        m_curitem++;
    UpdateItems();
}

void CServiceView::KeyEnterEvent() {}

void CServiceView::KeyProc(int key, int value) {
    if (value != 1)
        return;
    switch (key) {
        case KEY_DOWN:
            if (m_down_moves)
                KeyDownEvent();
            break;
        case KEY_UP:
            KeyUpEvent();
            break;
        case KEY_LEFT:
            pfblcd->DispMem(bkbmp, 0, 82, kLcdWidth, 440);
            curmsg = {MSG_HOME, 0};
            if (ServiceRunning()) {
                ShowClosing();
                StopService();
            }
            pmplay->UpdateTitles(0);
            pfblcd->DispMem(bkbmp, 0, 82, kLcdWidth, 440);
            break;
        default:
            // Play, right and enter do nothing here.
            break;
    }
}
