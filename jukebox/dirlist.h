// The directory browser of a removable medium, one directory level at a time
// in the shared browsing list. The card and the USB disk differ only in the
// medium they name.
#ifndef JUKEBOX_DIRLIST_H
#define JUKEBOX_DIRLIST_H

#include <stddef.h>

#include "jukebox/medialist.h"

// What names a medium.
struct DirMedium {
    const char *root;     // mount point
    const char *label;    // path bar prefix
    size_t strip;         // bytes of the mount point left out of shown paths
    int listid, playid;   // view codes of the browser and its player
    char *store;          // last-played path
    const char *pusherr;  // message of a saved cursor that cannot be found
};

extern const DirMedium kCardMedium;
extern const DirMedium kUsbMedium;

// Deepest saved cursor: the number of "/" in a path, at most 11.
constexpr int kMaxDepth = 12;

class CDirList : public CMediaList {
  public:
    explicit CDirList(const DirMedium &medium);
    ~CDirList() override;
    void KeyProc(int key, int value) override;
    void Init();

    CFileList *List() const override;
    char *StoreFile() const override;
    void ShowPath() override;
    void ShowEmpty() override;
    void SaveCurPos() override;
    void PushCurPos() override;
    FilePos *CurPos() override;

    // One directory level into the list (unsorted).
    void ScanDir(const char *path);
    void EnterDir();
    void PrevDir();
    void AddToFav();
    // Opens the player view on the cursor's song.
    void ShowPlayer();

    const DirMedium &m_medium;
    FilePos m_fpos[kMaxDepth];
};

#endif
