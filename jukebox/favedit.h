// The favourites editor: reorders and removes entries.
#ifndef JUKEBOX_FAVEDIT_H
#define JUKEBOX_FAVEDIT_H

#include "jukebox/listwnd.h"

class CFavEdit : public CListWnd {
  public:
    CFavEdit();
    ~CFavEdit() override;
    void KeyProc(int key, int value) override;
    void Init();

    CWnd *m_pthis;
    CWnd *m_ppWnd;
};

#endif
