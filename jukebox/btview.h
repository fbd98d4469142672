// The Bluetooth audio view: the device as a Bluetooth sink while it is open.
#ifndef JUKEBOX_BTVIEW_H
#define JUKEBOX_BTVIEW_H

#include "jukebox/listwnd.h"

class CButtonST;

class CBtView : public CListWnd {
  public:
    CBtView();
    ~CBtView() override;
    void KeyProc(int key, int value) override;
    void UpdateItems() override;
    // Shows the view and starts the sink.
    void Init();
    // Power key while the view is open: the sink goes off.
    void StdbyDown();
    void KeyUpEvent();
    void KeyDownEvent();
    void KeyEnterEvent();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    int m_olditem;
    int m_curitem;
    // Buttons of the three services; not created.
    CButtonST *m_pbt_btn;
    CButtonST *m_pdlna_btn;
    CButtonST *m_pair_btn;
    int m_fontcolor;
    int m_linecolor;
    int m_bkcolor;
    int m_hicolor;
};

#endif
