// The local player's scan of the card: 50 folders of 40 entries (half of
// them songs by suffix), walked breadth first into the music array.
//
//   sim/devroot --build build -- bench_diskplay
//   sim/mipsel-run -- sim/devroot --build build-mipsel -- bench_diskplay   (the device build)
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "libs/diskplay/diskplay.h"
#include "libs/statusmem/statusmem.h"

namespace {

constexpr int kFolders = 50;
constexpr int kEntries = 40;

bool MakeCard() {
    const std::string root = std::string(LOCALPLAYER_SDCARD_ROOT) + "/bench";
    if (mkdir(root.c_str(), 0755) != 0) {
        return false;
    }
    for (int d = 0; d < kFolders; d++) {
        std::string dir = root + "/album" + std::to_string(d);
        if (mkdir(dir.c_str(), 0755) != 0) {
            return false;
        }
        for (int e = 0; e < kEntries; e++) {
            std::string name = dir + "/track" + std::to_string(e) + (e % 2 ? ".mp3" : ".txt");
            FILE *f = fopen(name.c_str(), "w");
            if (f == nullptr) {
                return false;
            }
            fclose(f);
        }
    }
    return true;
}

void BM_ScanCard(benchmark::State &state) {
    for (auto _ : state) {
        orvan_localplayer_scan();
    }
    char *list = orvan_localplayer_get_musiclist();
    state.counters["songs"] = kFolders * kEntries / 2;
    benchmark::DoNotOptimize(list);
    free(list);
}
BENCHMARK(BM_ScanCard)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // The card is the sandbox's: never the PC's /mnt.
    if (getenv("DEVROOT_BUILD") == nullptr) {
        fprintf(stderr, "bench_diskplay: run it in the device sandbox (sim/devroot)\n");
        return 2;
    }
    if (share_mem_init() != 0 || share_mem_set(SDCARD_DOMAIN, STATUS_INSERT) != 0 || !MakeCard()) {
        fprintf(stderr, "bench_diskplay: cannot set up the card\n");
        return 1;
    }
    // The scan's own lines on standard output would bury the figures: those
    // go to standard error.
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter report;
    report.SetOutputStream(&std::cerr);
    report.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&report);
    return 0;
}
