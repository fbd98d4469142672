// Helpers of the event service tests: a private eventd, programs run with an
// argument vector, and a subscriber that records what it receives.
#ifndef PLATFORM_HOST_EVENT_TESTS_SERVICE_H
#define PLATFORM_HOST_EVENT_TESTS_SERVICE_H

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event.h"

namespace eventtest {

// A fresh directory under /tmp.
std::string TempDir();
std::string ReadFile(const std::string &path);

// Starts argv with stdout and stderr going to the file out (none: /dev/null).
pid_t Spawn(const std::vector<std::string> &argv, const std::string &out = "");
// Waits for pid; its exit status, 128 + N when signal N ended it.
int Wait(pid_t pid);
// Runs argv to its end; its exit status, with what it printed in *output.
int Run(const std::vector<std::string> &argv, std::string *output = nullptr);

// An eventd of a test's own, on a socket in its own directory.
class Daemon {
  public:
    Daemon();
    ~Daemon();
    // Starts it and waits for its socket. False when it did not come up.
    bool Start(const std::vector<std::string> &extra = {"--no-input"});
    // SIGTERM; its exit status.
    int Stop();
    // What it printed, in this run and the ones before.
    std::string Log() const;
    const std::string &socket() const { return socket_; }
    const std::string &dir() const { return dir_; }
    pid_t pid() const { return pid_; }

  private:
    std::string dir_, socket_, log_;
    pid_t pid_ = -1;
};

// A subscription that keeps every event it receives; on_event, when set,
// runs inside the callback after the event is recorded.
class Recorder {
  public:
    explicit Recorder(std::function<void(const orvan_event &)> on_event = nullptr);
    ~Recorder();
    bool ok() const { return handler_ != nullptr; }
    void Release();
    // Waits until at least n events have arrived (up to timeout_ms).
    bool WaitFor(size_t n, int timeout_ms = 20000);
    std::vector<orvan_event> events();
    size_t count();

  private:
    static void Callback(orvan_event ev, void *param);
    std::function<void(const orvan_event &)> on_event_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<orvan_event> events_;
    event_handler *handler_ = nullptr;
};

orvan_event Misc(const char *name, const char *type, int v0 = 0, int v1 = 0, int v2 = 0,
                 int v3 = 0);

}  // namespace eventtest

#endif
