#include "jukebox/filelist.h"

#include <string.h>

namespace {
file_info *NewRecord(const char *title) {
    file_info *r = new file_info;
    memset(r, 0, sizeof *r);
    strcpy(r->stitle, title);
    return r;
}
}  // namespace

CFileList::CFileList() {
    m_linebuf[0] = m_tmpbuf[0] = '\0';
    Init();
}

CFileList::~CFileList() {
    Clear();
    delete m_phead;
    delete m_ptail;
}

void CFileList::Init() {
    m_phead = NewRecord("head");
    m_ptail = NewRecord("tail");
    m_phead->next = m_ptail;
    m_ptail->prev = m_phead;
    m_listSize = 0;
    m_pcurrent = nullptr;
}

void CFileList::Clear() {
    EraseAll();
}

bool CFileList::IsEmpty() const {
    return m_phead->next == m_ptail;
}

int CFileList::Size() const {
    return m_listSize;
}

void CFileList::Add(const file_info *info) {
    file_info *r = NewRecord("");
    memcpy(r->stitle, info->stitle, sizeof r->stitle);
    memcpy(r->filename, info->filename, sizeof r->filename);
    memcpy(r->artist, info->artist, sizeof r->artist);
    r->stitle[sizeof r->stitle - 1] = r->filename[sizeof r->filename - 1] =
        r->artist[sizeof r->artist - 1] = '\0';
    r->filetype = info->filetype;
    r->prev = m_ptail->prev;
    r->next = m_ptail;
    m_ptail->prev->next = r;
    m_ptail->prev = r;
    m_listSize++;
}

void CFileList::EraseAll() {
    file_info *r = m_phead->next;
    while (r != m_ptail) {
        file_info *next = r->next;
        delete r;
        r = next;
    }
    m_phead->next = m_ptail;
    m_ptail->prev = m_phead;
    m_listSize = 0;
    m_pcurrent = nullptr;
}

file_info *CFileList::GetCurFile() const {
    return m_pcurrent;
}
