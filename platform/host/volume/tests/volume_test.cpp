/* The volume service on the simulated device, with the real player daemon. */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/player.h"
#include "platform/volume.h"

namespace {

const volume_domain kDomains[] = {MUSIC_VOLUME, BT_CALL_VOLUME, BT_MUSIC_VOLUME};

/* The domain's volume as a new process of the device reads it. */
int VolumeInNewProcess(volume_domain domain) {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(orvan_volume_get(domain) & 0xff);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PlayerVolume() {
    player_handler_t *h = orvan_player_handler_get("volume-test", nullptr, nullptr);
    if (!h) {
        return -2;
    }
    int v = orvan_player_volget(h);
    orvan_player_handler_put(h);
    return v;
}

TEST(Volume, OnePerDomainKeptAcrossProcesses) {
    for (volume_domain d : kDomains) {
        EXPECT_EQ(orvan_volume_get(d), 36) << "default of domain " << d;
    }
    const int set[] = {70, 15, 100};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(orvan_volume_set(set[i], kDomains[i]), 0);
    }
    ASSERT_EQ(orvan_volume_set(0, BT_CALL_VOLUME), 0);
    const int want[] = {70, 0, 100};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(orvan_volume_get(kDomains[i]), want[i]);
        EXPECT_EQ(VolumeInNewProcess(kDomains[i]), want[i]);
    }
}

TEST(Volume, OutOfRangeIsRefusedAndChangesNothing) {
    ASSERT_EQ(orvan_volume_set(40, BT_MUSIC_VOLUME), 0);
    EXPECT_EQ(orvan_volume_set(-1, BT_MUSIC_VOLUME), -1);
    EXPECT_EQ(orvan_volume_set(101, BT_MUSIC_VOLUME), -1);
    EXPECT_EQ(orvan_volume_set(50, static_cast<volume_domain>(3)), -1);
    EXPECT_EQ(orvan_volume_get(static_cast<volume_domain>(3)), -1);
    EXPECT_EQ(orvan_volume_get(BT_MUSIC_VOLUME), 40);
}

TEST(Volume, DamagedStoreGivesTheDefault) {
    for (const char *bad : {"abc", "150", "-5", "12x", ""}) {
        ASSERT_EQ(orvan_ini_setkey("/usr/data/volume.ini", "volume", "bt_call", bad), 0);
        EXPECT_EQ(orvan_volume_get(BT_CALL_VOLUME), 36) << bad;
    }
}

TEST(Volume, MusicDomainDrivesThePlayer) {
    ASSERT_EQ(orvan_volume_set(55, MUSIC_VOLUME), 0);
    EXPECT_EQ(PlayerVolume(), 55);
    ASSERT_EQ(orvan_volume_set(20, BT_MUSIC_VOLUME), 0);
    EXPECT_EQ(PlayerVolume(), 55) << "other domains leave the player alone";
    EXPECT_EQ(orvan_volume_get(), 55) << "music is the default domain";
}

}  // namespace
