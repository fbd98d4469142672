#include "jukebox/favplayer.h"

#include <stdio.h>
#include <string.h>

#include "jukebox/favlist.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"

CFavPlayer::CFavPlayer() : m_pflist(nullptr) {
    m_sepx2 = 683;
    m_nextcells_zh = 34;
}

CFavPlayer::~CFavPlayer() {}

CFileList *CFavPlayer::List() const {
    return pfavlist;
}

CMediaList *CFavPlayer::Browser() const {
    return m_pflist;
}

int CFavPlayer::OwnId() const {
    return MSG_FAVPLAY;
}

int CFavPlayer::ListId() const {
    return MSG_FAVLIST;
}

void CFavPlayer::ShowDirLine() {
    pfblcd->DispMem(bkbmp, 0, 380, 680, 420);
    if (!m_pcurfinfo)
        return;
    const char *path = m_pcurfinfo->filename;
    static const char *const kWhy[] = {"", "AA", "BB", "CC", "DD"};
    int why = FavDirText(path, m_showpath, sizeof m_showpath);
    if (why == 0) {
        pfblcd->DispStr32Lim_m(340, 380, m_showpath, m_fontcolor, 0, 40);
    } else if (why < 5) {
        printf("ShowPath|%s>>%s\n", path, kWhy[why]);
    } else {
        printf("ShowPath|%s\n", path);
        pfblcd->DispMem(bkbmp, 0, 442, 680, 480);
    }
}

void CFavPlayer::MakeNextName() {
    file_info_t *next = pfavlist->IsEmpty() ? nullptr : pfavlist->GetNextFile();
    m_pnextfinfo = next;
    if (next)
        SongName(next, next_name, sizeof next_name);
    else
        snprintf(next_name, sizeof next_name, "no song file");
}

void CFavPlayer::ProcessDelKey() {
    curmsg = {MSG_CHANGING, 1};
    m_pdlg.m_parentid = MSG_FAVPLAY;
    m_pdlg.m_ppWnd = m_pthis;
    m_pdlg.CreateDlg();
    m_pdlg.ShowDlg();
    curmsg = {MSG_FAVPLAY, 1};
}

void CFavPlayer::DialogKey(int key, int value) {
    m_pdlg.KeyProc(key, value);
}

void CFavPlayer::DelFile() {
    curmsg = {MSG_FAVPLAY, 0};
    if (m_pcurfinfo)
        DeleteFile(m_pcurfinfo->filename);
    DeleteCurItem();
}

void CFavPlayer::DelList() {
    curmsg = {MSG_FAVPLAY, 0};
    DeleteCurItem();
}

void CFavPlayer::DeleteCurItem() {
    file_info_t *cur = pfavlist->GetCurFile();
    if (!cur || !m_pflist)
        return;
    if (DelSongFromFav(cur->filename) != 0)
        printf("can no find this file:%s\n", cur->filename);
    else
        printf("delete this file:%s\n", cur->filename);
    pfavlist->EraseCur();
    if (pfavlist->IsEmpty()) {
        curmsg = {MSG_CHANGING, 0};
        m_pcurfinfo = nullptr;
        m_pflist->m_playinf = {-1, -1, nullptr};
        m_pflist->m_status = 2;
        mStopFile();
        pfblcd->DispMem(bkbmp, 0, 83, 800, 440);
        m_pflist->DrawList();
        curmsg = {MSG_FAVLIST, 0};
        return;
    }
    int size = pfavlist->Size();
    m_pflist->m_maxfile = m_pflist->m_maxrow = size;
    FilePos *pos = m_pflist->CurPos();
    if (pos->FileIndex > size)
        pos->FileIndex = size;
    if (pos->ListIndex > pos->FileIndex - 1)
        pos->ListIndex = pos->FileIndex - 1;
    cur = pfavlist->GetCurFile();
    m_pflist->m_playinf.linkindex = pfavlist->GetCurInx();
    m_pflist->m_playinf.pplyfinf = cur;
    m_pcurfinfo = cur;
    mPlayFile(cur);
    UpdatePlay();
}
