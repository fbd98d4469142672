/* The network manager end to end: a real netmgrd on a private socket and data
 * directory, driven through the client library. */
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/netmgr.h"

namespace {

struct Event {
    std::string type, content, last, reason, ssid;
    pthread_t thread;
};

std::mutex g_mu;
std::condition_variable g_cv;
std::vector<Event> g_events;

std::string Member(json_object *o, const char *key) {
    json_object *v = nullptr;
    return json_object_object_get_ex(o, key, &v) ? json_object_get_string(v) : "";
}

int Callback(const char *text) {
    json_object *o = json_tokener_parse(text);
    Event e;
    e.thread = pthread_self();
    if (o) {
        EXPECT_EQ(Member(o, "name"), "netmgr");
        e.type = Member(o, "type");
        e.content = Member(o, "content");
        e.last = Member(o, "last");
        e.reason = Member(o, "reason");
        e.ssid = Member(o, "ssid");
        json_object_put(o);
    } else {
        ADD_FAILURE() << "event is not JSON: " << text;
    }
    std::lock_guard<std::mutex> l(g_mu);
    g_events.push_back(e);
    g_cv.notify_all();
    return 0;
}

/* Waits for the next event of type (skipping others) and returns it. */
Event Next(const char *type) {
    std::unique_lock<std::mutex> l(g_mu);
    Event found;
    bool ok = g_cv.wait_for(l, std::chrono::seconds(10), [&] {
        while (!g_events.empty()) {
            Event e = g_events.front();
            g_events.erase(g_events.begin());
            if (e.type == type) {
                found = e;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(ok) << "no " << type << " event";
    return found;
}

wifi_client_register Client(const char *name) {
    wifi_client_register c = {};
    c.pid = getpid();
    c.reset = 1;
    c.priority = 3;
    snprintf(c.name, sizeof c.name, "%s", name);
    return c;
}

wifi_ctl_msg_t ApRequest(const char *ssid, const char *psk) {
    wifi_ctl_msg_t m = {};
    m.cmd = SW_AP;
    m.force = true;
    snprintf(m.name, sizeof m.name, "tester");
    snprintf(m.param.switch_softap_cmd_param.ssid, NETMGR_SSID_LEN, "%s", ssid);
    snprintf(m.param.switch_softap_cmd_param.psk, NETMGR_PSK_LEN, "%s", psk);
    return m;
}

wifi_ctl_msg_t StaRequest(const char *ssid, const char *psk) {
    wifi_ctl_msg_t m = {};
    m.cmd = SW_STA;
    m.force = true;
    snprintf(m.name, sizeof m.name, "tester");
    snprintf(m.param.switch_station_cmd_param.ssid, NETMGR_SSID_LEN, "%s", ssid);
    snprintf(m.param.switch_station_cmd_param.psk, NETMGR_PSK_LEN, "%s", psk);
    m.param.switch_station_cmd_param.sta_timeout = 60;
    return m;
}

std::string ReadAll(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class NetmgrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/netmgr_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sock_ = dir_ + "/netmgr.sock";
        std::ofstream(dir_ + "/netmgr_networks.ini")
            << "[Home]\npsk=home-secret-1\nbssid=02:00:00:00:00:0a\nsignal=-40\n"
               "[Open Cafe]\npsk=\n[Office]\npsk=office-pass\n";
        setenv("ORVAN_NETMGR_SOCKET", sock_.c_str(), 1);
        StartDaemon();
        std::lock_guard<std::mutex> l(g_mu);
        g_events.clear();
    }

    void TearDown() override {
        unregister_from_networkmanager();
        StopDaemon();
        std::string cmd = "rm -rf " + dir_;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    void StartDaemon() {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            execl(NETMGRD_PATH, "netmgrd", "--socket", sock_.c_str(), "--data-dir", dir_.c_str(),
                  "--switch-delay-ms", "30", static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && access(sock_.c_str(), F_OK) != 0; i++) {
            usleep(10000);
        }
        ASSERT_EQ(access(sock_.c_str(), F_OK), 0) << "netmgrd did not come up";
    }

    /* SIGTERM must end the daemon cleanly and take its socket away. */
    void StopDaemon() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(access(sock_.c_str(), F_OK), 0);
    }

    std::string dir_, sock_;
    pid_t pid_ = -1;
};

TEST_F(NetmgrTest, ModeSwitchIsReportedOnTheCallbackThreadAndPersists) {
    ASSERT_EQ(register_to_networkmanager(Client("jukebox"), Callback), 0);
    EXPECT_EQ(get_wifi_mode().wifi_mode, WIFI_NULL);

    ASSERT_TRUE(request_wifi_mode(ApRequest("QX-R58", "58203716")));
    Event e = Next(event_type_str[WIFI_MODE]);
    EXPECT_EQ(e.content, "AP");
    EXPECT_EQ(e.last, "WIFI_NULL");
    EXPECT_FALSE(pthread_equal(e.thread, pthread_self()));
    wifi_info_t info = get_wifi_mode();
    EXPECT_EQ(info.wifi_mode, AP);
    EXPECT_STREQ(info.ssid, "QX-R58");

    ASSERT_TRUE(request_wifi_mode(StaRequest("Home", "home-secret-1")));
    EXPECT_EQ(Next(event_type_str[STA_STATUS]).content, "STA_CONNECT_STARTING");
    e = Next(event_type_str[WIFI_MODE]);
    EXPECT_EQ(e.content, "STA");
    EXPECT_EQ(e.last, "AP");

    ASSERT_EQ(unregister_from_networkmanager(), 0);
    StopDaemon();
    StartDaemon();
    info = get_wifi_mode();
    EXPECT_EQ(info.wifi_mode, STA);
    EXPECT_STREQ(info.ssid, "Home");
    EXPECT_EQ(std::string(info.bssid, strnlen(info.bssid, sizeof info.bssid)), "02:00:00:00:00:0a");

    ASSERT_EQ(register_to_networkmanager(Client("jukebox"), Callback), 0);
    ASSERT_TRUE(request_wifi_mode(ApRequest("QX-R58", "")));
    EXPECT_EQ(Next(event_type_str[WIFI_MODE]).content, "AP");
    ASSERT_EQ(unregister_from_networkmanager(), 0);
    StopDaemon();
    StartDaemon();
    EXPECT_EQ(get_wifi_mode().wifi_mode, AP);
}

TEST_F(NetmgrTest, StationJoinNeedsTheNetworksPassword) {
    struct Case {
        const char *ssid, *psk, *reason; /* reason null: the join succeeds */
    } cases[] = {
        {"Home", "home-secret-2", "wrong password"},
        {"Home", "", "wrong password"},
        {"Nowhere", "whatever-1", "network not found"},
        {"Open Cafe", "", nullptr},
        {"Office", "office-pass", nullptr},
        {"Home", "home-secret-1", nullptr},
    };
    ASSERT_EQ(register_to_networkmanager(Client("jukebox"), Callback), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ssid) + " / " + c.psk);
        wifi_info_t before = get_wifi_mode();
        ASSERT_TRUE(request_wifi_mode(StaRequest(c.ssid, c.psk)));
        EXPECT_EQ(Next(event_type_str[STA_STATUS]).content, "STA_CONNECT_STARTING");
        Event e = Next(event_type_str[STA_STATUS]);
        wifi_info_t after = get_wifi_mode();
        if (c.reason) {
            EXPECT_EQ(e.content, "STA_CONNECT_FAILED");
            EXPECT_EQ(e.reason, c.reason);
            EXPECT_EQ(after.wifi_mode, before.wifi_mode);
            EXPECT_STREQ(after.ssid, before.ssid);
        } else {
            EXPECT_EQ(e.content, "STA_CONNECT_SUCCEEDED");
            Event m = Next(event_type_str[WIFI_MODE]);
            EXPECT_EQ(m.content, "STA");
            EXPECT_EQ(m.ssid, c.ssid);
            EXPECT_EQ(after.wifi_mode, STA);
            EXPECT_STREQ(after.ssid, c.ssid);
        }
    }
}

TEST_F(NetmgrTest, EmptyStationRequestRejoinsTheSavedNetwork) {
    ASSERT_EQ(register_to_networkmanager(Client("updater"), Callback), 0);
    ASSERT_TRUE(request_wifi_mode(StaRequest("", "")));
    EXPECT_EQ(Next(event_type_str[STA_STATUS]).content, "STA_CONNECT_STARTING");
    EXPECT_EQ(Next(event_type_str[STA_STATUS]).reason, "no saved network");

    ASSERT_TRUE(request_wifi_mode(StaRequest("Office", "office-pass")));
    EXPECT_EQ(Next(event_type_str[WIFI_MODE]).content, "STA");
    std::string saved = ReadAll(dir_ + "/wpa_supplicant.conf");
    EXPECT_EQ(saved.find("office-pass"), std::string::npos) << saved;
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/wpa_supplicant.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    ASSERT_TRUE(request_wifi_mode(ApRequest("QX-R58", "58203716")));
    EXPECT_EQ(Next(event_type_str[WIFI_MODE]).content, "AP");
    ASSERT_TRUE(request_wifi_mode(StaRequest("", "")));
    Event e = Next(event_type_str[WIFI_MODE]);
    EXPECT_EQ(e.content, "STA");
    EXPECT_EQ(e.ssid, "Office");
}

TEST_F(NetmgrTest, RequestsAndRegistrationsThatAreRefused) {
    EXPECT_FALSE(request_wifi_mode(ApRequest("QX-R58", "58203716"))) << "not registered";
    EXPECT_NE(register_to_networkmanager(Client(""), Callback), 0);
    EXPECT_NE(register_to_networkmanager(Client("jukebox"), nullptr), 0);
    ASSERT_EQ(register_to_networkmanager(Client("jukebox"), Callback), 0);
    EXPECT_NE(register_to_networkmanager(Client("jukebox"), Callback), 0) << "twice";

    wifi_ctl_msg_t unterminated = ApRequest("", "58203716");
    memset(unterminated.param.switch_softap_cmd_param.ssid, 'x', NETMGR_SSID_LEN);
    wifi_ctl_msg_t other = ApRequest("QX-R58", "58203716");
    other.cmd = SW_NETCFG;
    const wifi_ctl_msg_t refused[] = {ApRequest("", "58203716"), ApRequest("QX-R58", "short"),
                                      unterminated, other};
    for (const wifi_ctl_msg_t &m : refused) {
        EXPECT_FALSE(request_wifi_mode(m));
    }
    EXPECT_EQ(get_wifi_mode().wifi_mode, WIFI_NULL);

    ASSERT_EQ(unregister_from_networkmanager(), 0);
    EXPECT_NE(unregister_from_networkmanager(), 0);
    EXPECT_FALSE(request_wifi_mode(ApRequest("QX-R58", "58203716")));
}

TEST_F(NetmgrTest, EveryRegisteredProcessGetsTheEvents) {
    int ready[2], result[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(result), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ok = register_to_networkmanager(Client("other"), Callback) == 0;
        (void)!write(ready[1], &ok, sizeof ok);
        Event e = Next(event_type_str[WIFI_MODE]);
        (void)!write(result[1], e.content.c_str(), e.content.size());
        unregister_from_networkmanager();
        _exit(0);
    }
    int ok = 0;
    ASSERT_EQ(read(ready[0], &ok, sizeof ok), static_cast<ssize_t>(sizeof ok));
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(register_to_networkmanager(Client("jukebox"), Callback), 0);
    ASSERT_TRUE(request_wifi_mode(ApRequest("QX-R58", "58203716")));
    EXPECT_EQ(Next(event_type_str[WIFI_MODE]).content, "AP");
    char buf[32] = {};
    EXPECT_GT(read(result[0], buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "AP");
    int status;
    waitpid(child, &status, 0);
}

TEST_F(NetmgrTest, AManagerRestartEndsTheRegistration) {
    ASSERT_EQ(register_to_networkmanager(Client("jukebox"), Callback), 0);
    StopDaemon();
    StartDaemon();
    EXPECT_FALSE(request_wifi_mode(ApRequest("QX-R58", "58203716")));
    ASSERT_EQ(register_to_networkmanager(Client("jukebox"), Callback), 0);
    ASSERT_TRUE(request_wifi_mode(ApRequest("QX-R58", "58203716")));
    EXPECT_EQ(Next(event_type_str[WIFI_MODE]).content, "AP");
}

TEST_F(NetmgrTest, WithoutTheDaemonNothingIsAccepted) {
    StopDaemon();
    EXPECT_NE(register_to_networkmanager(Client("jukebox"), Callback), 0);
    EXPECT_EQ(get_wifi_mode().wifi_mode, WIFI_NULL);
    EXPECT_FALSE(request_wifi_mode(ApRequest("QX-R58", "58203716")));
}

}  // namespace
