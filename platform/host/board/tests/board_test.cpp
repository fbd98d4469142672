/* The stand-ins for the amplifier and power-line drivers on the device
 * sandbox's nodes: what a request does to the state in the node, the state
 * shared between processes, the drivers' errors, requests on other files,
 * and many requesters at once. */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kAmp = "/dev/tas5711";
constexpr const char *kPower = "/dev/gpio_pm";
constexpr const char *kAmpUp = "volume 0\nboost 0\nmask 0\n";
constexpr const char *kPowerUp = "power 1\n";

std::string Read(const char *path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void Write(const char *path, const std::string &text) {
    std::ofstream(path, std::ios::trunc) << text;
}

class Board : public testing::Test {
  protected:
    void SetUp() override {
        Write(kAmp, kAmpUp);
        Write(kPower, kPowerUp);
    }
};

// As the program asks: each node opened once, requests on that descriptor.
TEST_F(Board, RequestsChangeAndReadTheStateInTheNode) {
    const struct {
        const char *node;
        unsigned long request;
        int arg;
        int answer;  // the int after the request
        const char *state;
    } steps[] = {
        {kAmp, 15, 2, 2, "volume 0\nboost 2\nmask 0\n"},
        {kAmp, 15, -6, -6, "volume 0\nboost -6\nmask 0\n"},
        {kAmp, 11, 38, 38, "volume 38\nboost -6\nmask 0\n"},
        {kAmp, 13, 0, 38, "volume 38\nboost -6\nmask 0\n"},
        {kAmp, 19, 1, 1, "volume 38\nboost -6\nmask 1\n"},
        {kAmp, 19, 0, 0, "volume 38\nboost -6\nmask 0\n"},
        {kPower, 33, 7, 1, "power 1\n"},
        {kPower, 11, 7, 7, "power 0\n"},
        {kPower, 33, 7, 0, "power 0\n"},
        {kPower, 11, 7, 7, "power 0\n"},
        {kPower, 22, 7, 7, "power 1\n"},
        {kPower, 33, 7, 1, "power 1\n"},
    };
    int amp = open(kAmp, O_RDWR | O_CLOEXEC);
    int power = open(kPower, O_RDWR | O_CLOEXEC);
    ASSERT_GE(amp, 0);
    ASSERT_GE(power, 0);
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.node) + " request " + std::to_string(s.request));
        int v = s.arg;
        EXPECT_EQ(ioctl(s.node == kAmp ? amp : power, s.request, &v), 0) << strerror(errno);
        EXPECT_EQ(v, s.answer);
        EXPECT_EQ(Read(s.node), s.state);
    }
    close(amp);
    close(power);
}

// The state is the board's, not the process's: a change made by another
// process is what a descriptor opened before it reads.
TEST_F(Board, StateIsSharedBetweenProcesses) {
    int power = open(kPower, O_RDWR | O_CLOEXEC);
    ASSERT_GE(power, 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(kPower, O_RDWR | O_CLOEXEC);
        int v = 0;
        _exit(fd >= 0 && ioctl(fd, 11, &v) == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    int v = 1;
    EXPECT_EQ(ioctl(power, 33, &v), 0);
    EXPECT_EQ(v, 0);
    close(power);
}

TEST_F(Board, ErrorsAsTheDriversGiveThem) {
    int amp = open(kAmp, O_RDWR | O_CLOEXEC);
    int power = open(kPower, O_RDWR | O_CLOEXEC);
    ASSERT_GE(amp, 0);
    ASSERT_GE(power, 0);
    int v = 3;
    const struct {
        int fd;
        unsigned long request;
        void *arg;
        int err;
    } cases[] = {
        {amp, 22, &v, ENOTTY},        {power, 15, &v, ENOTTY},     {amp, 15, nullptr, EFAULT},
        {power, 33, nullptr, EFAULT}, {amp, FIONREAD, &v, ENOTTY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request);
        errno = 0;
        EXPECT_EQ(ioctl(c.fd, c.request, c.arg), -1);
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(Read(kAmp), kAmpUp);

    // A node whose state is not the device's: nothing is answered or written.
    for (const char *text :
         {"", "volume 0\nboost 0\n", "volume 0\nboost x\nmask 0\n",
          "volume 0\nboost 99999999999\nmask 0\n", "volume 0 0\nboost 0\nmask 0\n"}) {
        SCOPED_TRACE(text);
        Write(kAmp, text);
        v = 2;
        errno = 0;
        EXPECT_EQ(ioctl(amp, 15, &v), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(Read(kAmp), text);
    }
    close(amp);
    close(power);

    // Any other file is the kernel's: a regular file answers how much is left.
    const char *other = "/tmp/not-a-device";
    Write(other, "12345");
    int fd = open(other, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    v = 0;
    EXPECT_EQ(ioctl(fd, FIONREAD, &v), 0) << strerror(errno);
    EXPECT_EQ(v, 5);
    // The kernel's own answer, past the stand-ins: ENOTTY, or ENOSYS where
    // an emulator (qemu-user) does not pass an unknown request on.
    errno = 0;
    EXPECT_EQ(syscall(SYS_ioctl, fd, 15, &v), -1);
    const int kernel = errno;
    EXPECT_TRUE(kernel == ENOTTY || kernel == ENOSYS) << strerror(kernel);
    errno = 0;
    EXPECT_EQ(ioctl(fd, 15, &v), -1);
    EXPECT_EQ(errno, kernel);
    EXPECT_EQ(Read(other), "12345");
    close(fd);
}

// Threads of two processes setting and reading at once: every request is
// answered and the node always holds a whole state.
TEST_F(Board, ManyRequestersTakeTurns) {
    constexpr int kRounds = 300;
    auto requester = [](int seed) {
        int fd = open(kAmp, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = true;
        for (int i = 0; i < kRounds && ok; i++) {
            int v = (seed * 1000003 + i) % 100000;  // values of different lengths
            ok = ioctl(fd, i % 2 ? 15 : 11, &v) == 0 && ioctl(fd, 13, &v) == 0;
        }
        close(fd);
        return ok;
    };
    auto run = [&](int base) {
        std::vector<std::thread> threads;
        bool ok[4] = {};
        for (int t = 0; t < 4; t++) threads.emplace_back([&, t] { ok[t] = requester(base + t); });
        for (auto &t : threads) t.join();
        return ok[0] && ok[1] && ok[2] && ok[3];
    };
    pid_t child = fork();
    if (child == 0)
        _exit(run(10) ? 0 : 1);
    EXPECT_TRUE(run(0));
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    int volume, boost, mask;
    char rest;
    EXPECT_EQ(sscanf(Read(kAmp).c_str(), "volume %d\nboost %d\nmask %d\n%c", &volume, &boost, &mask,
                     &rest),
              3)
        << Read(kAmp);
}

}  // namespace
