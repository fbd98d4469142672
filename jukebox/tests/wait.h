// Waiting on a peer in the sandbox: polling until it has done something, and
// reading what it wrote.
#ifndef JUKEBOX_TESTS_WAIT_H
#define JUKEBOX_TESTS_WAIT_H

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "jukebox/applock.h"

// Polls pred every 20 ms for up to seconds, under the program's lock (pred
// reads the program's state); its last answer.
template <typename F>
bool WaitFor(F pred, double seconds = 5.0) {
    using Clock = std::chrono::steady_clock;
    auto ask = [&pred] {
        AppLock hold;
        return pred();
    };
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < end) {
        if (ask())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ask();
}

// The whole file, empty when it cannot be read.
inline std::string ReadFile(const char *path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

#endif
