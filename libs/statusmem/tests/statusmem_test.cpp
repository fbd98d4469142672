// Runs inside the device sandbox: it needs a private IPC namespace and a
// private /var/run, since it creates, fills and removes the real segment.
#include "libs/statusmem/statusmem.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const char kLockPath[] = "/var/run/sharemem.lock";

int segment_id() {
    return shmget(ftok("/", 100), 0, 0);
}

// A second view of the segment, bypassing the library.
class RawSegment {
  public:
    RawSegment() {
        int id = segment_id();
        if (id >= 0) {
            void *p = shmat(id, nullptr, 0);
            if (p != reinterpret_cast<void *>(-1)) {
                words_ = static_cast<int32_t *>(p);
            }
        }
    }
    ~RawSegment() {
        if (words_) {
            shmdt(words_);
        }
    }
    RawSegment(const RawSegment &) = delete;
    RawSegment &operator=(const RawSegment &) = delete;
    int32_t *words() const { return words_; }

  private:
    int32_t *words_ = nullptr;
};

int attach_count() {
    struct shmid_ds ds;
    int id = segment_id();
    if (id < 0 || shmctl(id, IPC_STAT, &ds) < 0) {
        return -1;
    }
    return static_cast<int>(ds.shm_nattch);
}

template <class F>
pid_t start_child(F fn) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        _exit(fn());
    }
    return pid;
}

int wait_child(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) {
        return -100;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
}

template <class F>
int run_child(F fn) {
    return wait_child(start_child(fn));
}

// Polls a slot the way sources wait for an answer: every 10 ms, 1000 times.
bool wait_for(int domain, int status) {
    for (int i = 0; i < 1000; ++i) {
        if (share_mem_statusget(domain) == status) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

// Diagnostics with their source line numbers replaced by "N".
std::string without_lines(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end > i && i >= 3 && text.compare(i - 3, 3, " : ") == 0 &&
            text.compare(end, 2, "] ") == 0) {
            out += 'N';
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string diag(const char *func, const char *message) {
    return std::string("[ statusmem.cpp : ") + func + " : N] " + message + "\n";
}

TEST(StatusRegistryNames, TablesMatchTheEnumerations) {
    EXPECT_STREQ(module_status_str[STATUS_SHUTDOWN], "STATUS_SHUTDOWN");
    EXPECT_STREQ(module_status_str[WAIT_RESPONSE], "WAIT_RESPONSE");
    EXPECT_STREQ(module_status_str[RESPONSE_CANCEL], "RESPONSE_CANCEL");
    EXPECT_STREQ(module_status_str[STATUS_MAX], "STATUS_MAX");
    EXPECT_EQ(module_status_str[STATUS_MAX + 1], nullptr);
    EXPECT_STREQ(memory_domain_str[UNKNOWN_DOMAIN], "UNKNOWN_DOMAIN");
    EXPECT_STREQ(memory_domain_str[BT_AVK_DOMAIN], "BT_AVK_DOMAIN");
    EXPECT_STREQ(memory_domain_str[MUSICPLAYER_DOMAIN], "MUSICPLAYER_DOMAIN");
    EXPECT_STREQ(memory_domain_str[MAX_DOMAIN], "MAX_DOMAIN");
    EXPECT_EQ(memory_domain_str[MAX_DOMAIN + 1], nullptr);
    EXPECT_EQ(get_domain_cnt(), 14);
    EXPECT_EQ(get_status_cnt(), 10);
}

// Every call but init fails in a process that has not attached.
TEST(StatusRegistryUnattached, CallsFailWithoutTouchingAnything) {
    ASSERT_EQ(share_mem_destory(), -1);  // nothing attached yet
    struct Case {
        const char *name;
        int (*call)(int *out);
        int rc;
        const char *func;  // function named in the message, or null: silent
    };
    const Case cases[] = {
        {"get", [](int *out) { return share_mem_get(RENDER_DOMAIN, out); }, -1, "share_mem_get"},
        {"set", [](int *) { return share_mem_set(RENDER_DOMAIN, STATUS_PLAYING); }, -1,
         "share_mem_set"},
        {"statusget", [](int *) { return share_mem_statusget(RENDER_DOMAIN); }, STATUS_ERROR,
         "share_mem_get"},
        {"clear", [](int *) { return share_mem_clear(); }, -1, "share_mem_clear"},
        {"active",
         [](int *out) {
             memory_domain d = CUSTOM_DOMAIN;
             int rc = share_mem_get_active_domain(&d);
             *out = d;
             return rc;
         },
         -1, "share_mem_get"},
        {"destory", [](int *) { return share_mem_destory(); }, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int out = 12345;
        testing::internal::CaptureStdout();
        int rc = c.call(&out);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.rc);
        if (c.func) {
            EXPECT_EQ(without_lines(said), diag(c.func, "The shared memory is not initialized"));
        } else {
            EXPECT_EQ(said, "");
        }
        if (std::string(c.name) == "get") {
            EXPECT_EQ(out, 12345);  // untouched on failure
        }
        if (std::string(c.name) == "active") {
            EXPECT_EQ(out, UNKNOWN_DOMAIN);  // reset before the first read
        }
    }
    EXPECT_EQ(segment_id(), -1) << "no call but init may create the segment";
}

class StatusRegistry : public testing::Test {
  protected:
    void SetUp() override {
        // The previous test's last detach removed the segment: each test
        // starts from a segment created by its own init.
        ASSERT_EQ(segment_id(), -1);
        ASSERT_EQ(share_mem_init(), 0);
    }
    void TearDown() override {
        share_mem_destory();
        EXPECT_EQ(segment_id(), -1);
    }
};

TEST_F(StatusRegistry, FreshSegmentIsAllShutdownAndNothingIsActive) {
    struct stat st;
    EXPECT_EQ(stat(kLockPath, &st), 0) << "init creates the lock file";
    for (int d = 0; d < MAX_DOMAIN; ++d) {
        int status = 99;
        EXPECT_EQ(share_mem_get(d, &status), 0);
        EXPECT_EQ(status, STATUS_SHUTDOWN) << memory_domain_str[d];
    }
    memory_domain active = CUSTOM_DOMAIN;
    EXPECT_EQ(share_mem_get_active_domain(&active), 0);
    EXPECT_EQ(active, UNKNOWN_DOMAIN);
}

TEST_F(StatusRegistry, ActiveDomainQuery) {
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> slots;
        int rc;
        memory_domain domain;
        bool many;  // "More than one application is active"
    };
    const Case cases[] = {
        {"nothing", {}, 0, UNKNOWN_DOMAIN, false},
        {"sink paused", {{BT_AVK_DOMAIN, STATUS_PAUSE}}, 0, BT_AVK_DOMAIN, false},
        {"airplay plays, local player paused",
         {{AIRPLAY_DOMAIN, STATUS_PLAYING}, {LOCALPLAYER_DOMAIN, STATUS_PAUSE}},
         -1,
         LOCALPLAYER_DOMAIN,
         true},
        // The last active one in scan order, not in slot order.
        {"custom and music player",
         {{CUSTOM_DOMAIN, STATUS_PLAYING}, {MUSICPLAYER_DOMAIN, STATUS_PLAYING}},
         -1,
         MUSICPLAYER_DOMAIN,
         true},
        {"card, disk and tone never count",
         {{SDCARD_DOMAIN, STATUS_PLAYING},
          {UDISK_DOMAIN, STATUS_PAUSE},
          {TONE_DOMAIN, STATUS_PLAYING}},
         0,
         UNKNOWN_DOMAIN,
         false},
        {"waiting or running is not active",
         {{RENDER_DOMAIN, WAIT_RESPONSE},
          {AIRPLAY_DOMAIN, STATUS_RUNNING},
          {VR_DOMAIN, RESPONSE_DONE}},
         0,
         UNKNOWN_DOMAIN,
         false},
        {"one plays among idle ones",
         {{RENDER_DOMAIN, STATUS_RUNNING},
          {SDCARD_DOMAIN, STATUS_INSERT},
          {LAPSULE_DOMAIN, STATUS_PLAYING}},
         0,
         LAPSULE_DOMAIN,
         false},
        {"hands-free and renderer",
         {{BT_HS_DOMAIN, STATUS_PLAYING}, {RENDER_DOMAIN, STATUS_PLAYING}},
         -1,
         RENDER_DOMAIN,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(share_mem_clear(), 0);
        for (const auto &s : c.slots) {
            ASSERT_EQ(share_mem_set(s.first, s.second), 0);
        }
        memory_domain d = CUSTOM_DOMAIN;
        testing::internal::CaptureStdout();
        int rc = share_mem_get_active_domain(&d);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(d, c.domain) << memory_domain_str[d];
        if (c.many) {
            EXPECT_EQ(without_lines(said),
                      diag("share_mem_get_active_domain", "More than one application is active"));
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

TEST_F(StatusRegistry, SlotsMapToTheFirstFourteenWords) {
    RawSegment raw;
    ASSERT_NE(raw.words(), nullptr);
    for (int w = 14; w < 32; ++w) {
        raw.words()[w] = 1000 + w;  // must survive everything below
    }
    for (int d = 0; d < MAX_DOMAIN; ++d) {
        ASSERT_EQ(share_mem_set(d, d % STATUS_MAX + 1), 0);
    }
    for (int d = 0; d < MAX_DOMAIN; ++d) {
        EXPECT_EQ(raw.words()[d], d % STATUS_MAX + 1);
        EXPECT_EQ(share_mem_statusget(d), d % STATUS_MAX + 1);
    }
    raw.words()[RENDER_DOMAIN] = RESPONSE_PAUSE;  // as another process would
    EXPECT_EQ(share_mem_statusget(RENDER_DOMAIN), RESPONSE_PAUSE);

    ASSERT_EQ(share_mem_clear(), 0);
    for (int d = 0; d < MAX_DOMAIN; ++d) {
        EXPECT_EQ(raw.words()[d], STATUS_SHUTDOWN);
    }
    for (int w = 14; w < 32; ++w) {
        EXPECT_EQ(raw.words()[w], 1000 + w);
    }
}

TEST_F(StatusRegistry, DomainsOutsideTheSlotsAreRefused) {
    RawSegment raw;
    ASSERT_NE(raw.words(), nullptr);
    for (int domain : {-1, 14, 31, 32, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(domain);
        int status = 777;
        testing::internal::CaptureStdout();
        EXPECT_EQ(share_mem_get(domain, &status), -1);
        EXPECT_EQ(share_mem_set(domain, STATUS_PLAYING), -1);
        EXPECT_EQ(share_mem_statusget(domain), STATUS_ERROR);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 777);
        EXPECT_NE(said.find("invalid domain"), std::string::npos) << said;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(share_mem_get(RENDER_DOMAIN, nullptr), -1);
    testing::internal::GetCapturedStdout();
    for (int w = 0; w < 32; ++w) {
        EXPECT_EQ(raw.words()[w], 0) << "word " << w;
    }
}

TEST_F(StatusRegistry, SecondInitKeepsTheFirstAttachment) {
    ASSERT_EQ(share_mem_set(AIRPLAY_DOMAIN, STATUS_RUNNING), 0);
    int id = segment_id();
    EXPECT_EQ(share_mem_init(), 0);
    EXPECT_EQ(attach_count(), 1);
    EXPECT_EQ(segment_id(), id);
    EXPECT_EQ(share_mem_statusget(AIRPLAY_DOMAIN), STATUS_RUNNING);
}

// A source asks to play and another process, the arbiter, answers through
// the registry; the child attaches on its own by key.
TEST_F(StatusRegistry, TwoProcessesSeeEachOthersWrites) {
    pid_t arbiter = start_child([] {
        if (share_mem_destory() != 0 || share_mem_init() != 0) {
            return 10;
        }
        if (!wait_for(RENDER_DOMAIN, WAIT_RESPONSE)) {
            return 11;
        }
        if (share_mem_set(RENDER_DOMAIN, RESPONSE_DONE) != 0) {
            return 12;
        }
        if (!wait_for(RENDER_DOMAIN, STATUS_PLAYING)) {
            return 13;
        }
        return share_mem_destory() == 0 ? 0 : 14;
    });
    ASSERT_EQ(share_mem_set(RENDER_DOMAIN, WAIT_RESPONSE), 0);
    EXPECT_TRUE(wait_for(RENDER_DOMAIN, RESPONSE_DONE));
    EXPECT_EQ(share_mem_set(RENDER_DOMAIN, STATUS_PLAYING), 0);
    EXPECT_EQ(wait_child(arbiter), 0);
    EXPECT_NE(segment_id(), -1) << "this process is still attached";
    EXPECT_EQ(share_mem_statusget(RENDER_DOMAIN), STATUS_PLAYING);
}

TEST_F(StatusRegistry, OnlyTheLastDetachRemovesTheSegment) {
    ASSERT_EQ(share_mem_set(BT_AVK_DOMAIN, STATUS_PLAYING), 0);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // A second process attaches on its own and stays until told to go.
    pid_t other = start_child([&] {
        char c = 0;
        if (share_mem_destory() != 0 || share_mem_init() != 0) {
            return 10;
        }
        if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1) {
            return 11;
        }
        if (share_mem_statusget(BT_AVK_DOMAIN) != STATUS_PLAYING) {
            return 12;
        }
        return share_mem_destory() == 0 ? 0 : 13;
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(share_mem_destory(), 0);
    EXPECT_NE(segment_id(), -1) << "the other process still uses it";
    int gone = 0;
    EXPECT_EQ(share_mem_get(BT_AVK_DOMAIN, &gone), -1) << "detached here";
    ASSERT_EQ(write(go[1], "g", 1), 1);
    EXPECT_EQ(wait_child(other), 0);
    EXPECT_EQ(segment_id(), -1) << "the last detach removes it";
    for (int fd : {ready[0], ready[1], go[0], go[1]}) {
        close(fd);
    }

    // A later init starts from a zeroed segment.
    ASSERT_EQ(share_mem_init(), 0);
    for (int d = 0; d < MAX_DOMAIN; ++d) {
        EXPECT_EQ(share_mem_statusget(d), STATUS_SHUTDOWN) << memory_domain_str[d];
    }
}

// Writers wait for whoever holds the lock file, here a foreign process.
TEST_F(StatusRegistry, AccessWaitsForTheLockHolder) {
    int locked[2], release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = start_child([&] {
        int fd = open(kLockPath, O_RDWR);
        char c = 0;
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(locked[1], "l", 1) != 1) {
            return 10;
        }
        if (read(release[0], &c, 1) != 1) {
            return 11;
        }
        close(fd);
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(locked[0], &c, 1), 1);
    RawSegment raw;
    ASSERT_NE(raw.words(), nullptr);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        share_mem_set(CUSTOM_DOMAIN, STATUS_PLAYING);
        done = true;
    });
    usleep(200000);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(raw.words()[CUSTOM_DOMAIN], 0) << "written without the lock";
    ASSERT_EQ(write(release[1], "r", 1), 1);
    writer.join();
    EXPECT_EQ(wait_child(holder), 0);
    EXPECT_EQ(raw.words()[CUSTOM_DOMAIN], STATUS_PLAYING);
    for (int fd : {locked[0], locked[1], release[0], release[1]}) {
        close(fd);
    }
}

// Threads of one process share the attachment: each thread's slot reads back
// what it wrote while the others write theirs.
TEST_F(StatusRegistry, ConcurrentThreadsKeepTheirOwnSlots) {
    const int domains[] = {RENDER_DOMAIN, AIRPLAY_DOMAIN, LOCALPLAYER_DOMAIN, MUSICPLAYER_DOMAIN};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int domain : domains) {
        threads.emplace_back([&, domain] {
            for (int i = 0; i < 500; ++i) {
                int want = i % STATUS_MAX;
                if (share_mem_set(domain, want) != 0 || share_mem_statusget(domain) != want) {
                    ++wrong;
                }
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(StatusRegistry, LockFailureLeavesTheSlotsAlone) {
    ASSERT_EQ(share_mem_set(VR_DOMAIN, STATUS_RUNNING), 0);
    // A directory where the lock file should be cannot be opened read-write.
    ASSERT_EQ(unlink(kLockPath), 0);
    ASSERT_EQ(mkdir(kLockPath, 0755), 0);
    int status = 4242;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int get_rc = share_mem_get(VR_DOMAIN, &status);
    int set_rc = share_mem_set(VR_DOMAIN, STATUS_PLAYING);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rmdir(kLockPath), 0);
    EXPECT_EQ(get_rc, -1);
    EXPECT_EQ(set_rc, -1);
    EXPECT_EQ(status, 4242);
    EXPECT_EQ(without_lines(out), diag("share_mem_get", "sharemem lock error.") +
                                      diag("share_mem_set", "sharemem lock error."));
    EXPECT_NE(err.find("share_mem_lock: open /var/run/sharemem.lock fail: Is a directory\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(share_mem_statusget(VR_DOMAIN), STATUS_RUNNING);  // the lock file is back
}

// An attach that fails in one process must not take the segment away from
// the processes that use it.
TEST_F(StatusRegistry, FailedAttachKeepsOthersSegment) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space limit not usable with the sanitizer";
#endif
    ASSERT_EQ(share_mem_set(AIRPLAY_DOMAIN, STATUS_PLAYING), 0);
    int id = segment_id();
    int rc = run_child([] {
        if (share_mem_destory() != 0) {
            return 10;
        }
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = pages * sysconf(_SC_PAGESIZE);
        if (setrlimit(RLIMIT_AS, &lim) != 0) {
            return 11;
        }
        // Under an emulator (qemu-user) the limit is accepted and not applied.
        void *more = mmap(nullptr, 1 << 24, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (more != MAP_FAILED) {
            return 13;
        }
        return share_mem_init() == -1 ? 0 : 12;
    });
    if (rc == 13) {
        GTEST_SKIP() << "setrlimit(RLIMIT_AS) is accepted but not applied here (qemu-user)";
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(segment_id(), id);
    EXPECT_EQ(share_mem_statusget(AIRPLAY_DOMAIN), STATUS_PLAYING);
}

}  // namespace
