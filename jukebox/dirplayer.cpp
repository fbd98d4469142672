#include "jukebox/dirplayer.h"

#include <stdio.h>
#include <string.h>

#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"

CDirPlayer::CDirPlayer(const DirMedium &medium) : m_medium(medium) {}

CDirPlayer::~CDirPlayer() {}

CFileList *CDirPlayer::List() const {
    return pfilelist;
}

int CDirPlayer::OwnId() const {
    return m_medium.playid;
}

int CDirPlayer::ListId() const {
    return m_medium.listid;
}

void CDirPlayer::ShowDirLine() {
    const char *path = Browser()->m_curpath;
    snprintf(m_showpath, sizeof m_showpath, "%s",
             strlen(path) >= m_medium.strip ? path + m_medium.strip : "");
    pfblcd->DispMem(bkbmp, 0, 380, 680, 420);
    pfblcd->DispStr32Lim_m(340, 380, m_showpath, m_fontcolor, 0, 40);
}

void CDirPlayer::MakeNextName() {
    file_info_t *next = pfilelist->IsEmpty() ? nullptr : pfilelist->GetNextFile();
    m_pnextfinfo = next;
    snprintf(next_name, sizeof next_name, "%s", next ? next->stitle : "no song file");
}

void CDirPlayer::ProcessDelKey() {
    // The idle step keeps out while the dialog is drawn.
    curmsg = {MSG_CHANGING, 1};
    m_pdlg.m_parentid = OwnId();
    m_pdlg.m_ppWnd = m_pthis;
    m_pdlg.CreateDlg();
    m_pdlg.ShowDlg();
    curmsg = {OwnId(), 1};
}

void CDirPlayer::DialogKey(int key, int value) {
    m_pdlg.KeyProc(key, value);
}

void CDirPlayer::DeleteCurItem() {
    CMediaList *browser = Browser();
    file_info_t *cur = pfilelist->GetCurFile();
    if (pfilelist->IsEmpty() || !cur || cur->filetype == 0)
        return;
    DeleteFile(cur->filename);
    pfilelist->EraseCur();
    cur = pfilelist->GetCurFile();
    if (pfilelist->IsEmpty() || !cur || cur->filetype == 0) {
        // No song left to go on with; the deleted one was held paused. Its
        // record is gone: nothing may point at it once the stop is asked for.
        browser->m_playinf = {-1, -1, nullptr};
        m_pcurfinfo = nullptr;
        mStopFile();
        ReturnToList();
        return;
    }
    int size = pfilelist->Size();
    browser->m_maxfile = browser->m_maxrow = size;
    FilePos *pos = browser->CurPos();
    if (pos->FileIndex > size)
        pos->FileIndex = size;
    if (pos->ListIndex > pos->FileIndex - 1)
        pos->ListIndex = pos->FileIndex - 1;
    browser->m_playinf.linkindex = pfilelist->GetCurInx();
    browser->m_playinf.pplyfinf = cur;
    m_pcurfinfo = cur;
    mPlayFile(cur);
    UpdatePlay();
}
