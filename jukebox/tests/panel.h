// A screen on a file-backed panel in a temporary file, beside its reference.
#ifndef JUKEBOX_TESTS_PANEL_H
#define JUKEBOX_TESTS_PANEL_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "jukebox/lcd.h"
#include "jukebox/tests/lcd_reference.h"

class Panel : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *dir = getenv("TMPDIR");
        path_ = std::string(dir ? dir : "/tmp") + "/panel-XXXXXX";
        int fd = mkstemp(&path_[0]);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(lcd_.Init(path_.c_str()), 1);
        FillSyntheticFonts();
        lcd_.BindFonts();
        // A busy background, so that see-through and untouched pixels show.
        for (int i = 0; i < kLcdPixels; i++) {
            unsigned short v = (unsigned short)(i * 2654435761u >> 13);
            lcd_.m_pfbmem[i] = v;
            ref_.mem[i] = v;
        }
    }
    void TearDown() override { unlink(path_.c_str()); }

    // Compares the whole screen, naming the first differing pixel.
    ::testing::AssertionResult SameScreen() {
        int diffs = 0, first = -1;
        for (int i = 0; i < kLcdPixels; i++) {
            if (lcd_.m_pfbmem[i] != ref_.mem[i]) {
                if (first < 0) {
                    first = i;
                }
                diffs++;
            }
        }
        if (diffs == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << diffs << " pixels differ, first at (" << first % kLcdWidth << ", "
               << first / kLcdWidth << "): " << std::hex << lcd_.m_pfbmem[first] << " vs "
               << ref_.mem[first];
    }

    std::string path_;
    CFBdevLcd lcd_;
    RefScreen ref_;
};

#endif
