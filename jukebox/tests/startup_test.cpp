// The real program started in the device sandbox: what it records before the
// screen, how a crash signal tears it down, its refusal to run without the
// player service, and the home screen it draws.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jukebox/lcd.h"
#include "jukebox/tests/program.h"
#include "libs/statusmem/statusmem.h"
#include "platform/volume.h"

namespace {

int ExitCode(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1000;
    if (WIFSIGNALED(st))
        return -WTERMSIG(st);
    return WEXITSTATUS(st);
}

int Slot(int domain) {
    return share_mem_statusget(domain);
}

// Attachments of the registry segment (the only one in the sandbox's IPC
// namespace), from the kernel's table.
int Attachments() {
    std::ifstream f("/proc/sysvipc/shm");
    std::string line;
    std::getline(f, line);
    int total = -1;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        long key, id, perms, size, cpid, lpid, nattch;
        if (s >> key >> id >> perms >> size >> cpid >> lpid >> nattch)
            total = static_cast<int>(nattch);
    }
    return total;
}

class Startup : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(share_mem_init(), 0); }
};

#if defined(__x86_64__)
// Runs the program under the tracer up to its first open of the framebuffer
// and reads the registry there.
void RegistryWhenTheScreenOpens(int *card, int *disk, int *render) {
    pid_t pid = StartProgram(true);
    int st;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    bool entry = true, seen = false;
    while (!seen) {
        ASSERT_EQ(ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr), 0);
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSTOPPED(st)) << "ended before opening the screen";
        if (WSTOPSIG(st) != (SIGTRAP | 0x80))
            continue;
        if (entry) {
            user_regs_struct regs;
            ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            unsigned long long path_at = regs.orig_rax == SYS_openat ? regs.rsi
                                         : regs.orig_rax == SYS_open ? regs.rdi
                                                                     : 0;
            if (path_at) {
                char path[32] = {0};
                iovec local{path, sizeof path - 1};
                iovec remote{reinterpret_cast<void *>(path_at), sizeof path - 1};
                process_vm_readv(pid, &local, 1, &remote, 1, 0);
                if (strcmp(path, "/dev/fb0") == 0) {
                    seen = true;
                    *card = Slot(SDCARD_DOMAIN);
                    *disk = Slot(UDISK_DOMAIN);
                    *render = Slot(RENDER_DOMAIN);
                }
            }
        }
        entry = !entry;
    }
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Ready(pid); }));
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitCode(pid), 255);
}
#endif

TEST_F(Startup, MediaAreRecordedBeforeTheScreenIsInitialised) {
#if defined(__x86_64__)
    // Media mounted at start (the sandbox mounts both), and a slot left over by
    // an earlier run that the clearing must take away.
    ASSERT_EQ(share_mem_set(SDCARD_DOMAIN, STATUS_EXTRACT), 0);
    ASSERT_EQ(share_mem_set(RENDER_DOMAIN, STATUS_PLAYING), 0);
    int card = -9, disk = -9, render = -9;
    RegistryWhenTheScreenOpens(&card, &disk, &render);
    EXPECT_EQ(card, STATUS_INSERT);
    EXPECT_EQ(disk, STATUS_INSERT);
    EXPECT_EQ(render, STATUS_SHUTDOWN);
#else
    GTEST_SKIP() << "the tracer reads x86-64 registers";
#endif
}

TEST_F(Startup, CrashSignalsTearDownTheRegistrations) {
    const struct {
        int sig;
        bool maps;
    } cases[] = {{SIGSEGV, true},  {SIGBUS, true},  {SIGABRT, true},
                 {SIGTERM, false}, {SIGINT, false}, {SIGUSR1, false}};
    auto unregistered = [] {
        std::string log = ReadFile("/var/run/orvan/netmgrd.log");
        size_t n = 0;
        for (size_t p = log.find("client jukebox unregistered"); p != std::string::npos;
             p = log.find("client jukebox unregistered", p + 1))
            n++;
        return n;
    };
    const size_t ended = unregistered();
    int before = Attachments();
    for (auto &c : cases) {
        pid_t pid = StartProgram();
        ASSERT_TRUE(WaitFor([&] { return Ready(pid); })) << ReadFile(kOut);
        EXPECT_EQ(Attachments(), before + 1);
        EXPECT_EQ(Slot(SDCARD_DOMAIN), STATUS_INSERT);
        kill(pid, c.sig);
        EXPECT_EQ(ExitCode(pid), 255) << strsignal(c.sig);
        std::string out = ReadFile(kOut);
        size_t maps = out.find("Process maps:\n");
        EXPECT_EQ(maps != std::string::npos, c.maps) << strsignal(c.sig) << "\n" << out;
        // The backtrace comes first, one indented frame a line.
        size_t frame = out.find("\n  ");
        EXPECT_NE(frame, std::string::npos) << out;
        if (c.maps) {
            EXPECT_LT(frame, maps);
            EXPECT_NE(out.find(JUKEBOX_PATH, maps), std::string::npos) << "no map of the program";
            EXPECT_NE(out.find("[stack]", maps), std::string::npos);
        }
        for (int d = 0; d < MAX_DOMAIN; d++) EXPECT_EQ(Slot(d), STATUS_SHUTDOWN) << "slot " << d;
        EXPECT_EQ(Attachments(), before) << strsignal(c.sig);
        // The subscription is gone: a waited message is not held up by it.
        EXPECT_EQ(system("eventsend --wait --timeout 5 misc test ping"), 0);
        ASSERT_EQ(share_mem_set(SDCARD_DOMAIN, STATUS_INSERT), 0);
    }
    // Each run ended its network-manager registration itself.
    EXPECT_EQ(unregistered() - ended, sizeof cases / sizeof cases[0]);
}

TEST_F(Startup, NoPlayerServiceEndsWithMinusTwo) {
    pid_t pid = StartProgram(false, "/var/run/orvan/no-player.sock");
    EXPECT_EQ(ExitCode(pid), 254);
    std::string out = ReadFile(kOut);
    EXPECT_NE(out.find("get player handler failed, do nothing, exit...\n"), std::string::npos)
        << out;
}

// ---- the home screen ----

unsigned short g_expect[kLcdPixels];
unsigned short g_shot[kLcdPixels];
unsigned short g_icons[6][64 * 64];

TEST_F(Startup, HomeScreenAfterStartUp) {
    ASSERT_EQ(orvan_volume_set(60, MUSIC_VOLUME), 0);  // shown as 38
    pid_t pid = StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Ready(pid); }));
    ASSERT_EQ(system("fbshot /tmp/home.png"), 0);
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitCode(pid), 255);
    ASSERT_EQ(LoadPng(g_shot, "/tmp/home.png"), 0);

    // The background with the six normal icons, and the highlighted first one.
    ASSERT_EQ(LoadPng(g_expect, "/usr/icons/mpbk.png"), 0);
    const char *normal[] = {"myfav_n", "mmc_n", "usb_n", "bt_n", "wifi_n", "sys_n"};
    const int cell[] = {0, 80, 160, 240, 320, 720};
    for (int i = 0; i < 6; i++) {
        std::string p = std::string("/usr/icons/") + normal[i] + ".png";
        ASSERT_EQ(LoadPng(g_icons[i], p.c_str()), 0) << p;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                g_expect[(8 + y) * kLcdWidth + cell[i] + 8 + x] = g_icons[i][y * 64 + x];
    }
    static unsigned short active[64 * 64];
    ASSERT_EQ(LoadPng(active, "/usr/icons/myfav_a.png"), 0);

    auto at = [](const unsigned short *b, int x, int y) { return b[y * kLcdWidth + x]; };
    auto same = [&](int x1, int y1, int x2, int y2) {
        int bad = 0;
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++) bad += at(g_shot, x, y) != at(g_expect, x, y);
        return bad;
    };
    auto count = [&](int x1, int y1, int x2, int y2, unsigned short c) {
        int n = 0;
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++) n += at(g_shot, x, y) == c;
        return n;
    };
    const unsigned short line = RGB888toRGB565(127, 127, 127);
    const unsigned short frame = RGB888toRGB565(128, 128, 128);

    // Title bar: cells 1-4 and the settings cell as the background shows them.
    EXPECT_EQ(same(80, 0, 400, 78), 0);
    EXPECT_EQ(same(720, 0, 800, 78), 0);
    // Cell 0: the highlighted icon over the background, its see-through pixels left.
    int bad = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            unsigned short a = active[y * 64 + x];
            unsigned short want = (a == 0 || a == 0x00FF) ? at(g_expect, 8 + x, 8 + y) : a;
            bad += at(g_shot, 8 + x, 8 + y) != want;
        }
    EXPECT_EQ(bad, 0);
    // The two separator lines and the bar of the status line.
    EXPECT_EQ(count(0, 78, 800, 80, line), 1600);
    EXPECT_EQ(count(0, 440, 800, 442, line), 1600);
    EXPECT_EQ(count(680, 442, 683, 480, line), 3 * 38);
    // Client area untouched background.
    EXPECT_EQ(same(0, 80, 800, 440), 0);
    // Gauge: frame, 38 steps of green, background behind the rest.
    EXPECT_EQ(count(410, 28, 652, 29, frame), 242);
    EXPECT_EQ(count(410, 52, 652, 53, frame), 242);
    EXPECT_EQ(count(410, 28, 411, 53, frame), 25);
    EXPECT_EQ(count(651, 28, 652, 53, frame), 25);
    EXPECT_EQ(count(411, 29, 411 + 3 * 38, 52, 0x07E0), 3 * 38 * 23);
    EXPECT_EQ(same(411 + 3 * 38, 29, 651, 52), 0);
    // The number " 38" in white, centred at 685, nothing else around the gauge.
    EXPECT_GT(count(669, 22, 701, 54, 0xFFFF), 40);
    EXPECT_EQ(count(400, 0, 661, 78, 0xFFFF) + count(709, 0, 720, 78, 0xFFFF), 0);
    // Status line: the network text in white at the left, the symbol cells empty.
    EXPECT_GT(count(4, 444, 160, 476, 0xFFFF), 100);
    EXPECT_EQ(count(200, 442, 680, 480, 0xFFFF), 0);
    EXPECT_EQ(same(683, 442, 800, 480), 0);
}

}  // namespace
