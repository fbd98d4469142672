// The now-playing page of a removable medium over the browsing list; the card
// and the USB disk differ only in the medium they name.
#ifndef JUKEBOX_DIRPLAYER_H
#define JUKEBOX_DIRPLAYER_H

#include "jukebox/dirlist.h"
#include "jukebox/mmcdlg.h"
#include "jukebox/playerview.h"

class CDirPlayer : public CPlayerView {
  public:
    explicit CDirPlayer(const DirMedium &medium);
    ~CDirPlayer() override;

    CFileList *List() const override;
    int OwnId() const override;
    int ListId() const override;
    void ShowDirLine() override;
    void MakeNextName() override;
    void ProcessDelKey() override;
    void DialogKey(int key, int value) override;
    void DeleteCurItem() override;

    CMmcDlg m_pdlg;
    const DirMedium &m_medium;
};

#endif
