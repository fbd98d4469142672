// The firmware update view: where to put the update files, the version found
// on the USB stick or the card, and the restart into the update.
#ifndef JUKEBOX_UPDATEVIEW_H
#define JUKEBOX_UPDATEVIEW_H

#include "jukebox/wnd.h"

class CButtonST;

constexpr const char *kUsbVersionFile = "/mnt/usb/rootfs/zt.ver";
constexpr const char *kCardVersionFile = "/mnt/sdcard/rootfs/zt.ver";
// Delete-key presses (a held key's repeats among them) that restart the
// device into the update.
constexpr int kRebootPresses = 21;

class CUpdateView : public CWnd {
  public:
    CUpdateView();
    ~CUpdateView() override;
    CUpdateView(const CUpdateView &) = delete;
    CUpdateView &operator=(const CUpdateView &) = delete;

    void KeyProc(int key, int value) override;
    void UpdateItems() override;
    void Init();
    void Page1Init();
    void Page2Init();
    void ButtonEvent();
    void KeyLeftEvent();
    void KeyRightEvent();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    int m_fontcolor;
    int m_linecolor;
    CButtonST *m_pcancel_btn;
    CButtonST *m_pnext_btn;
    int key_delay;    // delete-key presses and repeats counted
    int m_step;       // 0 first page, 1 second page
    int m_selectbtn;  // first page: 0 cancel, 1 next
    int m_fileexist;  // 1 when a version file was found
    int m_mid;
    int m_sid;
    char m_tmpbuf[256];  // the "found" line

  private:
    bool ReadVersion(const char *path);
    void Leave();
    void Reboot();
};

#endif
