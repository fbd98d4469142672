// The favourites editor of the system screen: moves entries and removes them,
// and saves the store.
#ifndef JUKEBOX_FAVEDIT_H
#define JUKEBOX_FAVEDIT_H

#include "jukebox/filelist.h"
#include "jukebox/listwnd.h"
#include "jukebox/medialist.h"

class CMsgDlg;

class CFavEdit : public CListWnd {
  public:
    CFavEdit();
    ~CFavEdit() override;
    void KeyProc(int key, int value) override;
    void IDYes() override;
    void IDNo() override;
    void Init();

    void DrawRow(file_info_t *info, int row, bool cursor);
    // The page around the cursor; rows without an entry cleared.
    void UpdateList();
    void DrawList();
    void ShowPath();
    void KeyDownEvent();
    void KeyUpEvent();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
    CMsgDlg *m_pmsgdlg;
    int m_fontcolor;
    int m_linecolor;
    int m_itemindex, m_fileinx, m_curdepth, m_musicnum, m_filenum;
    int m_linewidth;
    int m_bkcolor, m_hicolor;
    int m_status;  // 0 browse, 1 move
    int m_currow, m_maxrow, m_maxfile;
    FilePos m_fpos;
    char m_fbuf[4096];
    char m_tmpstr[4096];
    char m_curpath[4096];
    char m_showpath[512];
    file_info_t m_tfileinfo;
    file_info_t *m_pfinfo;

  private:
    // Rows 0..8 from the record on the first row.
    void DrawPage(file_info_t *top);
    void CloseDialog();
    // A dialog answered from its own key handler is freed on the next key.
    CMsgDlg *m_pdone;
};

#endif
