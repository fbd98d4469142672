// nvinfo run as a program on a block stored on a simulated partition.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "libs/nvstore/nvstore.h"
#include "platform/host/flash/flashsim.h"

namespace {

class Env : public ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(flashsim_enter(), 0);
        std::ofstream("/usr/data/system.ini") << "[nv]\nblkname=/dev/mtdblock2\n";
    }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

// Output and exit status of nvinfo.
std::pair<std::string, int> run_nvinfo() {
    FILE *p = popen("nvinfo", "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    int st = pclose(p);
    return {out, WIFEXITED(st) ? static_cast<signed char>(WEXITSTATUS(st)) : -100};
}

}  // namespace

TEST(Nvinfo, PrintsTheBlock) {
    struct Case {
        int method;
        const char *name;
    } cases[] = {{UPDATE_ONCE, "UPDATE_ONCE"},
                 {UPDATE_TIMES, "UPDATE_TIMES"},
                 {3, "UnKnown"},
                 {0, "UnKnown"}};
    for (const auto &c : cases) {
        ASSERT_EQ(flashsim_make_mtd(2, 1 << 17, 1 << 15), 0);
        nv_info b = {};
        memcpy(b.head, NV_MARK, 4);
        memcpy(b.tail, NV_MARK, 4);
        strcpy(b.current_version, "1.2.9");
        strcpy(b.update_version, "1.2.10");
        b.update_flag = 1;
        b.update_process = 2;
        b.method = c.method;
        strcpy(b.storage, "spinor");
        strcpy(b.location, "/dev/mtdblock4");
        strcpy(b.product, "player-a");
        strcpy(b.url, "http://10.0.0.1:8080/ota files");
        ASSERT_EQ(orvan_nv_set_nvinfo(&b), 0);
        auto [out, rc] = run_nvinfo();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, std::string("[nvimage]\n"
                                   "current_version = v1.2.9\n"
                                   "update_version = v1.2.10\n"
                                   "update_flag = 1\n"
                                   "update_process = 2\n"
                                   "method = ") +
                           c.name +
                           "\n"
                           "storage = spinor\n"
                           "location = /dev/mtdblock4\n"
                           "product = player-a\n"
                           "url = http://10.0.0.1:8080/ota files\n");
    }
}

TEST(Nvinfo, FailsWithoutAValidBlock) {
    ASSERT_EQ(flashsim_make_mtd(2, 1 << 17, 1 << 15), 0);
    auto [out, rc] = run_nvinfo();
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.find("Invalid nv area.\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 19), "get nvinfo failed.\n");
}
