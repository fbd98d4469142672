// The simulated link as a client sees it, moved by btlink, with the message
// that a settled state sends through the event service.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/event.h"

extern char **environ;

namespace {

int RunBtlink(std::vector<std::string> args) {
    std::vector<char *> argv;
    std::string prog = BTLINK_PATH;
    argv.push_back(prog.data());
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::mutex g_mu;
std::vector<std::string> g_seen;

void OnEvent(orvan_event ev, void *) {
    if (ev.type != EVENT_MISC)
        return;
    std::lock_guard<std::mutex> l(g_mu);
    g_seen.push_back(std::string(ev.event.misc.name) + "/" + ev.event.misc.type);
}

bool WaitSeen(const std::string &what) {
    for (int i = 0; i < 300; i++) {
        {
            std::lock_guard<std::mutex> l(g_mu);
            for (auto &s : g_seen)
                if (s == what)
                    return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(BluetoothLink, NoLinkYetIsDisconnected) {
    unlink("/var/run/orvan/bt_link");
    EXPECT_EQ(orvan_bluetooth_get_link_status(), BT_LINK_DISCONNECTED);
}

TEST(BluetoothLink, StatesSetByBtlinkAreAnswered) {
    const struct {
        const char *name;
        bsa_link_status st;
    } cases[] = {{"connecting", BT_LINK_CONNECTING},
                 {"connected", BT_LINK_CONNECTED},
                 {"disconnecting", BT_LINK_DISCONNECTING},
                 {"disconnected", BT_LINK_DISCONNECTED}};
    for (auto &c : cases) {
        ASSERT_EQ(RunBtlink({"--quiet", c.name}), 0) << c.name;
        EXPECT_EQ(orvan_bluetooth_get_link_status(), c.st) << c.name;
    }
    EXPECT_EQ(RunBtlink({"paired"}), 2);
    EXPECT_EQ(orvan_bluetooth_get_link_status(), BT_LINK_DISCONNECTED);
}

TEST(BluetoothLink, SettledStatesAreAnnounced) {
    event_handler *h = orvan_event_handler_get(OnEvent, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(RunBtlink({"connecting"}), 0);
    ASSERT_EQ(RunBtlink({"connected"}), 0);
    EXPECT_TRUE(WaitSeen("bt_avk/connected"));
    EXPECT_EQ(orvan_bluetooth_get_link_status(), BT_LINK_CONNECTED);
    ASSERT_EQ(RunBtlink({"disconnected"}), 0);
    EXPECT_TRUE(WaitSeen("bt_avk/disconnected"));
    orvan_event_handler_put(h);
    std::lock_guard<std::mutex> l(g_mu);
    for (auto &s : g_seen) EXPECT_NE(s, "bt_avk/connecting");
}

TEST(BluetoothLink, GarbageInTheStateFileIsNoLink) {
    FILE *f = fopen("/var/run/orvan/bt_link", "w");
    ASSERT_NE(f, nullptr);
    fputs("connectedXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n", f);
    fclose(f);
    EXPECT_EQ(orvan_bluetooth_get_link_status(), BT_LINK_DISCONNECTED);
}

}  // namespace
