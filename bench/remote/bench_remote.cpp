// App control server: commands per second and reply latency with 50 clients
// on loopback, each from an address of its own, the handler answering each
// command. Closed loop (one command in flight per client) for latency, and
// pipelined (8 in flight) for the rate the server sustains.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/remote/client/app_peer.h"
#include "libs/remote/remote.h"

namespace {

const int kClients = 50;

int Echo(char *, char *command, char *data, appserver_cli_info *owner) {
    orvan_appserver_response(command, data, owner);
    return 0;
}

bool StartServer() {
    if (orvan_appserver_register_callback(0, Echo) != 0)
        return false;
    for (int i = 0; i < 100; i++) {
        AppPeer probe(DefaultKey());
        if (probe.Connect("127.0.9.9"))
            return true;
        usleep(20 * 1000);
    }
    return false;
}

void Run(benchmark::State &state) {
    const int in_flight = static_cast<int>(state.range(0));
    const int per_client = 400;
    if (!StartServer()) {
        state.SkipWithError("server did not start");
        return;
    }
    std::vector<std::unique_ptr<AppPeer>> peers;
    for (int i = 0; i < kClients; i++) {
        peers.emplace_back(new AppPeer(DefaultKey()));
        std::string ip = "127.0.2." + std::to_string(i + 1), reply;
        if (!peers[i]->Connect(ip.c_str()) || !peers[i]->Ask(R"({"command":"hi"})", &reply)) {
            state.SkipWithError("client could not connect");
            orvan_appserver_shutdown();
            return;
        }
    }
    std::vector<double> latencies_us;
    double seconds = 0;
    std::atomic<int> failures{0};
    for (auto _ : state) {
        std::vector<std::vector<double>> lat(kClients);
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; i++) {
            threads.emplace_back([&, i] {
                AppPeer &p = *peers[i];
                std::vector<std::chrono::steady_clock::time_point> sent(per_client);
                const std::string cmd =
                    R"({"command":"volume","client":)" + std::to_string(i) + R"(,"value":42})";
                int next = 0;
                std::string reply;
                for (int got = 0; got < per_client; got++) {
                    while (next < per_client && next - got < in_flight) {
                        sent[next] = std::chrono::steady_clock::now();
                        if (!p.SendCommand(cmd)) {
                            failures++;
                            return;
                        }
                        next++;
                    }
                    if (!p.ReadText(&reply, 10000)) {
                        failures++;
                        return;
                    }
                    lat[i].push_back(std::chrono::duration<double, std::micro>(
                                         std::chrono::steady_clock::now() - sent[got])
                                         .count());
                }
            });
        }
        for (std::thread &t : threads) t.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (auto &v : lat) latencies_us.insert(latencies_us.end(), v.begin(), v.end());
    }
    orvan_appserver_shutdown();
    if (failures > 0 || latencies_us.empty()) {
        state.SkipWithError("commands lost");
        return;
    }
    std::sort(latencies_us.begin(), latencies_us.end());
    state.counters["cmds_per_s"] = static_cast<double>(latencies_us.size()) / seconds;
    state.counters["p50_us"] = latencies_us[latencies_us.size() / 2];
    state.counters["p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
}

BENCHMARK(Run)
    ->ArgName("in_flight")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
