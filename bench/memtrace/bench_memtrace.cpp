// Cost of the allocation tracer: malloc+free pairs per second of a plain run
// and of a run with the tracer preloaded, with one and with four threads.
// Usage: bench_memtrace [seconds] [path/to/libmemtrace.so]
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

void *volatile sink;

// Child side: each thread runs pairs until the time is up; prints the rate.
int measure(int threads, double seconds) {
    std::atomic<bool> stop{false};
    std::vector<long> counts(threads, 0);
    std::vector<std::thread> pool;
    auto t0 = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t] {
            long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 1000; i++) {
                    void *p = malloc(16 + (i & 63));
                    sink = p;
                    free(p);
                }
                n += 1000;
            }
            counts[t] = n;
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto &th : pool) th.join();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long total = 0;
    for (long c : counts) total += c;
    printf("%.0f\n", total / elapsed);
    return 0;
}

double run_child(const char *self, int threads, double seconds, const char *preload) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0)
            env.push_back(*e);
    }
    if (preload != nullptr)
        env.push_back(std::string("LD_PRELOAD=") + preload);
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    std::string t = std::to_string(threads), s = std::to_string(seconds);
    char *argv[] = {const_cast<char *>(self), const_cast<char *>("--child"),
                    const_cast<char *>(t.c_str()), const_cast<char *>(s.c_str()), nullptr};
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid;
    int rc = posix_spawn(&pid, self, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[64] = {};
    ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return n > 0 ? atof(buf) : -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "--child") == 0) {
        return measure(atoi(argv[2]), atof(argv[3]));
    }
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    const char *lib = argc > 2 ? argv[2] : MEMTRACE_LIB;
    printf("%-10s %16s %16s %8s\n", "threads", "plain pairs/s", "traced pairs/s", "ratio");
    for (int threads : {1, 4}) {
        double plain = run_child("/proc/self/exe", threads, seconds, nullptr);
        double traced = run_child("/proc/self/exe", threads, seconds, lib);
        if (plain <= 0 || traced <= 0) {
            fprintf(stderr, "bench_memtrace: a run failed\n");
            return 1;
        }
        printf("%-10d %16.0f %16.0f %7.1fx\n", threads, plain, traced, plain / traced);
    }
    return 0;
}
