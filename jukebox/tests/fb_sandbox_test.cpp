// The screen on the device's own path, as the device sandbox provides it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jukebox/lcd.h"

namespace {

TEST(DeviceFramebuffer, RegularFileAtDevFb0IsAPanel) {
    struct stat st;
    ASSERT_EQ(stat("/dev/fb0", &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));

    CFBdevLcd lcd;
    ASSERT_EQ(lcd.Init(), 1);
    EXPECT_EQ(lcd.scrsize, 800 * 480 * 2);
    lcd.FillRect(0, 0, 800, 480, 0x0841);
    lcd.FillRect(700, 400, 800, 480, 0xF800);

    // Another process reading the device file sees the pixels.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open("/dev/fb0", O_RDONLY);
        unsigned short px[2] = {};
        bool ok = fd >= 0 && pread(fd, &px[0], 2, 0) == 2 &&
                  pread(fd, &px[1], 2, (479 * 800 + 799) * 2) == 2 && px[0] == 0x0841 &&
                  px[1] == 0xF800;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
