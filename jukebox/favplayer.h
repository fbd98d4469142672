// The now-playing page of the favourites list; its delete dialog removes the
// song from the favourites, with or without its file.
#ifndef JUKEBOX_FAVPLAYER_H
#define JUKEBOX_FAVPLAYER_H

#include "jukebox/favdlg.h"
#include "jukebox/playerview.h"

class CFavList;

class CFavPlayer : public CPlayerView {
  public:
    CFavPlayer();
    ~CFavPlayer() override;
    void DelFile() override;
    void DelList() override;

    CFileList *List() const override;
    CMediaList *Browser() const override;
    int OwnId() const override;
    int ListId() const override;
    void ShowDirLine() override;
    void MakeNextName() override;
    void ProcessDelKey() override;
    void DialogKey(int key, int value) override;
    void DeleteCurItem() override;
    bool CanToggleFav() const override { return false; }
    bool ResumesPreview() const override { return false; }

    CFavDlg m_pdlg;
    CFavList *m_pflist;
};

#endif
