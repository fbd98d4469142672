// The ordered list of file records that the local-media screens work on:
// doubly linked between a head and a tail sentinel that always exist.
// Positions count from 1. Also the list-file text format ("#" comment lines,
// one "<path>" line a song) and the favourites store kept in that format.
#ifndef JUKEBOX_FILELIST_H
#define JUKEBOX_FILELIST_H

#include <stddef.h>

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
    bool IsEnd() const;
    bool IsBegin() const;
    int Size() const;

    int ToBegin();
    int ToEnd();
    int Front();
    int Back();
    int Seek(int n);
    int SeekFOffset(int n);
    int SeekBOffset(int n);

    file_info *GetCurFile() const;
    file_info *GetNextFile() const;
    file_info *GetPrevFile() const;
    file_info *GetFile(int n) const;
    int GetCurInx() const;
    int GetFileInx(const file_info *info) const;

    // Copies stitle, filename, artist and filetype of info to a new last
    // record, which becomes the current one; null when out of memory.
    file_info *Add(const file_info *info);
    // The record whose filename contains info's filename, else Add.
    file_info *SafeAdd(const file_info *info);
    file_info *Erase(int n);
    file_info *EraseCur();
    file_info *EraseAll();

    file_info *Swap(file_info *a, file_info *b);
    file_info *FrontSwap();
    file_info *BackSwap();
    void SortName(int down);
    void SortTitle(int down);
    void SortUpName();
    void SortDownName();
    void SortUpTitle();
    void SortDownTitle();

    // Substring searches in list order.
    file_info *FindFile(const char *key) const;
    file_info *FindTitle(const char *key) const;
    // The record of this level that path is or lies in; *index its position
    // (1-based) or -1. MachIndex: 0-based position, -1 when none.
    file_info *MachFile(int *index, const char *path);
    int MachIndex(const char *path);

    void ImportFile(const char *path);
    void ImportExistFile(const char *path);
    // Replaces the file as a whole: a cut mid-write leaves the old or the
    // new list, never a torn one.
    void ExportFile(const char *path);
    void PrintList() const;

    file_info *m_phead;
    file_info *m_ptail;
    int m_listSize;
    file_info *m_pcurrent;
    char m_linebuf[4096];
    char m_tmpbuf[4096];

  private:
    void Import(const char *path, bool existing);
    void Sort(bool bytitle, bool down);
    void Unlink(file_info *r);
};

// The favourites store, one "<path>" line a song.
constexpr const char *kFavFile = "/usr/data/fav.lst";

// 0 added, -2 already present, -1 the file cannot be opened or the entry
// does not fit the scratch buffer.
int AddSongToFav(const char *path);
// 0 removed (every occurrence, empty lines dropped too), -1 not present.
int DelSongFromFav(const char *path);
// 1 present, else 0.
int IsExistFav(const char *path);
int DeleteFile(const char *path);
// Number of "/" in path, at most 11.
int PathDepth(const char *path);

// Writes text (size bytes) as the whole content of path: a temporary file
// beside it, flushed to the disk, then renamed over it, so the old content
// stays whole until the new one is. 0; -1 when the temporary file cannot be
// created; -2 when writing it fails (the old file is kept).
int ReplaceFileContent(const char *path, const char *text, size_t size);

#endif
