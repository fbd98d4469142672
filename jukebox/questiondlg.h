// A question box: a framed title over a few lines of text and a row of
// buttons, the last one ("No") preselected. Left and right move the choice,
// F1 or F12 gives the owner the focused button's answer, escape returns to
// the owner's screen.
#ifndef JUKEBOX_QUESTIONDLG_H
#define JUKEBOX_QUESTIONDLG_H

#include <cstddef>

#include "jukebox/buttonst.h"

class CQuestionDlg : public CWnd {
  public:
    // What the owner is told for a button.
    enum Answer { kDelFile, kDelList, kCancel };
    // A line of text at its place on the screen.
    struct Line {
        int x;
        int y;
        const char *text;
    };

    ~CQuestionDlg() override;
    CQuestionDlg(const CQuestionDlg &) = delete;
    CQuestionDlg &operator=(const CQuestionDlg &) = delete;

    void KeyProc(int key, int value) override;
    void UpdateItems() override;

    int m_thisid;
    int m_parentid;   // screen id to return to, set by the owner
    int m_selectbtn;  // the focused button, 0 the leftmost
    CWnd *m_pthis;
    CWnd *m_ppWnd;
    int m_bkcolor;
    int m_fontcolor;
    int m_listinx;

  protected:
    static constexpr int kMaxButtons = 3;

    // answers: one a button, left to right (at most kMaxButtons).
    // escape_cancels: escape also tells the owner IDCancel().
    CQuestionDlg(const Answer *answers, int count, bool escape_cancels);

    CButtonST *Button(int i) const { return m_buttons[i]; }
    void SelectNo() { m_selectbtn = m_count - 1; }
    void SelectLeft();
    void SelectRight();
    // Tells the owner the focused button's answer.
    void Reply();
    // Preselects "No" and draws the box from (left, 100) to (right, bottom),
    // its 50-pixel title bar, the lines and the buttons.
    void ShowQuestion(int left, int right, int bottom, const Line *lines, size_t count);

  private:
    CButtonST *m_buttons[kMaxButtons];
    Answer m_answers[kMaxButtons];
    int m_count;
    bool m_escape_cancels;
};

#endif
