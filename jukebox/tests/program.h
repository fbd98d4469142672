// The real program run by a test in the sandbox: started as "jukebox" with its
// output in a file, waited for until its start-up is over. The test's target
// defines JUKEBOX_PATH, the program's file.
#ifndef JUKEBOX_TESTS_PROGRAM_H
#define JUKEBOX_TESTS_PROGRAM_H

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifndef JUKEBOX_PATH
#error "JUKEBOX_PATH names the program under test"
#endif

// The program's standard output and error.
inline const char *const kOut = "/tmp/jukebox.out";

inline std::string ReadFile(const char *path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Polls done every 10 ms for up to ms milliseconds; its last answer.
template <typename F>
bool WaitFor(F done, int ms = 10000) {
    for (int i = 0; i < ms / 10; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Starts the program with its output in kOut; with trace set it stops for the
// tracer before it runs; player_socket, when given, is the player's socket.
inline pid_t StartProgram(bool trace = false, const char *player_socket = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(kOut, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (player_socket)
            setenv("ORVAN_PLAYER_SOCKET", player_socket, 1);
        if (trace) {
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            raise(SIGSTOP);
        }
        char name[] = "jukebox";
        char *argv[] = {name, nullptr};
        execv(JUKEBOX_PATH, argv);
        _exit(127);
    }
    return pid;
}

// Start-up is over once the crash handler is installed (signal 11 caught).
inline bool Ready(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            unsigned long long mask = strtoull(line.c_str() + 7, nullptr, 16);
            return mask & (1ull << (SIGSEGV - 1));
        }
    }
    return false;
}

#endif
