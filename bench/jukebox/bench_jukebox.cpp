// The front-panel program in the device sandbox: start-up to the home screen,
// a key press to the changed screen (home highlight, list cursor), and its
// resident memory.
//
//   sim/devroot --build build -- bench_jukebox
//   sim/mipsel-run -- sim/devroot --build build-mipsel -- bench_jukebox   (the device build)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"

namespace {

using Clock = std::chrono::steady_clock;

// The tunable the program sets as the last step of its start-up, after
// drawing the home screen, joining the services and installing its crash
// handler: a file of the sandbox, reset before each start.
constexpr const char *kReadyTunable = "/proc/sys/vm/overcommit_memory";

pid_t Start() {
    std::ofstream(kReadyTunable) << "0\n";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        dup2(fd, 2);
        char name[] = "jukebox";
        char *argv[] = {name, nullptr};
        execv(JUKEBOX_PATH, argv);
        _exit(127);
    }
    return pid;
}

std::string StatusLine(pid_t pid, const char *field) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0)
            return line.substr(strlen(field));
    return "";
}

bool Ready() {
    std::ifstream f(kReadyTunable);
    std::string v;
    return std::getline(f, v) && v == "1";
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Up to a minute: under an emulator start-up takes some seconds.
bool WaitReady(pid_t) {
    for (int i = 0; i < 1200000; i++) {
        if (Ready())
            return true;
        usleep(50);
    }
    return false;
}

void BM_StartupToHomeScreen(benchmark::State &state) {
    double rss_kb = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        pid_t pid = Start();
        if (!WaitReady(pid)) {
            state.SkipWithError("jukebox did not start");
            Stop(pid);
            return;
        }
        auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        rss_kb = atof(StatusLine(pid, "VmRSS:").c_str());
        Stop(pid);
    }
    state.counters["rss_kB"] = rss_kb;
}
BENCHMARK(BM_StartupToHomeScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

orvan_event Key(int code, int value) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_KEY;
    ev.event.key.type = EVENT_KEY;
    gettimeofday(&ev.event.key.key.time, nullptr);
    ev.event.key.key.type = EV_KEY;
    ev.event.key.key.code = static_cast<unsigned short>(code);
    ev.event.key.key.value = value;
    return ev;
}

// The program started, with its screen mapped for reading; stopped at the end.
class Running {
  public:
    Running() : pid_(Start()) {
        if (!WaitReady(pid_))
            return;
        fd_ = open("/dev/fb0", O_RDONLY);
        void *m = mmap(nullptr, kBytes, PROT_READ, MAP_SHARED, fd_, 0);
        if (m != MAP_FAILED)
            fb = static_cast<volatile unsigned short *>(m);
    }
    ~Running() {
        if (fb)
            munmap(const_cast<unsigned short *>(fb), kBytes);
        if (fd_ >= 0)
            close(fd_);
        Stop(pid_);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    pid_t pid() const { return pid_; }
    volatile unsigned short *fb = nullptr;  // null when the start failed

  private:
    static constexpr size_t kBytes = 800 * 480 * 2;
    pid_t pid_;
    int fd_ = -1;
};

// Waits until the pixel differs from before; false after five seconds.
bool WaitChange(volatile unsigned short *fb, size_t probe, unsigned short before) {
    auto t0 = Clock::now();
    while (fb[probe] == before) {
        if (Clock::now() - t0 > std::chrono::seconds(5))
            return false;
    }
    return true;
}

// Seconds from sending the press of key to the pixel changed, or -1; then
// the key's release.
double TimedPress(volatile unsigned short *fb, size_t probe, int key) {
    unsigned short before = fb[probe];
    auto t0 = Clock::now();
    orvan_event_send(Key(key, 1));
    bool changed = WaitChange(fb, probe, before);
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    orvan_event_send(Key(key, 0));
    return changed ? t : -1;
}

// Key press sent to the highlight drawn in its new cell.
void BM_KeyToScreenChange(benchmark::State &state) {
    Running prog;
    volatile unsigned short *fb = prog.fb;
    if (!fb) {
        state.SkipWithError("jukebox did not start");
        return;
    }
    // A pixel inside the icon of entry 1, which the highlight changes.
    const size_t probe = 40 * 800 + 80 + 8 + 20;
    int sel = 0;
    for (auto _ : state) {
        double t = TimedPress(fb, probe, sel == 0 ? KEY_RIGHT : KEY_LEFT);
        if (t < 0) {
            state.SkipWithError("screen did not change");
            break;
        }
        state.SetIterationTime(t);
        sel = 1 - sel;
    }
    state.counters["rss_kB"] = atof(StatusLine(prog.pid(), "VmRSS:").c_str());
}
BENCHMARK(BM_KeyToScreenChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// Down and up in the card browser: key press sent to the cursor bar drawn on
// its new row, with the median and the 99th percentile of the presses.
void BM_KeyToListCursor(benchmark::State &state) {
    for (int i = 0; i < 12; i++) {
        std::string path = "/mnt/sdcard/track" + std::to_string(10 + i) + ".mp3";
        close(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    Running prog;
    volatile unsigned short *fb = prog.fb;
    if (!fb) {
        state.SkipWithError("jukebox did not start");
        return;
    }
    // Inside row 1 of the list (rows are 40 pixels from y 80), left of the text.
    const size_t probe = (80 + 40 + 38) * 800 + 200;
    // The card's entry, then its browser, with the cursor on row 0.
    orvan_event_send(Key(KEY_RIGHT, 1));
    orvan_event_send(Key(KEY_RIGHT, 0));
    const size_t row0 = probe - 40 * 800;
    unsigned short home = fb[row0];
    orvan_event_send(Key(KEY_F12, 1));
    orvan_event_send(Key(KEY_F12, 0));
    if (!WaitChange(fb, row0, home))
        state.SkipWithError("the card browser did not open");
    usleep(200 * 1000);
    std::vector<double> us;
    int row = 0;
    for (auto _ : state) {
        double t = TimedPress(fb, probe, row == 0 ? KEY_DOWN : KEY_UP);
        if (t < 0) {
            state.SkipWithError("the cursor did not move");
            break;
        }
        state.SetIterationTime(t);
        us.push_back(t * 1e6);
        row = 1 - row;
    }
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}
BENCHMARK(BM_KeyToListCursor)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
