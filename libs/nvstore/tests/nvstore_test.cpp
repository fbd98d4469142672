// The NV block on simulated flash partitions: layout of the two copies,
// choice of the valid copy, erase forms per device kind, interrupted writes,
// block operations and their bounds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/nvstore/nvstore.h"
#include "platform/host/flash/flashsim.h"

namespace {

class Env : public ::testing::Environment {
    void SetUp() override { ASSERT_EQ(flashsim_enter(), 0); }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void put(const std::string &path, size_t at, const std::string &bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void set_blkname(const std::string &name) {
    std::ofstream("/usr/data/system.ini") << "[nv]\nblkname=" << name << "\n";
}

nv_info make_block(const char *version) {
    nv_info b;
    memset(&b, 0, sizeof(b));
    memcpy(b.head, NV_MARK, 4);
    memcpy(b.tail, NV_MARK, 4);
    snprintf(b.current_version, sizeof(b.current_version), "%s", version);
    snprintf(b.update_version, sizeof(b.update_version), "%s", version);
    b.method = UPDATE_TIMES;
    snprintf(b.storage, sizeof(b.storage), "spinor");
    snprintf(b.url, sizeof(b.url), "http://127.0.0.1:8080");
    b.file_count = 1;
    snprintf(b.files[0].name, sizeof(b.files[0].name), "kernel");
    b.files[0].size = 0x123456789ull;
    return b;
}

std::string bytes_of(const nv_info &b) {
    return std::string(reinterpret_cast<const char *>(&b), sizeof(b));
}

std::string read_block_text() {
    nv_info *b = orvan_nv_get_nvinfo();
    std::string out = b ? bytes_of(*b) : std::string();
    free(b);
    return out;
}

}  // namespace

TEST(NvStore, WritesBothCopiesOneEraseStrideApart) {
    struct Case {
        int erasesize;
        size_t stride;  // where copy 1 starts
    } cases[] = {
        {65536, 65536},
        {131072, 131072},
        {8192, 8192},
        {4096, 8192},  // smaller erase blocks: a copy takes two of them
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.erasesize);
        ASSERT_EQ(flashsim_make_mtd(2, 8 * 131072, c.erasesize), 0);
        put("/dev/mtdblock2", 0, std::string(4 * 131072, 'z'));
        set_blkname("/dev/mtdblock2");
        nv_info b = make_block("1.2.3");
        ASSERT_EQ(orvan_nv_set_nvinfo(&b), 0);
        std::string flash = slurp("/dev/mtdblock2");
        EXPECT_TRUE(flash.substr(0, NV_INFO_SIZE) == bytes_of(b));
        EXPECT_TRUE(flash.substr(c.stride, NV_INFO_SIZE) == bytes_of(b));
        // The rest of each copy's erase blocks is erased flash; beyond, untouched.
        EXPECT_EQ(flash.substr(NV_INFO_SIZE, c.stride - NV_INFO_SIZE),
                  std::string(c.stride - NV_INFO_SIZE, '\xff'));
        EXPECT_EQ(flash.substr(c.stride + NV_INFO_SIZE, c.stride - NV_INFO_SIZE),
                  std::string(c.stride - NV_INFO_SIZE, '\xff'));
        EXPECT_EQ(flash[2 * c.stride], 'z');
        EXPECT_TRUE(read_block_text() == bytes_of(b));
    }
}

TEST(NvStore, EmmcEraseLeavesOnesOutsideTheBlock) {
    ASSERT_EQ(flashsim_make_file("/dev/mmcblk0p4", 4 * NV_MMC_ERASESIZE), 0);
    set_blkname("/dev/mmcblk0p4");
    nv_info b = make_block("2.0.1");
    ASSERT_EQ(orvan_nv_set_nvinfo(&b), 0);
    std::string flash = slurp("/dev/mmcblk0p4");
    const size_t rest = NV_MMC_ERASESIZE - NV_INFO_SIZE;
    EXPECT_TRUE(flash.substr(0, NV_INFO_SIZE) == bytes_of(b));
    EXPECT_EQ(flash.substr(NV_INFO_SIZE, rest), std::string(rest, '\x01'));
    EXPECT_TRUE(flash.substr(NV_MMC_ERASESIZE, NV_INFO_SIZE) == bytes_of(b));
    EXPECT_EQ(flash.substr(NV_MMC_ERASESIZE + NV_INFO_SIZE, rest), std::string(rest, '\x01'));
    EXPECT_EQ(flash.substr(2 * NV_MMC_ERASESIZE), std::string(2 * NV_MMC_ERASESIZE, '\0'));
}

TEST(NvStore, ReadsTheFirstValidCopy) {
    const int es = 65536;
    nv_info a = make_block("1.0.0");
    nv_info b = make_block("1.0.1");
    enum Want { kCopy0, kCopy1, kNone };
    struct Case {
        const char *what;
        size_t damage0;  // offset of a damaged byte in copy 0 (SIZE_MAX: none)
        size_t damage1;
        Want want;
    } cases[] = {
        {"both good", SIZE_MAX, SIZE_MAX, kCopy0},
        {"copy 0 tail mark", 5584, SIZE_MAX, kCopy1},
        {"copy 0 head mark", 1, SIZE_MAX, kCopy1},
        {"copy 0 mark's NUL", 3, SIZE_MAX, kCopy1},
        {"copy 1 damaged only", SIZE_MAX, 5585, kCopy0},
        {"both damaged", 5586, 0, kNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(flashsim_make_mtd(2, 4 * es, es), 0);
        set_blkname("/dev/mtdblock2");
        put("/dev/mtdblock2", 0, bytes_of(a));
        put("/dev/mtdblock2", es, bytes_of(b));
        if (c.damage0 != SIZE_MAX) {
            put("/dev/mtdblock2", c.damage0, "x");
        }
        if (c.damage1 != SIZE_MAX) {
            put("/dev/mtdblock2", es + c.damage1, "x");
        }
        testing::internal::CaptureStdout();
        std::string got = read_block_text();
        std::string out = testing::internal::GetCapturedStdout();
        if (c.want == kNone) {
            EXPECT_EQ(got, "");
            EXPECT_NE(out.find("[Error]\033[0m Invalid nv area.\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(got.substr(4, 5), c.want == kCopy0 ? "1.0.0" : "1.0.1");
            EXPECT_TRUE(got == bytes_of(c.want == kCopy0 ? a : b));
        }
    }
}

TEST(NvStore, BlockNameSettingErrors) {
    struct Case {
        const char *ini;
        const char *message;
    } cases[] = {
        {"[nv]\nstorage=spinor\n", "parse blkname error from /usr/data/system.ini, return NULL.\n"},
        {"[nv]\nblkname=\n", "empty blkname in /usr/data/system.ini.\n"},
    };
    for (const auto &c : cases) {
        std::ofstream("/usr/data/system.ini") << c.ini;
        testing::internal::CaptureStdout();
        EXPECT_EQ(orvan_nv_get_nvinfo(), nullptr);
        nv_info b = make_block("1.0.0");
        EXPECT_EQ(orvan_nv_set_nvinfo(&b), -1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("\033[41;37mnvstore.cpp:get_blkname:")), std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string("[Error]\033[0m ") + c.message), std::string::npos) << out;
    }
}

TEST(NvStore, RefusesToWriteWithoutEraseSize) {
    // An MTD partition whose erase size is unknown would get both copies at 0.
    ASSERT_EQ(flashsim_make_file("/dev/mtdblock6", 1 << 18), 0);
    set_blkname("/dev/mtdblock6");
    nv_info b = make_block("1.0.0");
    EXPECT_EQ(orvan_nv_set_nvinfo(&b), -1);
    EXPECT_EQ(slurp("/dev/mtdblock6"), std::string(1 << 18, '\0'));
}

// A writer of block b in a process group of its own (so a kill reaches the
// programs it runs too), its output thrown away; its pid, or -1.
pid_t spawn_writer(const nv_info &b) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        _exit(orvan_nv_set_nvinfo(&b) == 0 ? 0 : 1);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

std::string read_block_quietly() {
    testing::internal::CaptureStdout();
    std::string got = read_block_text();
    testing::internal::GetCapturedStdout();
    return got;
}

// Power cuts: the writer (and the flash_erase it runs) are killed at random
// moments of a rewrite; the block must read back whole, old or new.
TEST(NvStore, InterruptedWritesLeaveAReadableBlock) {
    const int es = 16384;
    ASSERT_EQ(flashsim_make_mtd(2, 4 * es, es), 0);
    set_blkname("/dev/mtdblock2");
    nv_info versions[2] = {make_block("3.0.0"), make_block("3.0.1")};
    ASSERT_EQ(orvan_nv_set_nvinfo(&versions[0]), 0);

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(orvan_nv_set_nvinfo(&versions[1]), 0);
    ASSERT_EQ(orvan_nv_set_nvinfo(&versions[0]), 0);
    auto one = (std::chrono::steady_clock::now() - start) / 2;
    long span_us = std::chrono::duration_cast<std::chrono::microseconds>(one).count() * 5 / 4;

    std::mt19937 rng(7);
    std::uniform_int_distribution<long> delay(0, span_us > 0 ? span_us : 1);
    int old = 0;
    int saw_old = 0, saw_new = 0;
    for (int i = 0; i < 150; i++) {
        int next = 1 - old;
        pid_t pid = spawn_writer(versions[next]);
        ASSERT_GE(pid, 0);
        long us = delay(rng);
        struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
        nanosleep(&ts, nullptr);
        kill(-pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        usleep(2000);  // a killed flash_erase is reaped by the sandbox
        std::string got = read_block_quietly();
        bool finished = WIFEXITED(st) && WEXITSTATUS(st) == 0;
        bool is_new = got == bytes_of(versions[next]);
        bool is_old = got == bytes_of(versions[old]);
        ASSERT_TRUE(is_new || is_old)
            << "iteration " << i << ": read " << (got.empty() ? "nothing" : got.substr(4, 5));
        if (finished) {
            ASSERT_TRUE(is_new) << "iteration " << i;
        }
        if (is_new) {
            saw_new++;
            old = next;
        } else {
            saw_old++;
        }
    }
    // The kill points spread over the whole write.
    EXPECT_GT(saw_old, 0);
    EXPECT_GT(saw_new, 0);
}

// The programs the writer runs, replaced by wrappers that count their runs
// in a file shared by both and, at the chosen run, kill the writer's process
// group (their own) before or after running the real program.
class StepKiller {
  public:
    StepKiller() {
        // Only the sandbox's throwaway /usr may have its programs replaced.
        ok_ = getenv("DEVROOT_BUILD") != nullptr;
        for (const char *prog : kProgs) {
            std::string real = std::string(prog) + ".real";
            if (!ok_ || rename(prog, real.c_str()) != 0) {
                ok_ = false;
                break;
            }
            moved_.push_back(prog);
            std::ofstream(prog) << "#!/bin/sh\n"
                                << "n=$(($(cat " << kCount << ") + 1))\n"
                                << "echo $n > " << kCount << "\n"
                                << "read at phase < " << kAt << "\n"
                                << "[ \"$n $phase\" = \"$at before\" ] && kill -KILL 0\n"
                                << real << " \"$@\"\n"
                                << "rc=$?\n"
                                << "[ \"$n $phase\" = \"$at after\" ] && kill -KILL 0\n"
                                << "exit $rc\n";
            ok_ = ok_ && chmod(prog, 0755) == 0;
        }
        arm(0, "none");
    }
    ~StepKiller() {
        for (const std::string &prog : moved_) {
            rename((prog + ".real").c_str(), prog.c_str());
        }
    }
    bool ok() const { return ok_; }
    // Kills at run `at` (from 1), "before" or "after" it; counts from 0 again.
    void arm(int at, const char *phase) {
        std::ofstream(kCount) << "0\n";
        std::ofstream(kAt) << at << " " << phase << "\n";
    }
    int runs() const { return atoi(slurp(kCount).c_str()); }

  private:
    static constexpr const char *kProgs[] = {"/usr/sbin/flash_erase", "/bin/sync"};
    static constexpr const char *kCount = "/tmp/nv-step-count";
    static constexpr const char *kAt = "/tmp/nv-step-at";
    bool ok_ = true;
    std::vector<std::string> moved_;
};

// Power cuts at every step boundary of a rewrite: before and after each erase
// and each sync (a write lies between an erase and its sync) of both copies.
TEST(NvStore, WritesKilledAtEveryStepLeaveAReadableBlock) {
    const int es = 16384;
    StepKiller killer;
    ASSERT_TRUE(killer.ok());
    nv_info old_block = make_block("4.0.0");
    nv_info new_block = make_block("4.0.1");
    // Erase and sync of copy 0, then of copy 1: the runs the table names.
    ASSERT_EQ(flashsim_make_mtd(2, 4 * es, es), 0);
    set_blkname("/dev/mtdblock2");
    ASSERT_EQ(orvan_nv_set_nvinfo(&old_block), 0);
    ASSERT_EQ(killer.runs(), 4);

    struct Case {
        const char *what;
        int run;
        const char *phase;
        bool must_be_new;
    } cases[] = {
        {"before erasing copy 0", 1, "before", false}, {"after erasing copy 0", 1, "after", false},
        {"after writing copy 0", 2, "before", false},  {"after syncing copy 0", 2, "after", false},
        {"before erasing copy 1", 3, "before", false}, {"after erasing copy 1", 3, "after", false},
        {"after writing copy 1", 4, "before", false},  {"after syncing copy 1", 4, "after", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(flashsim_make_mtd(2, 4 * es, es), 0);
        killer.arm(0, "none");
        ASSERT_EQ(orvan_nv_set_nvinfo(&old_block), 0);
        killer.arm(c.run, c.phase);
        pid_t pid = spawn_writer(new_block);
        ASSERT_GE(pid, 0);
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
        ASSERT_EQ(killer.runs(), c.run);
        killer.arm(0, "none");
        std::string got = read_block_quietly();
        bool is_new = got == bytes_of(new_block);
        EXPECT_TRUE(is_new || got == bytes_of(old_block))
            << "read " << (got.empty() ? "nothing" : got.substr(4, 5));
        if (c.must_be_new) {
            EXPECT_TRUE(is_new);
        }
    }
}

TEST(NvStore, ReadOnlyDataFollowsTheCopies) {
    const int es = 8192;
    ASSERT_EQ(flashsim_make_mtd(2, 4 * es, es), 0);
    set_blkname("/dev/mtdblock2");
    put("/dev/mtdblock2", 2 * es, "serial-0042");
    testing::internal::CaptureStdout();
    char *ro = static_cast<char *>(orvan_nv_get_rodata(11));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(std::string(ro, 11), "serial-0042");
    free(ro);
    EXPECT_NE(out.find("\033[44;37mnvstore.cpp:orvan_nv_get_rodata:"), std::string::npos);
    EXPECT_NE(out.find("[Info]\033[0m read 11 bytes from offset 16384 on /dev/mtdblock2.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(orvan_nv_get_rodata(2 * es + 1), nullptr);
}

TEST(NvStore, LockExcludesOtherProcesses) {
    int fd = orvan_nv_lock();
    ASSERT_GE(fd, 0);
    pid_t pid = fork();
    if (pid == 0) {
        int other = open(NV_LOCK_FILE, O_RDWR);
        _exit(flock(other, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(orvan_nv_unlock(fd), 0);
    EXPECT_EQ(orvan_nv_unlock(-1), 0);
    int again = orvan_nv_lock();
    EXPECT_GE(again, 0);
    orvan_nv_unlock(again);
}

TEST(NvBlock, ReadWriteAndBounds) {
    ASSERT_EQ(flashsim_make_file("/dev/mmcblk1", 4096), 0);
    EXPECT_EQ(nv_block_size("/dev/mmcblk1"), 4096);
    EXPECT_EQ(nv_block_size("/dev/nothing"), -1);
    struct Case {
        int64_t offset;
        int len;
        bool ok;
        int64_t at;  // where a write lands
        const char *message;
    } cases[] = {
        {0, 16, true, 0, nullptr},
        {4080, 16, true, 4080, nullptr},
        {-5, 8, true, 0, nullptr},  // a negative offset counts as 0
        {4090, 7, false, 0, "Invalid value, offset(4090) + size(7) > blksize(4096)\n"},
        {4097, 0, false, 0, "Invalid value, offset(4097) + size(0) > blksize(4096)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        std::string data(static_cast<size_t>(c.len), 'q');
        testing::internal::CaptureStdout();
        int w = nv_block_write("/dev/mmcblk1", c.offset, data.data(), c.len);
        char *r = static_cast<char *>(nv_block_read("/dev/mmcblk1", c.offset, c.len));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(w, c.ok ? 0 : -1);
        EXPECT_EQ(r != nullptr, c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(r, c.len), data);
            EXPECT_EQ(slurp("/dev/mmcblk1").substr(c.at, c.len), data);
        } else {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
        free(r);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(nv_block_read("/dev/nothing", 0, 1), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("open /dev/nothing error: No such file or directory.\n"), std::string::npos);
}

// An eMMC device larger than 4 GiB: a block past the 4 GiB mark lands there,
// not at the offset's low 32 bits.
TEST(NvBlock, OffsetsBeyondFourGibibytes) {
    const int64_t gib = 1ll << 30;
    ASSERT_EQ(flashsim_make_file("/dev/mmcblk2", 5 * gib), 0);
    EXPECT_EQ(nv_block_size("/dev/mmcblk2"), 5 * gib);
    const int64_t at = 4 * gib + 512;
    const std::string data = "beyond the 4 GiB mark";
    const int len = static_cast<int>(data.size());
    ASSERT_EQ(nv_block_write("/dev/mmcblk2", at, data.data(), len), 0);
    char *r = static_cast<char *>(nv_block_read("/dev/mmcblk2", at, len));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r, len), data);
    free(r);
    int fd = open("/dev/mmcblk2", O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string high(data.size(), '\0'), low(data.size(), 'x');
    EXPECT_EQ(pread(fd, high.data(), high.size(), at), len);
    EXPECT_EQ(pread(fd, low.data(), low.size(), 512), len);
    close(fd);
    EXPECT_EQ(high, data);
    EXPECT_EQ(low, std::string(data.size(), '\0'));
    unlink("/dev/mmcblk2");
}

TEST(NvBlock, DeviceNames) {
    ASSERT_EQ(flashsim_make_mtd(12, 65536, 4096), 0);
    struct Case {
        const char *path;
        const char *mtd;
        int erasesize;
        bool block_name;
    } cases[] = {
        {"/dev/mtdblock12", "/dev/mtd12", 4096, true},
        {"/dev/mtdblock9", "/dev/mtd9", 0, true},  // no such MTD device: unknown
        {"/dev/mmcblk0p3", nullptr, NV_MMC_ERASESIZE, true},
        {"/dev/mmcblk0", nullptr, NV_MMC_ERASESIZE, true},
        {"/dev/mtdblock", nullptr, 0, false},
        {"/dev/mtdblock3'; touch /tmp/x; '", nullptr, 0, false},
        {"/dev/mtdblock3/../sda", nullptr, 0, false},
        {"/dev/mmcblk0p", nullptr, 0, false},
        {"/dev/sda1", nullptr, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char *mtd = nv_get_mtd(c.path);
        EXPECT_EQ(mtd ? std::string(mtd) : "null", c.mtd ? c.mtd : "null");
        free(mtd);
        EXPECT_EQ(nv_get_mtd_erasesize(c.path), c.erasesize);
        EXPECT_EQ(nv_is_block_name(c.path) != 0, c.block_name);
    }
}
