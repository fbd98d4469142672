// The favourites screen: the marked songs of both media as one flat list,
// in the store's order.
#ifndef JUKEBOX_FAVLIST_H
#define JUKEBOX_FAVLIST_H

#include <stddef.h>

#include "jukebox/medialist.h"

class CFavPlayer;

// Shown directory of a favourite: "mmc:/..." or "usb:/..." up to its last
// "/". 0, or why the path names no medium: 1 shorter than 6 bytes, 2 to 4
// no, one or two "/" only, 5 another mount name.
int FavDirText(const char *path, char *out, size_t cap);

class CFavList : public CMediaList {
  public:
    CFavList();
    ~CFavList() override;
    void KeyProc(int key, int value) override;
    void Init();

    CFileList *List() const override;
    CPlayerView *PlayerView() const override;
    char *StoreFile() const override;
    void ShowPath() override;
    void ShowEmpty() override;
    void ShowFnum() override;
    void SaveCurPos() override;
    void PushCurPos() override;
    FilePos *CurPos() override;
    void AfterMove() override;

    CFavPlayer *m_pPlayer;
    FilePos m_fpos;
};

#endif
