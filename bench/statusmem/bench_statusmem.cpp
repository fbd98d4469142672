// Cost of one registry call: each takes and drops the lock file's flock.
//
// It creates and removes the real segment and lock file, so run it in a
// private IPC namespace, either in the device sandbox:
//   sim/devroot --build build -- build/bin/bench_statusmem
// or, as root, with a private /var/run as well:
//   unshare -i -m --fork sh -c 'mount -t tmpfs tmpfs /run && exec build/bin/bench_statusmem'
#include "libs/statusmem/statusmem.h"

#include <benchmark/benchmark.h>

#include <stdio.h>

namespace {

void BM_Set(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(share_mem_set(RENDER_DOMAIN, ++i % STATUS_MAX));
    }
}
BENCHMARK(BM_Set);

void BM_Get(benchmark::State &state) {
    int status = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(share_mem_get(RENDER_DOMAIN, &status));
    }
}
BENCHMARK(BM_Get);
// Threads of one process contend for the same lock file.
BENCHMARK(BM_Get)->Threads(4)->UseRealTime();

void BM_GetActiveDomain(benchmark::State &state) {
    share_mem_clear();
    share_mem_set(MUSICPLAYER_DOMAIN, STATUS_PLAYING);  // found at the end of the scan
    memory_domain domain = UNKNOWN_DOMAIN;
    for (auto _ : state) {
        benchmark::DoNotOptimize(share_mem_get_active_domain(&domain));
    }
    share_mem_clear();
}
BENCHMARK(BM_GetActiveDomain);

}  // namespace

int main(int argc, char **argv) {
    if (share_mem_init() != 0) {
        fprintf(stderr, "cannot attach the status registry\n");
        return 1;
    }
    share_mem_clear();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    share_mem_destory();
    return 0;
}
