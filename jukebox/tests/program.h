// The real program run by a test in the sandbox: started as "jukebox" with its
// output in a file, waited for until its start-up is over, given keys, its
// screen looked at in a picture. The test's target defines JUKEBOX_PATH, the
// program's file.
#ifndef JUKEBOX_TESTS_PROGRAM_H
#define JUKEBOX_TESTS_PROGRAM_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jukebox/lcd.h"

#ifndef JUKEBOX_PATH
#error "JUKEBOX_PATH names the program under test"
#endif

// The program's standard output and error.
inline const char *const kOut = "/tmp/jukebox.out";
// The tunable the program sets at the end of its start-up (a file in the
// sandbox, reset before each start).
inline const char *const kReadyTunable = "/proc/sys/vm/overcommit_memory";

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
    std::ofstream(kReadyTunable) << "0\n";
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

// Start-up is over once the program has set the memory tunable, its last
// step after installing its crash handler: the sandbox keeps the tunable in
// a file of its own. (The signal mask in /proc/PID/status would show an
// emulator's handlers, not the program's.)
inline bool Ready(pid_t) {
    std::ifstream f(kReadyTunable);
    std::string v;
    return std::getline(f, v) && v == "1";
}

// Runs a program of the build (on PATH in the sandbox); its exit status.
inline int RunTool(std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Press and release, handled by the program before this returns.
inline void Press(int code, int times = 1) {
    for (int i = 0; i < times; i++)
        ASSERT_EQ(RunTool({"eventsend", "--wait", "key", std::to_string(code)}), 0) << code;
}

// The screen as the test last took it.
inline unsigned short g_shot[kLcdPixels];

// Pixels of the colour in g_shot from (x1, y1) up to, not including, (x2, y2).
inline int Count(int x1, int y1, int x2, int y2, unsigned short c) {
    int n = 0;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) n += g_shot[y * kLcdWidth + x] == c;
    return n;
}

#endif
