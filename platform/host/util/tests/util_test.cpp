/* Utilities on the simulated device: the command runner, mount points of
 * the media, the audio system setting and the OSS device probe. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "platform/ini.h"
#include "platform/util.h"

namespace {

TEST(OrvanSystem, ReturnsTheCommandsStatus) {
    struct Case {
        const char *cmd;
        int status;
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"test \"$(echo a b c | wc -w)\" -eq 3", 0}, /* a real shell: pipes, substitution */
        {"kill -TERM $$", 128 + SIGTERM},
        {"no-such-command-here 2>/dev/null", 127},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orvan_system(c.cmd), c.status) << c.cmd;
    }
    EXPECT_EQ(orvan_system(nullptr), -1);
}

TEST(OrvanSystem, WaitsForTheCommand) {
    const char *flag = "/tmp/orvan_system_flag";
    unlink(flag);
    ASSERT_EQ(orvan_system("sleep 0.2; echo done > /tmp/orvan_system_flag"), 0);
    EXPECT_EQ(access(flag, F_OK), 0);
}

TEST(PathIsMount, MediaAndOtherPaths) {
    struct Case {
        const char *path;
        bool mount;
    } cases[] = {
        {"/", true},           {"/usr", true},
        {"/mnt/sdcard", true}, {"/mnt/sdcard/", true},
        {"/mnt/usb", true},    {"/mnt/sdcard/music", false},
        {"/usr/data", false},  {"/no/such/path", false},
        {"", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orvan_path_is_mount(c.path), c.mount) << c.path;
    }
    EXPECT_FALSE(orvan_path_is_mount(nullptr));
}

TEST(PathIsMount, FollowsTheRemovalOfAMedium) {
    ASSERT_TRUE(orvan_path_is_mount("/mnt/sdcard"));
    ASSERT_EQ(orvan_system("devroot-media remove sdcard >/dev/null"), 0);
    EXPECT_FALSE(orvan_path_is_mount("/mnt/sdcard"));
    EXPECT_TRUE(orvan_path_is_mount("/mnt/usb"));
    ASSERT_EQ(orvan_system("devroot-media insert sdcard >/dev/null"), 0);
    EXPECT_TRUE(orvan_path_is_mount("/mnt/sdcard"));
}

TEST(AudioType, FromTheSetting) {
    EXPECT_EQ(get_audio_type(), AUDIO_ALSA) << "no setting";
    struct Case {
        const char *value;
        int type;
    } cases[] = {{"oss", AUDIO_OSS},
                 {"OSS", AUDIO_OSS},
                 {"alsa", AUDIO_ALSA},
                 {"pulse", AUDIO_ALSA},
                 {"", AUDIO_ALSA}};
    for (const Case &c : cases) {
        ASSERT_EQ(orvan_ini_setkey("/usr/data/system.ini", "audio", "type", c.value), 0);
        EXPECT_EQ(get_audio_type(), c.type) << c.value;
    }
}

TEST(CheckDsp, FreeOrUnusable) {
    EXPECT_EQ(check_dsp_opt("/dev/null"), 0);
    EXPECT_EQ(check_dsp_opt("/no/such/dsp"), -1);
    EXPECT_EQ(check_dsp_opt(nullptr), access("/dev/dsp", W_OK) == 0 ? 0 : -1);
}

}  // namespace
