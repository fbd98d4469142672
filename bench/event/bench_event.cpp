// Delivery time of the event service, from orvan_event_send to the start of
// the subscriber's callback, against a private eventd.
//   Latency/1:      one event at a time, the next sent once the last arrived
//   Latency/3:      the same with three subscribers (time to the last one)
//   Burst:          10,000 events sent back to back; time to each callback
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/event.h"

extern char **environ;

namespace {

constexpr int kEvents = 10000;

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

class Service {
  public:
    Service() {
        char tmpl[] = "/tmp/bench-event-XXXXXX";
        dir_ = mkdtemp(tmpl);
        socket_ = dir_ + "/event.sock";
        const char *argv[] = {EVENTD_PATH, "--no-input", "--socket", socket_.c_str(), nullptr};
        posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ);
        struct stat st;
        for (int i = 0; i < 1000 && stat(socket_.c_str(), &st) != 0; i++) {
            usleep(10000);
        }
        setenv("ORVAN_EVENT_SOCKET", socket_.c_str(), 1);
    }
    ~Service() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        rmdir(dir_.c_str());
    }

  private:
    std::string dir_, socket_;
    pid_t pid_ = -1;
};

// Each callback stores the delay since the send time carried in the event.
struct Sink {
    std::vector<int64_t> ns = std::vector<int64_t>(kEvents);
    std::atomic<int> seen{0};
    static void Callback(orvan_event ev, void *param) {
        int64_t now = NowNs();
        Sink *s = static_cast<Sink *>(param);
        int64_t sent;
        memcpy(&sent, &ev.event.misc.value[0], sizeof sent);
        int i = ev.event.misc.value[2];
        s->ns[i] = now - sent;
        s->seen.store(i + 1, std::memory_order_release);
    }
};

orvan_event Stamped(int i) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_MISC;
    strcpy(ev.event.misc.name, "bench");
    strcpy(ev.event.misc.type, "stamp");
    int64_t now = NowNs();
    memcpy(&ev.event.misc.value[0], &now, sizeof now);
    ev.event.misc.value[2] = i;
    return ev;
}

void Report(benchmark::State &state, std::vector<int64_t> ns) {
    std::sort(ns.begin(), ns.end());
    state.counters["p50_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = ns[ns.size() * 99 / 100] / 1000.0;
    state.counters["max_us"] = ns.back() / 1000.0;
}

void Latency(benchmark::State &state) {
    Service service;
    int subscribers = static_cast<int>(state.range(0));
    std::vector<Sink> sinks(subscribers);
    std::vector<event_handler *> handlers;
    for (Sink &s : sinks) {
        handlers.push_back(orvan_event_handler_get(&Sink::Callback, &s));
        if (!handlers.back()) {
            state.SkipWithError("no event service");
            return;
        }
    }
    for (auto _ : state) {
        for (int i = 0; i < kEvents; i++) {
            orvan_event_send(Stamped(i));
            for (Sink &s : sinks) {
                while (s.seen.load(std::memory_order_acquire) <= i) {
                }
            }
        }
    }
    std::vector<int64_t> worst(kEvents, 0);
    for (Sink &s : sinks) {
        for (int i = 0; i < kEvents; i++) {
            worst[i] = std::max(worst[i], s.ns[i]);
        }
    }
    Report(state, worst);
    for (event_handler *h : handlers) {
        orvan_event_handler_put(h);
    }
}
BENCHMARK(Latency)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Burst(benchmark::State &state) {
    Service service;
    Sink sink;
    event_handler *h = orvan_event_handler_get(&Sink::Callback, &sink);
    if (!h) {
        state.SkipWithError("no event service");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kEvents; i++) {
            orvan_event_send(Stamped(i));
        }
        while (sink.seen.load(std::memory_order_acquire) < kEvents) {
            std::this_thread::yield();
        }
    }
    Report(state, sink.ns);
    state.counters["events_per_s"] =
        benchmark::Counter(kEvents, benchmark::Counter::kIsIterationInvariantRate);
    orvan_event_handler_put(h);
}
BENCHMARK(Burst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
