// memrw against a plain file standing in for /dev/mem inside the sandbox: the
// file's bytes are the "physical memory".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tests_common/run_tool.h"

namespace {

using Result = ToolResult;

Result memrw(const std::vector<std::string> &args) {
    return RunTool(MEMRW, args);
}

constexpr size_t kMemSize = 0x30000;  // three 64 KiB windows

class Memrw : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the sandbox's private /dev may get a file at /dev/mem.
        struct stat st;
        ASSERT_TRUE(stat("/dev/fb0", &st) == 0 && S_ISREG(st.st_mode))
            << "must run inside the device sandbox";
        int fd = open("/dev/mem", O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> bytes(kMemSize);
        for (size_t i = 0; i < kMemSize; i++) bytes[i] = (uint8_t)(i * 7 + (i >> 8));
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
    }
    void TearDown() override { unlink("/dev/mem"); }

    uint32_t word_at(size_t off) {
        uint32_t v = 0;
        int fd = open("/dev/mem", O_RDONLY);
        EXPECT_EQ(pread(fd, &v, 4, (off_t)off), 4);
        close(fd);
        return v;
    }
};

std::string line(const char *tag, uint32_t addr, uint32_t value) {
    char buf[64];
    snprintf(buf, sizeof(buf), "[%s][%08x]:\t%08x\n", tag, addr, value);
    return buf;
}

TEST_F(Memrw, ReadsTheAlignedWord) {
    struct {
        const char *arg;
        uint32_t aligned;
    } cases[] = {{"10008", 0x10008}, {"1000b", 0x10008}, {"0x2fffe", 0x2fffc}, {"3", 0}};
    for (auto &c : cases) {
        Result r = memrw({"-r", c.arg});
        EXPECT_EQ(r.status, 0) << c.arg;
        EXPECT_EQ(r.out, line("Read", c.aligned, word_at(c.aligned))) << c.arg;
    }
}

TEST_F(Memrw, WritesAndReadsBack) {
    Result r = memrw({"-w", "20106", "DEADBEEF"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line("write", 0x20104, 0xdeadbeef));
    EXPECT_EQ(word_at(0x20104), 0xdeadbeefu);
    EXPECT_NE(word_at(0x20100), 0xdeadbeefu);
    r = memrw({"-r", "20104"});
    EXPECT_EQ(r.out, line("Read", 0x20104, 0xdeadbeef));
}

// Registers sit above 2 GiB: the window's offset in /dev/mem is no
// negative 32-bit number.
TEST_F(Memrw, AddressesAboveTwoGibibytes) {
    const uint32_t reg = 0xb0000104u;
    int fd = open("/dev/mem", O_RDWR | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(reg & 0xffff0000u) + 0x10000), 0);
    const uint32_t old = 0x12345678;
    ASSERT_EQ(pwrite(fd, &old, 4, static_cast<off_t>(reg)), 4);
    close(fd);
    Result r = memrw({"-r", "b0000106"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line("Read", reg, old));
    r = memrw({"-w", "b0000104", "cafef00d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line("write", reg, 0xcafef00d));
    EXPECT_EQ(word_at(reg), 0xcafef00du);
}

TEST_F(Memrw, BadCommandLinesExitWithOne) {
    const std::string usage =
        "usage:\t-r addr:\tread data from addr\n      \t-w addr data:\twrite data into addr\n";
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, usage},
        {{"-r"}, usage},
        {{"-x", "1000"}, "Error: operation mode error, please using -r or -w\n"},
        {{"r", "1000"}, "Error: operation mode error, please using -r or -w\n"},
        {{"-w", "1000"}, "Error: missing data to be written\n"},
        {{"-r", "zz"}, "Error: address must be hexadecimal\n"},
    };
    for (auto &c : cases) {
        Result r = memrw(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
    uint32_t before = word_at(0x1000);
    EXPECT_EQ(memrw({"-w", "1000"}).status, 1);
    EXPECT_EQ(word_at(0x1000), before);
}

TEST_F(Memrw, MissingDeviceIsReported) {
    unlink("/dev/mem");
    Result r = memrw({"-r", "1000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "open /dev/mem error.\n");
}

}  // namespace
