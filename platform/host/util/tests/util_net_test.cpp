/* Interface queries against the simulated device's wlan0 and loopback. */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/util.h"

namespace {

/* The address the device sandbox gives its wlan0. */
constexpr const char *kWlanMac = "02:00:c0:a8:32:02";

TEST(MacAddr, BothFormsOfWlan0) {
    char buf[MAC_ADDR_STR_LEN];
    ASSERT_EQ(get_mac_addr("wlan0", buf, MAC_ADDR_PLAIN), 0);
    EXPECT_STREQ(buf, "0200c0a83202");
    ASSERT_EQ(get_mac_addr("wlan0", buf, MAC_ADDR_COLON), 0);
    EXPECT_STREQ(buf, kWlanMac);
}

TEST(MacAddr, FailuresLeaveTheBufferAlone) {
    struct Case {
        const char *ifname;
        int flag;
    } cases[] = {
        {"nosuch0", 0}, {"lo", 0} /* no hardware address */,
        {"wlan0", 2},   {"a-name-longer-than-ifnamsiz", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        char buf[MAC_ADDR_STR_LEN] = "unchanged";
        EXPECT_EQ(get_mac_addr(c.ifname, buf, c.flag), -1) << c.ifname;
        EXPECT_STREQ(buf, "unchanged") << c.ifname;
    }
}

TEST(IpAddr, InterfacesAndBufferSizes) {
    char buf[IP_ADDR_STR_LEN];
    ASSERT_EQ(get_ip_addr("wlan0", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "192.168.50.2");
    ASSERT_EQ(get_ip_addr("lo", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "127.0.0.1");

    char exact[13];
    EXPECT_EQ(get_ip_addr("wlan0", exact, sizeof exact), 0) << "12 characters and the NUL";
    char small[12] = "unchanged";
    EXPECT_EQ(get_ip_addr("wlan0", small, sizeof small), -1);
    EXPECT_STREQ(small, "unchanged");
    char none[IP_ADDR_STR_LEN] = "unchanged";
    EXPECT_EQ(get_ip_addr("nosuch0", none, sizeof none), -1);
    EXPECT_STREQ(none, "unchanged");
}

}  // namespace
