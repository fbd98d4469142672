// How the renderer's guard reads requests from the network: where a
// request ends, which Host fields name the device, which event callbacks
// are on its network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

#include "libs/render/guard_http.h"

namespace {

using render::guard::Frame;

sockaddr_storage V4(const char *ip, unsigned short port) {
    sockaddr_storage s{};
    auto *a = reinterpret_cast<sockaddr_in *>(&s);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, ip, &a->sin_addr);
    return s;
}

sockaddr_storage V6(const char *ip, unsigned short port) {
    sockaddr_storage s{};
    auto *a = reinterpret_cast<sockaddr_in6 *>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, ip, &a->sin6_addr);
    return s;
}

TEST(GuardFrame, WholeRequestsOnly) {
    const std::string head = "POST /c HTTP/1.1\r\nHost: x\r\n";
    struct {
        std::string text;
        Frame frame;
        size_t extra;  // bytes after the request
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Frame::kComplete, 0},
        {"GET / HTTP/1.1\nHost: x\n\nGET", Frame::kComplete, 3},
        {"GET / HTTP/1.1\r\nHost: x\r\n", Frame::kMore, 0},
        {head + "Content-Length: 5\r\n\r\nabc", Frame::kMore, 0},
        {head + "Content-Length: 5\r\n\r\nabcdeEXTRA", Frame::kComplete, 5},
        {head + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nabcde", Frame::kBad, 0},
        {head + "Content-Length: -1\r\n\r\n", Frame::kBad, 0},
        {head + "Content-Length: 99999999\r\n\r\n", Frame::kTooLarge, 0},
        {head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", Frame::kComplete, 0},
        {head + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: v\r\n\r\nX",
         Frame::kComplete, 1},
        {head + "Transfer-Encoding: chunked\r\n\r\n3\r\nab", Frame::kMore, 0},
        {head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", Frame::kBad, 0},
        {head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n", Frame::kBad, 0},
        {head + "Transfer-Encoding: chunked\r\n\r\nffffff\r\n", Frame::kTooLarge, 0},
        {head + "Transfer-Encoding: gzip\r\n\r\n", Frame::kBad, 0},
        {head + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", Frame::kBad, 0},
        {head + " folded\r\n\r\n", Frame::kBad, 0},
        {head + "Bad Name: v\r\n\r\n", Frame::kBad, 0},
        {std::string(20000, 'a'), Frame::kTooLarge, 0},
    };
    for (const auto &c : cases) {
        render::guard::Head h;
        size_t total = 0;
        EXPECT_EQ(render::guard::RequestFrame(c.text, &h, &total), c.frame) << c.text;
        if (c.frame == Frame::kComplete) {
            EXPECT_EQ(total, c.text.size() - c.extra) << c.text;
        }
    }
}

TEST(GuardHost, OnlyTheAddressTheRequestReached) {
    sockaddr_storage v4 = V4("192.168.50.2", 49152);
    sockaddr_storage v6 = V6("fe80::1", 49153);
    struct {
        const char *host;
        const sockaddr_storage *local;
        bool ok;
    } cases[] = {
        {"192.168.50.2:49152", &v4, true},
        {"192.168.50.2", &v4, true},
        {"192.168.50.2:49153", &v4, false},
        {"192.168.50.3:49152", &v4, false},
        {"rebind.example:49152", &v4, false},
        {"rebind.example", &v4, false},
        {"192.168.50.2.nip.example", &v4, false},
        {"192.168.50.2:", &v4, false},
        {"192.168.50.2:49152x", &v4, false},
        {"192.168.050.002", &v4, false},
        {"", &v4, false},
        {"[fe80::1]:49153", &v6, true},
        {"[fe80::1%25wlan0]:49153", &v6, true},
        {"[fe80::1]", &v6, true},
        {"[fe80::2]:49153", &v6, false},
        {"fe80::1", &v6, false},
        {"192.168.50.2:49153", &v6, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(render::guard::HostIsLocal(c.host, *c.local), c.ok) << c.host;
    }
}

TEST(GuardCallbacks, NumericHttpUrlsOnTheNetwork) {
    std::vector<render::guard::Callback> cbs;
    ASSERT_TRUE(render::guard::ParseCallbacks(
        "<http://192.168.50.9:8080/ev/1> <http://[fe80::5]/x>", &cbs));
    ASSERT_EQ(cbs.size(), 2u);
    EXPECT_EQ(cbs[0].host, "192.168.50.9:8080");
    EXPECT_EQ(cbs[0].path, "/ev/1");
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in *>(&cbs[0].addr)->sin_port), 8080);
    EXPECT_EQ(cbs[1].path, "/x");
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in6 *>(&cbs[1].addr)->sin6_port), 80);
    for (const char *bad : {"", "http://192.168.50.9/", "<https://192.168.50.9/>",
                            "<http://name.example/>", "<http://192.168.50.9:99999/>",
                            "<http://192.168.50.9/a b>", "<http://192.168.50.9/", "junk"}) {
        EXPECT_FALSE(render::guard::ParseCallbacks(bad, &cbs)) << bad;
    }

    std::vector<render::guard::Net> nets(2);
    nets[0] = {V4("192.168.50.2", 0), V4("255.255.255.0", 0)};
    nets[1] = {V6("fe80::c0ff:fea8:3202", 0), V6("ffff:ffff:ffff:ffff::", 0)};
    EXPECT_TRUE(render::guard::InNets(V4("192.168.50.77", 1), nets));
    EXPECT_FALSE(render::guard::InNets(V4("192.168.51.77", 1), nets));
    EXPECT_FALSE(render::guard::InNets(V4("10.77.0.5", 1), nets));
    EXPECT_TRUE(render::guard::InNets(V6("fe80::9", 1), nets));
    EXPECT_FALSE(render::guard::InNets(V6("2001:db8::9", 1), nets));
    EXPECT_TRUE(render::guard::SameHost(V4("10.77.0.5", 1), V4("10.77.0.5", 2)));
    EXPECT_FALSE(render::guard::SameHost(V4("10.77.0.5", 1), V4("10.77.0.6", 1)));

    EXPECT_EQ(render::guard::TimeoutSeconds("Second-1800"), 1800);
    EXPECT_EQ(render::guard::TimeoutSeconds("second-5"), 5);
    EXPECT_EQ(render::guard::TimeoutSeconds("Second-infinite"), -1);
}

}  // namespace
