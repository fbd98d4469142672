/* The network manager as the simulated device runs it: started by the
 * sandbox on its default socket, with the staged simulated networks. */
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/netmgr.h"

namespace {

std::mutex g_mu;
std::condition_variable g_cv;
std::string g_mode; /* content of the last WIFI_MODE event */

int Callback(const char *text) {
    json_object *o = json_tokener_parse(text);
    json_object *type = nullptr, *content = nullptr;
    if (o && json_object_object_get_ex(o, "type", &type) &&
        json_object_object_get_ex(o, "content", &content) &&
        std::string(json_object_get_string(type)) == event_type_str[WIFI_MODE]) {
        std::lock_guard<std::mutex> l(g_mu);
        g_mode = json_object_get_string(content);
        g_cv.notify_all();
    }
    json_object_put(o);
    return 0;
}

bool WaitMode(const char *mode) {
    std::unique_lock<std::mutex> l(g_mu);
    return g_cv.wait_for(l, std::chrono::seconds(10), [&] { return g_mode == mode; });
}

TEST(NetmgrDevice, JoinsAStagedNetworkAndKeepsItUnderUsrData) {
    EXPECT_EQ(access("/var/run/orvan/netmgr.sock", F_OK), 0);
    wifi_client_register me = {};
    me.pid = getpid();
    me.reset = 1;
    me.priority = 3;
    snprintf(me.name, sizeof me.name, "jukebox");
    ASSERT_EQ(register_to_networkmanager(me, Callback), 0);

    wifi_ctl_msg_t sta = {};
    sta.cmd = SW_STA;
    sta.force = true;
    snprintf(sta.name, sizeof sta.name, "jukebox");
    snprintf(sta.param.switch_station_cmd_param.ssid, NETMGR_SSID_LEN, "Orvan-Home");
    snprintf(sta.param.switch_station_cmd_param.psk, NETMGR_PSK_LEN, "orvan-home-2024");
    ASSERT_TRUE(request_wifi_mode(sta));
    EXPECT_EQ(get_wifi_mode().wifi_mode, STA_WAIT);
    ASSERT_TRUE(WaitMode("STA"));
    wifi_info_t info = get_wifi_mode();
    EXPECT_EQ(info.wifi_mode, STA);
    EXPECT_STREQ(info.ssid, "Orvan-Home");
    EXPECT_EQ(access("/usr/data/wpa_supplicant.conf", R_OK), 0);
    EXPECT_EQ(access("/usr/data/netmgr.ini", R_OK), 0);
    EXPECT_EQ(unregister_from_networkmanager(), 0);
}

}  // namespace
