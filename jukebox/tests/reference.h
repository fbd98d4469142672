// A second panel over a scratch file, holding the background picture: a test
// draws on it what a view should have drawn and compares regions pixel for
// pixel with the application's screen.
#ifndef JUKEBOX_TESTS_REFERENCE_H
#define JUKEBOX_TESTS_REFERENCE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "jukebox/lcd.h"

class Reference {
  public:
    Reference() {
        const char *dir = getenv("TMPDIR");
        path_ = std::string(dir ? dir : "/tmp") + "/panelref-XXXXXX";
        int fd = mkstemp(&path_[0]);
        close(fd);
        ok_ = lcd_.Init(path_.c_str()) == 1;
        lcd_.BindFonts();
        lcd_.DispMem(bkbmp, 0, 0, kLcdWidth, kLcdHeight);
    }
    ~Reference() { unlink(path_.c_str()); }
    CFBdevLcd lcd_;
    bool ok_ = false;

  private:
    std::string path_;
};

// The region of screen equal to ref's (both full frames), pixel for pixel.
inline ::testing::AssertionResult SameRegion(const unsigned short *screen,
                                             const unsigned short *ref, int x1, int y1, int x2,
                                             int y2) {
    int diffs = 0, fx = -1, fy = -1;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            if (screen[y * kLcdWidth + x] != ref[y * kLcdWidth + x] && diffs++ == 0) {
                fx = x;
                fy = y;
            }
    if (diffs == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << diffs << " pixels differ in (" << x1 << ", " << y1 << ")-(" << x2 << ", " << y2
           << "), first at (" << fx << ", " << fy << ")";
}

inline ::testing::AssertionResult SameRegion(const unsigned short *screen, const Reference &ref,
                                             int x1, int y1, int x2, int y2) {
    return SameRegion(screen, ref.lcd_.m_pfbmem, x1, y1, x2, y2);
}

#endif
