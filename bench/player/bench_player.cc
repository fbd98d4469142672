// Time from orvan_player_playurl to the PLAYER_PLAYING snapshot for a local
// WAV file. Runs against ORVAN_PLAYER_SOCKET when set, else starts a private
// playerd from beside this program.
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/player.h"

extern char **environ;

namespace {

struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    player_status_t last = PLAYER_UNKNOWN;
    int count = 0;
};

int OnSnapshot(const player_snapshot_t *s, player_handler_t *h, void *param) {
    auto *w = static_cast<Waiter *>(param);
    if (strcmp(s->uuid, h->uuid) != 0)
        return 0;
    std::lock_guard<std::mutex> g(w->mu);
    w->last = s->status;
    w->count++;
    w->cv.notify_all();
    return 0;
}

bool WaitStatus(Waiter *w, player_status_t s) {
    std::unique_lock<std::mutex> g(w->mu);
    return w->cv.wait_for(g, std::chrono::seconds(10), [&] { return w->last == s; });
}

std::string WriteWav(const std::string &path, int seconds) {
    const uint32_t rate = 44100;
    uint32_t frames = rate * seconds;
    std::vector<int16_t> pcm(frames * 2);
    for (uint32_t i = 0; i < frames; i++)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(8000 * sin(2 * M_PI * 440 * i / rate));
    uint32_t data = frames * 4;
    uint32_t hdr[] = {0x46464952, 36 + data, 0x45564157, 0x20746d66, 16,  0x00020001,
                      rate,       rate * 4,  0x00100004, 0x61746164, data};
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(hdr, sizeof hdr, 1, f);
    fwrite(pcm.data(), 2, pcm.size(), f);
    fclose(f);
    return path;
}

pid_t g_daemon = -1;
std::string g_dir;

bool StartDaemon() {
    if (getenv("ORVAN_PLAYER_SOCKET") != nullptr)
        return true;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = '\0';
    std::string prog = std::string(self).substr(0, std::string(self).rfind('/')) + "/playerd";
    char tmpl[] = "/tmp/bench_player.XXXXXX";
    g_dir = mkdtemp(tmpl);
    std::string sock = g_dir + "/player.sock";
    char opt[] = "--socket";
    char *argv[] = {prog.data(), opt, sock.data(), nullptr};
    if (posix_spawn(&g_daemon, prog.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    struct stat st;
    for (int i = 0; i < 500 && stat(sock.c_str(), &st) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("ORVAN_PLAYER_SOCKET", sock.c_str(), 1);
    return true;
}

void BM_PlayurlToPlaying(benchmark::State &state) {
    Waiter w;
    player_handler_t *h = orvan_player_handler_get("bench", OnSnapshot, &w);
    if (h == nullptr) {
        state.SkipWithError("no player service");
        return;
    }
    std::string song = WriteWav((g_dir.empty() ? std::string("/tmp") : g_dir) + "/bench.wav", 5);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (orvan_player_playurl(h, song.c_str()) != 0 || !WaitStatus(&w, PLAYER_PLAYING)) {
            state.SkipWithError("no PLAYER_PLAYING");
            break;
        }
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        orvan_player_stop(h);
        WaitStatus(&w, PLAYER_STOPPED);
    }
    orvan_player_handler_put(h);
}
BENCHMARK(BM_PlayurlToPlaying)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!StartDaemon()) {
        fprintf(stderr, "bench_player: cannot start playerd\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_daemon > 0) {
        kill(g_daemon, SIGTERM);
        waitpid(g_daemon, nullptr, 0);
    }
    return 0;
}
