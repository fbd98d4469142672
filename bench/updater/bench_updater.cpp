// Download-to-flash throughput: a 64 MiB file from a loopback HTTP server
// written onto a partition by the updater (with its read-back MD5), against
// wget writing the same file to the same device file. Run in the device
// sandbox (sim/devroot --net), where the partition path is a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "libs/updater/updater.h"

extern char **environ;

namespace {

const char kDevice[] = "/dev/mmcblk0p9";
const char kRoot[] = "/tmp/bench-www";
const char kUrl[] = "http://127.0.0.1:18080/big.img";
const size_t kSize = 64u << 20;

std::string g_md5;
double g_ours_s = 0, g_wget_s = 0;
int g_ours_n = 0, g_wget_n = 0;

int spawn_wait(std::vector<std::string> args, bool wait_for_it, pid_t *out_pid = nullptr) {
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        return -1;
    }
    if (out_pid) {
        *out_pid = pid;
    }
    if (!wait_for_it) {
        return 0;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void fresh_device() {
    int fd = open(kDevice, O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
        if (ftruncate(fd, kSize) != 0) {
            perror("ftruncate");
        }
        close(fd);
    }
}

void BM_DownloadToFlash(benchmark::State &state) {
    nv_file_info entry = {};
    snprintf(entry.name, sizeof(entry.name), "big.img");
    snprintf(entry.location, sizeof(entry.location), "%s", kDevice);
    snprintf(entry.md5, sizeof(entry.md5), "%s", g_md5.c_str());
    entry.size = kSize;
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        state.PauseTiming();
        fresh_device();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        fflush(stdout);
        dup2(null, 1);  // progress lines
        int rc = orvan_updater_download_to_flash(kUrl, &entry);
        fflush(stdout);
        dup2(saved, 1);
        g_ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_ours_n++;
        if (rc != 0) {
            state.SkipWithError("download failed");
            break;
        }
    }
    close(null);
    close(saved);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Wget(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_device();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        int rc = spawn_wait({"/usr/bin/wget", "-q", "-O", kDevice, kUrl}, true);
        g_wget_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_wget_n++;
        if (rc != 0) {
            state.SkipWithError("wget failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_DownloadToFlash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Wget)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
    if (getenv("DEVROOT_CONTROL") == nullptr) {
        fprintf(stderr, "run me in the device sandbox: sim/devroot --build BUILD --net -- %s\n",
                argv[0]);
        return 2;
    }
    mkdir(kRoot, 0755);
    std::string file = std::string(kRoot) + "/big.img";
    {
        // Incompressible content, and its MD5 for the entry.
        std::vector<unsigned char> data(kSize);
        unsigned x = 12345;
        for (auto &b : data) {
            x = x * 1103515245u + 12345u;
            b = static_cast<unsigned char>(x >> 16);
        }
        FILE *f = fopen(file.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        unsigned char d[16];
        unsigned n = 0;
        EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
        char hex[33];
        for (int i = 0; i < 16; i++) {
            snprintf(hex + 2 * i, 3, "%02x", d[i]);
        }
        g_md5 = hex;
    }
    pid_t server = -1;
    spawn_wait({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                kRoot, "18080"},
               false, &server);
    for (int i = 0;
         i < 100 &&
         spawn_wait({"/usr/bin/wget", "-q", "-O", "/dev/null", "--spider", kUrl}, true) != 0;
         i++) {
        usleep(50000);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (g_ours_n > 0 && g_wget_n > 0) {
        double ours = kSize / (g_ours_s / g_ours_n) / 1e6;
        double wget = kSize / (g_wget_s / g_wget_n) / 1e6;
        printf("download-to-flash %.1f MB/s, wget %.1f MB/s, ratio %.2f\n", ours, wget,
               ours / wget);
    }
    return 0;
}
