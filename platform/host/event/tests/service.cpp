#include "service.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace eventtest {

std::string TempDir() {
    char tmpl[] = "/tmp/eventtest-XXXXXX";
    char *d = mkdtemp(tmpl);
    return d ? d : "";
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t Spawn(const std::vector<std::string> &argv, const std::string &out) {
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const char *target = out.empty() ? "/dev/null" : out.c_str();
    posix_spawn_file_actions_addopen(&fa, 1, target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int Wait(pid_t pid) {
    int st;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

int Run(const std::vector<std::string> &argv, std::string *output) {
    static int n = 0;
    std::string out = "/tmp/eventtest-run-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    pid_t pid = Spawn(argv, out);
    int rc = pid < 0 ? -1 : Wait(pid);
    if (output) {
        *output = ReadFile(out);
    }
    unlink(out.c_str());
    return rc;
}

Daemon::Daemon() : dir_(TempDir()), socket_(dir_ + "/event.sock"), log_(dir_ + "/eventd.log") {}

Daemon::~Daemon() {
    if (pid_ > 0) {
        Stop();
    }
    for (const std::string &f : {log_, log_ + ".run", socket_ + ".lock"}) {
        unlink(f.c_str());
    }
    rmdir(dir_.c_str());
}

bool Daemon::Start(const std::vector<std::string> &extra) {
    std::vector<std::string> argv = {EVENTD_PATH, "--socket", socket_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Appended, so that the log of a restart follows the first run's.
    std::string log = log_ + ".run";
    pid_ = Spawn(argv, log);
    if (pid_ < 0) {
        return false;
    }
    for (int i = 0; i < 1000; i++) {
        struct stat st;
        if (stat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            return true;
        }
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string Daemon::Log() const {
    return ReadFile(log_) + (pid_ > 0 ? ReadFile(log_ + ".run") : "");
}

int Daemon::Stop() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    int rc = Wait(pid_);
    pid_ = -1;
    std::ofstream(log_, std::ios::app) << ReadFile(log_ + ".run");
    return rc;
}

Recorder::Recorder(std::function<void(const orvan_event &)> on_event)
    : on_event_(std::move(on_event)) {
    handler_ = orvan_event_handler_get(&Recorder::Callback, this);
}

Recorder::~Recorder() {
    Release();
}

void Recorder::Release() {
    if (handler_) {
        orvan_event_handler_put(handler_);
        handler_ = nullptr;
    }
}

void Recorder::Callback(orvan_event ev, void *param) {
    Recorder *r = static_cast<Recorder *>(param);
    {
        std::lock_guard<std::mutex> lock(r->mu_);
        r->events_.push_back(ev);
    }
    r->cv_.notify_all();
    if (r->on_event_) {
        r->on_event_(ev);
    }
}

bool Recorder::WaitFor(size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return events_.size() >= n; });
}

std::vector<orvan_event> Recorder::events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
}

size_t Recorder::count() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_.size();
}

orvan_event Misc(const char *name, const char *type, int v0, int v1, int v2, int v3) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_MISC;
    strncpy(ev.event.misc.name, name, MISC_EVENT_NAME_LEN - 1);
    strncpy(ev.event.misc.type, type, MISC_EVENT_TYPE_LEN - 1);
    ev.event.misc.value[0] = v0;
    ev.event.misc.value[1] = v1;
    ev.event.misc.value[2] = v2;
    ev.event.misc.value[3] = v3;
    return ev;
}

}  // namespace eventtest
