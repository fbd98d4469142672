// bootscreen: what the simulated device's screen shows while it starts up
// without the front-panel program, for example during an update's stages.
//
//   bootscreen [--fb DEVICE] LINE...
//
// Draws the background picture and up to six lines of text (UTF-8 or GBK)
// centred in the 32-pixel font.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "jukebox/lcd.h"

int main(int argc, char **argv) {
    const char *fb = "/dev/fb0";
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--fb") == 0) {
        fb = argv[2];
        first = 3;
    }
    static CFBdevLcd lcd;
    if (lcd.Init(fb) != 1) {
        fprintf(stderr, "bootscreen: no panel at %s\n", fb);
        return 1;
    }
    if (LoadHZ32Fonts() != 1 || LoadASC32Fonts() != 1) {
        fprintf(stderr, "bootscreen: no fonts under /usr/fs/fonts\n");
        return 1;
    }
    lcd.BindFonts();
    std::vector<unsigned short> bk(kLcdPixels, 0);
    if (LoadPng(bk.data(), "/usr/icons/mpbk.png", bk.size()) == 0) {
        lcd.DispBmp(bk.data(), 0, 0, kLcdWidth, kLcdHeight);
    } else {
        lcd.FillRect(0, 0, kLcdWidth, kLcdHeight, 0);
    }
    const int lines = argc - first < 6 ? argc - first : 6;
    const int top = 240 - lines * 48 / 2;
    for (int i = 0; i < lines; i++) {
        lcd.DispString32Mid(kLcdWidth / 2, top + i * 48, argv[first + i],
                            RGB888toRGB565(255, 255, 255), 0);
    }
    return 0;
}
