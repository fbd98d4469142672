// The sandbox's wlan0 is a dummy interface without the chip's private ioctl,
// so every driver command fails with the driver's error: enough to see which
// commands are sent, in which order, and how failures are reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <linux/sockios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/wlctl/wlctl.h"

extern char **environ;

namespace {

// The dummy wlan0's own answer to the private ioctl: EOPNOTSUPP, or ENOSYS
// where an emulator (qemu-user) does not pass the request on.
int PrivateIoctlAnswer() {
    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq ifr = {};
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "wlan0");
    int answer = ioctl(probe, SIOCDEVPRIVATE, &ifr) == 0 ? 0 : errno;
    close(probe);
    EXPECT_TRUE(answer == EOPNOTSUPP || answer == ENOSYS) << strerror(answer);
    return answer;
}

TEST(Wlctl, IoctlBeforeInitIsRefused) {
    uint32_t v = 1;
    testing::internal::CaptureStderr();
    int rc = wl_ioctl(108, 1, &v, sizeof(v));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, "ioctl: control socket not initialized.\n");
    testing::internal::CaptureStderr();
    rc = wl_iovar("mpc", 0, &v, sizeof(v));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, "ioctl: control socket not initialized.\n");
    EXPECT_EQ(v, 1u);
}

TEST(Wlctl, DriverFailuresAreReported) {
    ASSERT_EQ(wl_init(), 0);
    uint32_t v = 0x11223344;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wl_ioctl(30, 1, &v, sizeof(v)), -1);
    EXPECT_EQ(wl_iovar("mpc", 0, &v, sizeof(v)), -1);
    EXPECT_EQ(wl_iovar("mpc", 1, &v, sizeof(v)), -1);
    std::string err = testing::internal::GetCapturedStderr();
    const int answer = PrivateIoctlAnswer();
    std::string e = strerror(answer);
    std::string n = std::to_string(answer);
    EXPECT_EQ(err, "ioctl(cmd=30) failed: " + n + "(" + e + ")\nioctl(cmd=262) failed: " + n + "(" +
                       e + ")\nioctl(cmd=263) failed: " + n + "(" + e + ")\n");
    // A failed get leaves the caller's buffer alone.
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_EQ(wl_exit(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(wl_ioctl(30, 0, &v, sizeof(v)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ioctl: control socket not initialized.\n");
}

TEST(Wlctl, ToolSendsTheFixedSequence) {
    char path[] = "/tmp/wlctl_out.XXXXXX";
    int fd = mkstemp(path);
    char *argv[] = {const_cast<char *>(WLCTL), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, WLCTL, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    int st;
    waitpid(pid, &st, 0);
    close(fd);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    std::stringstream ss;
    ss << std::ifstream(path).rdbuf();
    unlink(path);
    const int answer = PrivateIoctlAnswer();
    std::string e = std::to_string(answer) + "(" + strerror(answer) + ")\n";
    EXPECT_EQ(ss.str(), "ioctl(cmd=108) failed: " + e + "ioctl(cmd=30) failed: " + e +
                            "ioctl(cmd=108) failed: " + e);
}

}  // namespace
