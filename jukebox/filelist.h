// The ordered list of file records that the local-media screens work on:
// doubly linked between a head and a tail sentinel that always exist.
#ifndef JUKEBOX_FILELIST_H
#define JUKEBOX_FILELIST_H

struct file_info {
    int sindex;
    int filetype;  // 0 directory, otherwise a playable file
    char stitle[256];
    char filename[4096];
    char artist[80];
    file_info *prev;
    file_info *next;
};
typedef file_info file_info_t;

class CFileList {
  public:
    CFileList();
    ~CFileList();
    CFileList(const CFileList &) = delete;
    CFileList &operator=(const CFileList &) = delete;

    void Init();
    void Clear();
    bool IsEmpty() const;
    int Size() const;
    // Copies stitle, filename, artist and filetype of info to a new last record.
    void Add(const file_info *info);
    void EraseAll();
    file_info *GetCurFile() const;

    file_info *m_phead;
    file_info *m_ptail;
    int m_listSize;
    file_info *m_pcurrent;
    char m_linebuf[4096];
    char m_tmpbuf[4096];
};

#endif
