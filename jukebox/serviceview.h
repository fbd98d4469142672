// Base of the views that run a network service while they are open: the
// Bluetooth sink and the network audio receivers share the screen, keys and
// leaving sequence and differ only in texts and the service they drive.
#ifndef JUKEBOX_SERVICEVIEW_H
#define JUKEBOX_SERVICEVIEW_H

#include "jukebox/listwnd.h"

class CButtonST;

class CServiceView : public CListWnd {
  public:
    // down_moves: whether the down key moves the selection.
    explicit CServiceView(bool down_moves);
    ~CServiceView() override;
    void KeyProc(int key, int value) override;
    // Shows the view and starts the service.
    void Init();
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

  protected:
    static constexpr unsigned short kWhite = 0xFFFF;

    virtual const char *EnabledText() const = 0;
    virtual void StartService() = 0;
    virtual bool ServiceRunning() const = 0;
    // The closing notice shown when the view is left with the service on.
    virtual void ShowClosing() = 0;
    virtual void StopService() = 0;

  private:
    bool m_down_moves;
};

#endif
