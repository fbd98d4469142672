// Window base of every view: the operations by which a view receives keys and
// its dialogs and controls answer it. All of them do nothing here.
#ifndef JUKEBOX_WND_H
#define JUKEBOX_WND_H

class CWnd {
  public:
    CWnd();
    virtual ~CWnd();
    virtual void ShowWindow();
    // key: Linux input code; value: 1 press, 0 release, 2 repeat.
    virtual void KeyProc(int key, int value);
    virtual void IDOk();
    virtual void IDCancel();
    virtual void IDYes();
    virtual void IDNo();
    virtual void DelFile();
    virtual void DelList();
    virtual void UpdateCrtl(int ctl);
    virtual void UpdateItems();
    virtual void InputChar(unsigned char c);
    virtual void KeyReturn();

    int m_thisid;
    int m_parentid;
};

#endif
