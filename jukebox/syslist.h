// The system screen: six entries that open the settings views.
#ifndef JUKEBOX_SYSLIST_H
#define JUKEBOX_SYSLIST_H

#include "jukebox/listwnd.h"

class CButtonInfo;

class CSysList : public CListWnd {
  public:
    CSysList();
    ~CSysList() override;
    CSysList(const CSysList &) = delete;
    CSysList &operator=(const CSysList &) = delete;

    void KeyProc(int key, int value) override;
    void Init();
    // Captions in the current language (after a language change).
    void UpdateCap();
    // Redraws the selected entry and its tip.
    void Reflash();
    void Close();

    CWnd *m_pthis;
    int m_fontcolor;
    int m_linecolor;
    int m_itemindex;
    int m_linewidth;
    int m_textbkcolor;
    int m_hicolor;
    int m_currow;  // selected entry 0-5
    int m_menu1inx;
    int m_maxrow;
    int m_maxfile;
    int m_fileinx;
    CButtonInfo *m_pwifibtn;
    CButtonInfo *m_palbumbtn;
    CButtonInfo *m_pnamebtn;
    CButtonInfo *m_pupdatebtn;
    CButtonInfo *m_psetupbtn;
    CButtonInfo *m_paboutbtn;
    char m_tmpstr[256];
    int m_musicnum;
    int m_filenum;

  private:
    CButtonInfo *Button(int row) const;
    void ShowTip();
    void Select(int row);
};

// From a settings view back to the system screen: the view's pane cleared to
// the background picture. The view stays until the application frees it.
void BackToSysList();

#endif
