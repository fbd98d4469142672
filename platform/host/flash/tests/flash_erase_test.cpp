// The host stand-ins at the device's paths: flash_erase on file-backed MTD
// partitions, and reboot recording the reboot and ending its caller.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/flash/flashsim.h"

extern char **environ;

namespace {

int run(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void fill(const std::string &path, char byte) {
    std::string data(slurp(path).size(), byte);
    std::ofstream(path, std::ios::binary | std::ios::in) << data;
}

class Env : public ::testing::Environment {
    void SetUp() override { ASSERT_EQ(flashsim_enter(), 0); }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

}  // namespace

TEST(FlashErase, ErasesWholeBlocksToFF) {
    struct Case {
        const char *offset;
        const char *count;
        int status;
        size_t first, end;  // erased range when status is 0
    } cases[] = {
        {"0", "1", 0, 0, 4096},
        {"4096", "2", 0, 4096, 12288},
        {"0x3000", "1", 0, 12288, 16384},
        {"0", "0", 0, 0, 16384},  // count 0: the whole device
        {"8192", "0", 0, 8192, 16384},
        {"100", "1", 1, 0, 0},    // not on an erase block
        {"12288", "2", 1, 0, 0},  // past the end
        {"x", "1", 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.offset) + " " + c.count);
        ASSERT_EQ(flashsim_make_mtd(3, 16384, 4096), 0);
        fill("/dev/mtdblock3", 'A');
        EXPECT_EQ(run({"/usr/sbin/flash_erase", "/dev/mtd3", c.offset, c.count}), c.status);
        std::string data = slurp("/dev/mtdblock3");
        ASSERT_EQ(data.size(), 16384u);
        for (size_t i = 0; i < data.size(); i++) {
            bool erased = c.status == 0 && i >= c.first && i < c.end;
            ASSERT_EQ(data[i], erased ? '\xff' : 'A') << "byte " << i;
        }
    }
}

TEST(FlashErase, RefusesDeviceWithoutEraseSize) {
    ASSERT_EQ(flashsim_make_file("/dev/mtd7", 8192), 0);
    EXPECT_EQ(run({"/usr/sbin/flash_erase", "/dev/mtd7", "0", "1"}), 1);
    EXPECT_EQ(slurp("/dev/mtd7"), std::string(8192, '\0'));
}

TEST(Reboot, RecordsAndEndsTheCaller) {
    unlink("/var/run/reboot.log");
    int st = run({"/bin/sh", "-c", "/sbin/reboot; echo survived > /tmp/after-reboot"});
    EXPECT_EQ(st, 128 + SIGTERM);
    EXPECT_EQ(access("/tmp/after-reboot", F_OK), -1);
    EXPECT_EQ(slurp("/var/run/reboot.log"), "reboot sh\n");
}
