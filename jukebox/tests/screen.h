// Regions of the application's screen in the test process, for tests that
// look at what a view drew.
#ifndef JUKEBOX_TESTS_SCREEN_H
#define JUKEBOX_TESTS_SCREEN_H

#include <vector>

#include "jukebox/lcd.h"
#include "jukebox/tests/app.h"

// The colour of the screen for r, g, b.
inline unsigned short C(int r, int g, int b) {
    return RGB888toRGB565((unsigned char)r, (unsigned char)g, (unsigned char)b);
}

// Pixels of the colour from (x1, y1) up to, not including, (x2, y2).
inline int Count(int x1, int y1, int x2, int y2, unsigned short colour) {
    int n = 0;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) n += Screen(x, y) == colour;
    return n;
}

// The pixels of the region, row by row.
inline std::vector<unsigned short> Grab(int x1, int y1, int x2, int y2) {
    std::vector<unsigned short> v;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) v.push_back(Screen(x, y));
    return v;
}

#endif
