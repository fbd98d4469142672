// The app control server against real peers: TCP clients from their own
// loopback addresses, a UDP listener for the announcement, and the two
// outside libraries as recording stand-ins. Runs in a private network
// namespace whose wlan0 is 192.168.50.2 with MAC 02:00:c0:a8:32:02.
#include "libs/remote/remote.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/remote/client/app_peer.h"
#include "platform/ini.h"

extern char **environ;

namespace {

struct Call {
    std::string scope, command, data;
    bool has_command;
    int fd;
};

std::mutex calls_mutex;
std::condition_variable calls_cv;
std::vector<Call> calls;
// Flood commands are only counted: recording them would fill the test's memory.
std::atomic<long> floods{0};

// The application's handler: records every call; "echo" answers the sender
// with its data, "raw" answers with the data's "text" member as it is,
// "shout" notifies everyone. Of the flood commands, "drip" takes half a
// millisecond and is not answered, "flood" is answered like "echo".
int Handler(char *scope, char *command, char *data, appserver_cli_info *owner) {
    if (command && (strcmp(command, "drip") == 0 || strcmp(command, "flood") == 0)) {
        floods++;
        if (command[0] == 'd') {
            usleep(500);
        } else {
            orvan_appserver_response(command, data, owner);
        }
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(calls_mutex);
        calls.push_back(
            {scope, command ? command : "", data, command != nullptr, owner->client_fd});
    }
    calls_cv.notify_all();
    if (command && strcmp(command, "echo") == 0) {
        orvan_appserver_response(command, data, owner);
    } else if (command && strcmp(command, "raw") == 0) {
        json_object *obj = json_tokener_parse(data);
        json_object *text;
        if (json_object_object_get_ex(obj, "text", &text)) {
            std::string t = json_object_get_string(text);
            orvan_appserver_response(nullptr, &t[0], owner);
        }
        json_object_put(obj);
    } else if (command && strcmp(command, "shout") == 0) {
        orvan_appserver_notify(command, data);
    }
    return 0;
}

bool WaitCalls(size_t n, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(calls_mutex);
    return calls_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [n] { return calls.size() >= n; });
}

std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int CountLines(const std::string &text, const std::string &needle) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos)
            n++;
    }
    return n;
}

const char kErr[] = "[APP-SERVER] [ERROR] ";
const char kLog[] = "/tmp/appserver_stderr.txt";

class AppServer : public ::testing::Test {
  protected:
    void SetUp() override {
        unlink(APPSERVER_SETTINGS);
        {
            std::lock_guard<std::mutex> lock(calls_mutex);
            calls.clear();
        }
        fflush(stderr);
        saved_stderr_ = dup(2);
        int log = open(kLog, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 2);
        close(log);
    }
    void TearDown() override {
        orvan_appserver_shutdown();
        fflush(stderr);
        dup2(saved_stderr_, 2);
        close(saved_stderr_);
        if (HasFailure()) {
            fprintf(stderr, "server's stderr:\n%s", Slurp(kLog).c_str());
        }
    }
    void Start() {
        ASSERT_EQ(0, orvan_appserver_register_callback(0, Handler));
        // The listener is up once a connection is accepted.
        for (int i = 0; i < 100; i++) {
            AppPeer probe(DefaultKey());
            if (probe.Connect("127.0.9.9"))
                return;
            usleep(20 * 1000);
        }
        FAIL() << "server never listened";
    }
    std::string Log() {
        fflush(stderr);
        return Slurp(kLog);
    }
    int saved_stderr_ = -1;
};

TEST_F(AppServer, CommandReachesHandlerWithScopeCommandAndData) {
    Start();
    struct Case {
        const char *json, *scope;
        bool has_command;
        const char *command, *data;
    } cases[] = {
        {R"({"command":"play","url":"http://x/1.mp3"})", "kestrelplayer", true, "play",
         R"({"url":"http://x/1.mp3"})"},
        {R"({"scope":"kestrelplayer","volume":30})", "kestrelplayer", false, "",
         R"({"volume":30})"},
        {R"({"scope":"radio","command":"next"})", "radio", true, "next", "{}"},
        {R"({"index":2,"scope":"dlna","command":"seek","at":{"s":5}})", "dlna", true, "seek",
         R"({"index":2,"at":{"s":5}})"},
    };
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.2"));
    for (const Case &c : cases) {
        ASSERT_TRUE(peer.SendCommand(c.json));
    }
    ASSERT_TRUE(WaitCalls(std::size(cases)));
    std::lock_guard<std::mutex> lock(calls_mutex);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].json);
        EXPECT_EQ(cases[i].scope, calls[i].scope);
        EXPECT_EQ(cases[i].has_command, calls[i].has_command);
        EXPECT_EQ(cases[i].command, calls[i].command);
        EXPECT_EQ(cases[i].data, calls[i].data);
    }
}

TEST_F(AppServer, RepliesArePaddedToWholeBlocks) {
    Start();
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.2"));
    // Text lengths 15, 16, 17 and 32: bodies of 16, 32, 32 and 48 bytes.
    struct Case {
        std::string text;
        int32_t body;
    } cases[] = {
        {R"({"a":"1234567"})", 16},
        {R"({"a":"12345678"})", 32},
        {R"({"a":"123456789"})", 32},
        {R"({"a":"1234567890123456789012345"})", 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        json_object *cmd = json_object_new_object();
        json_object_object_add(cmd, "command", json_object_new_string("raw"));
        json_object_object_add(cmd, "text", json_object_new_string(c.text.c_str()));
        ASSERT_TRUE(peer.SendCommand(json_object_to_json_string(cmd)));
        json_object_put(cmd);
        int32_t words[3];
        std::string body, text;
        ASSERT_TRUE(peer.ReadMessage(words, &body, 5000));
        EXPECT_EQ(12, words[0]);
        EXPECT_EQ(1, words[1]);
        EXPECT_EQ(c.body, words[2]);
        ASSERT_TRUE(Decrypt(DefaultKey(), body, &text));
        EXPECT_EQ(c.text, text);
    }
}

TEST_F(AppServer, ResponseAddsCommandToData) {
    Start();
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.2"));
    std::string reply;
    ASSERT_TRUE(peer.Ask(R"({"command":"echo","vol":3,"list":[1,2]})", &reply));
    EXPECT_EQ(R"({"vol":3,"list":[1,2],"command":"echo"})", reply);
    ASSERT_TRUE(WaitCalls(1));
    Call c;
    {
        std::lock_guard<std::mutex> lock(calls_mutex);
        c = calls[0];
    }
    appserver_cli_info owner = {};
    owner.cli_in.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &owner.cli_in.sin_addr);
    owner.client_fd = c.fd;
    char cmd[] = "state";
    EXPECT_EQ(0, orvan_appserver_response(cmd, nullptr, &owner));
    ASSERT_TRUE(peer.ReadText(&reply, 5000));
    EXPECT_EQ(R"({"command":"state"})", reply);
    EXPECT_EQ(-1, orvan_appserver_response(nullptr, nullptr, &owner));
    EXPECT_EQ(1, CountLines(Log(), "command and data is NULL"));
    // The right address with another socket is not that client.
    owner.client_fd = c.fd + 100;
    EXPECT_EQ(-1, orvan_appserver_response(cmd, nullptr, &owner));
    EXPECT_EQ(
        1, CountLines(Log(), "no such client: fd " + std::to_string(c.fd + 100) + " ip 127.0.0.2"));
    EXPECT_EQ(-1, orvan_appserver_response(cmd, nullptr, nullptr));
}

TEST_F(AppServer, WrongPaddingDropsOnlyThatClient) {
    Start();
    AppPeer good(DefaultKey()), bad(DefaultKey());
    ASSERT_TRUE(good.Connect("127.0.0.3"));
    ASSERT_TRUE(bad.Connect("127.0.0.4"));
    // 32 bytes whose last decrypted byte is 32: the pad is not below 32.
    std::string plain(32, 'x');
    plain[31] = 32;
    std::string body = Encrypt(DefaultKey(), plain).substr(0, 32);
    ASSERT_EQ(plain, DecryptRaw(DefaultKey(), body));
    ASSERT_TRUE(bad.SendRaw(Header(32) + body));
    EXPECT_TRUE(bad.WaitClosed(5000));
    EXPECT_EQ(1, CountLines(Log(), "pad(32) > align_len(32)"));
    std::string reply;
    ASSERT_TRUE(good.Ask(R"({"command":"echo"})", &reply));
    EXPECT_EQ(R"({"command":"echo"})", reply);
    std::lock_guard<std::mutex> lock(calls_mutex);
    EXPECT_EQ(1u, calls.size());
}

// A body encrypted from plain bytes as they are (length a multiple of 16):
// the first blocks of a padded encryption are those of the plain text.
std::string EncryptExact(const std::string &plain) {
    return Encrypt(DefaultKey(), plain).substr(0, plain.size());
}

TEST_F(AppServer, PadCountClearsTheEndAndTheTextEndsAtTheFirstZero) {
    Start();
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.5"));
    const std::string text = R"({"command":"echo","n":1})";  // 24 bytes
    struct Case {
        const char *name;
        std::string plain;
    } cases[] = {
        // Zero padding: the count is 0 and nothing is cleared.
        {"zeros", text + std::string(8, '\0')},
        // A count beyond one block clears bytes that are not the count.
        {"count 20 in 48", text + std::string(1, '\0') + std::string(22, 'y') + '\x14'},
        {"count 46 in 48", "{}" + std::string(45, 'y') + '\x2e'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0u, c.plain.size() % 16);
        ASSERT_TRUE(
            peer.SendRaw(Header(static_cast<int32_t>(c.plain.size())) + EncryptExact(c.plain)));
    }
    ASSERT_TRUE(WaitCalls(std::size(cases)));
    std::lock_guard<std::mutex> lock(calls_mutex);
    EXPECT_EQ(R"({"n":1})", calls[0].data);
    EXPECT_EQ(R"({"n":1})", calls[1].data);
    EXPECT_EQ("{}", calls[2].data);
    EXPECT_EQ(0, CountLines(Log(), kErr)) << Log();
}

TEST_F(AppServer, BodyWithNoTextLeftDropsTheClient) {
    Start();
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.5"));
    ASSERT_TRUE(peer.SendRaw(Header(32) + EncryptExact(std::string(32, '\0'))));
    EXPECT_TRUE(peer.WaitClosed(5000));
    EXPECT_EQ(1, CountLines(Log(), "aes decrypt failed, ret = 0"));
}

TEST_F(AppServer, SecondConnectionFromSameAddressClosesFirst) {
    Start();
    AppPeer first(DefaultKey()), second(DefaultKey()), other(DefaultKey());
    ASSERT_TRUE(first.Connect("127.0.0.5"));
    ASSERT_TRUE(other.Connect("127.0.0.6"));
    std::string reply;
    ASSERT_TRUE(first.Ask(R"({"command":"echo","n":1})", &reply));
    ASSERT_TRUE(second.Connect("127.0.0.5"));
    EXPECT_TRUE(first.WaitClosed(5000));
    ASSERT_TRUE(second.Ask(R"({"command":"echo","n":2})", &reply));
    EXPECT_EQ(R"({"n":2,"command":"echo"})", reply);
    // A notice reaches the two connected clients, once each.
    ASSERT_TRUE(other.SendCommand(R"({"command":"shout","n":3})"));
    for (AppPeer *p : {&other, &second}) {
        ASSERT_TRUE(p->ReadText(&reply, 5000));
        EXPECT_EQ(R"({"n":3,"command":"shout"})", reply);
    }
    EXPECT_FALSE(second.ReadText(&reply, 300));
}

TEST_F(AppServer, NotifyWithoutClientsSucceeds) {
    Start();
    char cmd[] = "volume", data[] = R"({"vol":5})";
    EXPECT_EQ(0, orvan_appserver_notify(cmd, data));
    char bad[] = "not json";
    EXPECT_EQ(-1, orvan_appserver_notify(cmd, bad));
    EXPECT_EQ(-1, orvan_appserver_notify(nullptr, nullptr));
}

int OpenAnnouncementListener() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(APPSERVER_UDP_PORT);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string ReadAnnouncement(int fd, int timeout_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return "";
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

TEST_F(AppServer, AnnouncesNameIpAndMacByBroadcast) {
    int udp = OpenAnnouncementListener();
    ASSERT_GE(udp, 0);
    Start();
    EXPECT_EQ(R"({"name":"Harmovista-c0a83202","ip":"192.168.50.2","mac":"02:00:c0:a8:32:02"})",
              ReadAnnouncement(udp, 5000));
    char name[] = "Living room";
    const char *text = orvan_appserver_rename(name);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(R"({"name":"Living room","ip":"192.168.50.2","mac":"02:00:c0:a8:32:02"})", text);
    // The next announcements carry the new name.
    std::string seen;
    for (int i = 0; i < 3 && seen.find("Living room") == std::string::npos; i++) {
        seen = ReadAnnouncement(udp, 4000);
    }
    EXPECT_EQ(R"({"name":"Living room","ip":"192.168.50.2","mac":"02:00:c0:a8:32:02"})", seen);
    close(udp);
}

TEST_F(AppServer, RenameAcceptsNamesBelowThirtyTwoCharacters) {
    std::string n31(31, 'a'), n32(32, 'b');
    char *text = orvan_appserver_rename(&n31[0]);
    ASSERT_NE(nullptr, text);
    EXPECT_NE(nullptr, strstr(text, ("\"name\":\"" + n31 + "\"").c_str()));
    std::string kept = text;
    EXPECT_EQ(nullptr, orvan_appserver_rename(&n32[0]));
    EXPECT_EQ(1, CountLines(Log(), "devicename too long(32, expect < 32)"));
    char *def = orvan_appserver_rename(nullptr);
    ASSERT_NE(nullptr, def);
    EXPECT_NE(nullptr, strstr(def, "\"name\":\"Harmovista-c0a83202\""));
    EXPECT_NE(kept, def);
}

TEST_F(AppServer, AmazonScopeCallsTheOutsideLibrary) {
    unlink("/tmp/amazon_calls.txt");
    Start();
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.2"));
    ASSERT_TRUE(peer.SendCommand(
        R"({"scope":"amazon","authorizationCode":"ANdx","clientId":"amzn1.app","codeVerifier":"v3r","extra":1})"));
    ASSERT_TRUE(peer.SendCommand(R"({"scope":"amazon","redirectUri":"https://r/"})"));
    // The handler sees commands after them, so both calls are done by then.
    std::string reply;
    ASSERT_TRUE(peer.Ask(R"({"command":"echo"})", &reply));
    EXPECT_EQ("ANdx|(null)|amzn1.app|v3r\n(null)|https://r/|(null)|(null)\n",
              Slurp("/tmp/amazon_calls.txt"));
    std::lock_guard<std::mutex> lock(calls_mutex);
    EXPECT_EQ(1u, calls.size());
}

TEST_F(AppServer, MultiroomReplyGoesBackUnchanged) {
    unlink("/tmp/mulroom_calls.txt");
    Start();
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.2"));
    const std::string cmd = R"({ "scope": "multiroom", "command": "join", "group": 7 })";
    for (int round = 0; round < 2; round++) {
        std::string reply;
        ASSERT_TRUE(peer.Ask(cmd, &reply));
        EXPECT_EQ("{ \"room\" :  \"hall\", \"heard\" : " + std::to_string(cmd.size()) + " }",
                  reply);
    }
    EXPECT_EQ(cmd + "\n" + cmd + "\n", Slurp("/tmp/mulroom_calls.txt"));
    std::lock_guard<std::mutex> lock(calls_mutex);
    EXPECT_TRUE(calls.empty());
}

// 32 random bytes that no sender with the key would produce: their last
// decrypted byte is not below 32.
std::string Garbage() {
    std::mt19937 rng(7);
    for (;;) {
        std::string body(32, '\0');
        for (char &c : body) c = static_cast<char>(rng());
        if (static_cast<unsigned char>(DecryptRaw(DefaultKey(), body).back()) >= 32)
            return body;
    }
}

TEST_F(AppServer, HostileFramingDropsOnlyTheSender) {
    Start();
    AppPeer good(DefaultKey());
    ASSERT_TRUE(good.Connect("127.0.0.2"));
    std::string valid = Encrypt(DefaultKey(), R"({"command":"nop"})");
    struct Case {
        const char *name;
        std::string bytes;
        bool then_close;
    } cases[] = {
        {"length 0", Header(0), false},
        {"length -1", Header(-1), false},
        {"length 17", Header(17) + std::string(17, 'a'), false},
        {"length 1000000000", Header(1000000000), false},
        {"header then silence", Header(32), false},
        {"body cut short", Header(32) + valid.substr(0, 10), true},
        {"header cut short", Header(32).substr(0, 7), true},
        {"garbage ciphertext", Header(32) + Garbage(), false},
    };
    int seq = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int before = CountLines(Log(), kErr);
        AppPeer hostile(DefaultKey());
        ASSERT_TRUE(hostile.Connect("127.0.0.66"));
        ASSERT_TRUE(hostile.SendRaw(c.bytes));
        if (c.then_close) {
            shutdown(hostile.fd(), SHUT_WR);
        }
        // The well-behaved client is served while the hostile one is dealt with.
        std::string reply;
        std::string cmd = R"({"command":"echo","seq":)" + std::to_string(++seq) + "}";
        ASSERT_TRUE(good.Ask(cmd, &reply));
        EXPECT_EQ(R"({"seq":)" + std::to_string(seq) + R"(,"command":"echo"})", reply);
        EXPECT_TRUE(hostile.WaitClosed(6000));
        ASSERT_TRUE(good.Ask(cmd, &reply));
        EXPECT_EQ(1, CountLines(Log(), kErr) - before) << Log();
    }
    std::lock_guard<std::mutex> lock(calls_mutex);
    EXPECT_EQ(2 * std::size(cases), calls.size());
}

TEST_F(AppServer, NoFreeDescriptorBacksOffAndServesConnectedClients) {
    Start();
    AppPeer good(DefaultKey());
    ASSERT_TRUE(good.Connect("127.0.0.2"));
    std::string reply;
    ASSERT_TRUE(good.Ask(R"({"command":"echo"})", &reply));
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    struct rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    std::vector<int> filler;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        filler.push_back(fd);
    }
    const bool full = errno == EMFILE && !filler.empty();
    // A client that connects while the process has no descriptor to spare
    // (it takes the last one): the kernel completes its connection, the
    // server cannot take it.
    if (full) {
        close(filler.back());
        filler.pop_back();
    }
    AppPeer waiting(DefaultKey());
    const bool connected = waiting.Connect("127.0.0.3");
    usleep(1500 * 1000);
    // The connected client is still served, and the whole wait costs one line.
    bool served = good.Ask(R"({"command":"echo","while":"full"})", &reply);
    // A descriptor frees: the waiting client is taken within the longest back-off.
    if (!filler.empty()) {
        close(filler.back());
        filler.pop_back();
    }
    bool taken = waiting.Ask(R"({"command":"echo","then":"free"})", &reply, 3000);
    for (int fd : filler) {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    int lines = CountLines(Log(), "accept failed: Too many open files");
    ASSERT_TRUE(full);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(served);
    EXPECT_EQ(1, lines) << Log();
    EXPECT_TRUE(taken);
    EXPECT_EQ(R"({"then":"free","command":"echo"})", reply);
}

long RssKb() {
    std::istringstream in(Slurp("/proc/self/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

TEST_F(AppServer, ClientSendingWithoutPauseNeitherStarvesOthersNorFillsMemory) {
    Start();
    struct Case {
        const char *name, *command;
        bool reads_replies;
    } cases[] = {
        {"unanswered commands to a slow handler", "drip", false},
        {"answered commands, replies read", "flood", true},
    };
    AppPeer good(DefaultKey());
    ASSERT_TRUE(good.Connect("127.0.0.2"));
    int seq = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppPeer flooder(DefaultKey());
        ASSERT_TRUE(flooder.Connect("127.0.0.70"));
        // About 64 KiB of whole commands, sent over and over.
        std::string burst;
        std::string one = R"({"command":")" + std::string(c.command) + R"(","n":1})";
        while (burst.size() < 65536) {
            std::string body = Encrypt(DefaultKey(), one);
            burst += Header(static_cast<int32_t>(body.size())) + body;
        }
        long rss_before = RssKb();
        floods = 0;
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            while (!stop && flooder.SendRaw(burst)) {
            }
        });
        std::thread reader;
        if (c.reads_replies) {
            reader = std::thread([&] {
                std::vector<char> buf(65536);
                while (!stop && recv(flooder.fd(), buf.data(), buf.size(), 0) > 0) {
                }
            });
        }
        // The flood is under way before the well-behaved client speaks.
        for (int i = 0; i < 500 && floods == 0; i++) usleep(10 * 1000);
        std::string failure;
        for (int k = 0; k < 5 && failure.empty(); k++) {
            std::string cmd = R"({"command":"echo","seq":)" + std::to_string(++seq) + "}";
            std::string want = R"({"seq":)" + std::to_string(seq) + R"(,"command":"echo"})";
            std::string reply;
            if (!good.Ask(cmd, &reply, 5000)) {
                failure = "no reply to " + cmd;
            } else if (reply != want) {
                failure = "reply " + reply + " to " + cmd;
            }
        }
        long rss_after = RssKb();
        long flooded = floods;
        stop = true;
        shutdown(flooder.fd(), SHUT_RDWR);
        sender.join();
        if (reader.joinable())
            reader.join();
        EXPECT_EQ("", failure);
        EXPECT_GT(flooded, 0) << "the flooding client is served too";
        // Waiting commands are held in the sender's socket, not in ours.
        EXPECT_LT(rss_after - rss_before, 64 * 1024) << rss_before << " kB before";
    }
}

TEST_F(AppServer, HundredClientsFiftyCommandsEach) {
    Start();
    const int kClients = 100, kCommands = 50;
    // All connected at once: each one is answered before the next connects,
    // since a burst beyond the listen backlog is the kernel's to refuse.
    std::vector<std::unique_ptr<AppPeer>> peers;
    for (int i = 0; i < kClients; i++) {
        peers.emplace_back(new AppPeer(DefaultKey()));
        std::string ip = "127.0.1." + std::to_string(i + 1), reply;
        ASSERT_TRUE(peers[i]->Connect(ip.c_str())) << ip;
        ASSERT_TRUE(peers[i]->Ask(R"({"command":"echo"})", &reply)) << ip;
    }
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; i++) {
        threads.emplace_back([i, &failures, &peers] {
            AppPeer &peer = *peers[i];
            std::string pad(i * 7 % 90, 'p');
            // All commands first, then the replies: they queue up on the server.
            for (int j = 0; j < kCommands; j++) {
                std::string cmd = R"({"command":"echo","c":)" + std::to_string(i) + R"(,"j":)" +
                                  std::to_string(j) + R"(,"pad":")" + pad + "\"}";
                if (!peer.SendCommand(cmd)) {
                    failures[i] = "send failed";
                    return;
                }
            }
            for (int j = 0; j < kCommands; j++) {
                std::string reply;
                std::string want = R"({"c":)" + std::to_string(i) + R"(,"j":)" + std::to_string(j) +
                                   R"(,"pad":")" + pad + R"(","command":"echo"})";
                if (!peer.ReadText(&reply, 30000) || reply != want) {
                    failures[i] = "reply " + std::to_string(j) + ": " + reply;
                    return;
                }
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kClients; i++) {
        EXPECT_EQ("", failures[i]) << "client " << i;
    }
    std::lock_guard<std::mutex> lock(calls_mutex);
    EXPECT_EQ(static_cast<size_t>(kClients * (kCommands + 1)), calls.size());
    EXPECT_EQ(0, CountLines(Log(), kErr));
}

TEST_F(AppServer, KeyAndVectorComeFromSettings) {
    const char key[] = "0123456789abcdef", iv[] = "00112233445566778899aabbccddeeff";
    ASSERT_EQ(0, orvan_ini_setkey(APPSERVER_SETTINGS, "aes", "key", key));
    ASSERT_EQ(0, orvan_ini_setkey(APPSERVER_SETTINGS, "aes", "iv", iv));
    Start();
    AppPeer peer(MakeKey(key, iv));
    ASSERT_TRUE(peer.Connect("127.0.0.2"));
    std::string reply;
    ASSERT_TRUE(peer.Ask(R"({"command":"echo","k":1})", &reply));
    EXPECT_EQ(R"({"k":1,"command":"echo"})", reply);
    // A malformed vector gives the built-in one; the key stays the setting's.
    orvan_appserver_shutdown();
    ASSERT_EQ(0, orvan_ini_setkey(APPSERVER_SETTINGS, "aes", "iv", "too short"));
    Start();
    EXPECT_EQ(1, CountLines(Log(), "is not 32 hex digits, using the built-in vector"));
    AppPeer mixed(MakeKey(key, "5a4a66163ada06a6ca7a96862a4af616"));
    ASSERT_TRUE(mixed.Connect("127.0.0.2"));
    ASSERT_TRUE(mixed.Ask(R"({"command":"echo","k":2})", &reply));
    EXPECT_EQ(R"({"k":2,"command":"echo"})", reply);
    // Neither value is ever written out.
    EXPECT_EQ(std::string::npos, Log().find(key));
}

std::string RunAppclient(std::vector<std::string> args, int *status) {
    int out[2];
    EXPECT_EQ(0, pipe(out));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    args.insert(args.begin(), APPCLIENT_PATH);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    EXPECT_EQ(0, posix_spawn(&pid, APPCLIENT_PATH, &fa, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
    close(out[0]);
    waitpid(pid, status, 0);
    return text;
}

TEST_F(AppServer, SampleClientPrintsTheDecryptedReply) {
    Start();
    int status = -1;
    std::string out =
        RunAppclient({"-b", "127.0.0.7", "-w", "1000", R"({"command":"echo","v":9})"}, &status);
    EXPECT_EQ("{\"v\":9,\"command\":\"echo\"}\n", out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // No reply within the wait: exit status 1.
    out = RunAppclient({"-b", "127.0.0.7", "-w", "300", R"({"command":"quiet"})"}, &status);
    EXPECT_EQ("", out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST_F(AppServer, ShutdownClosesClientsAndPort) {
    Start();
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.2"));
    std::string reply;
    ASSERT_TRUE(peer.Ask(R"({"command":"echo"})", &reply));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, orvan_appserver_shutdown());
    // The listener leaves within half a second, the announcer at once.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(peer.WaitClosed(1000));
    AppPeer late(DefaultKey());
    EXPECT_FALSE(late.Connect("127.0.0.3"));
    // And it starts again.
    Start();
    ASSERT_TRUE(late.Connect("127.0.0.3"));
    ASSERT_TRUE(late.Ask(R"({"command":"echo","again":true})", &reply));
    EXPECT_EQ(R"({"again":true,"command":"echo"})", reply);
}

TEST_F(AppServer, PortInUseEndsTheServerQuietly) {
    int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;  // earlier tests' connections may linger on the port
    setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(APPSERVER_TCP_PORT);
    ASSERT_EQ(0, bind(blocker, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)));
    ASSERT_EQ(0, listen(blocker, 1));
    ASSERT_EQ(0, orvan_appserver_register_callback(0, Handler));
    for (int i = 0; i < 100 && CountLines(Log(), "socket bind failed: ") == 0; i++) {
        usleep(10 * 1000);
    }
    EXPECT_EQ(1, CountLines(Log(), "socket bind failed: Address already in use"));
    EXPECT_EQ(0, orvan_appserver_shutdown());
    close(blocker);
    // Once the port is free it starts as usual.
    Start();
    AppPeer peer(DefaultKey());
    ASSERT_TRUE(peer.Connect("127.0.0.2"));
    std::string reply;
    ASSERT_TRUE(peer.Ask(R"({"command":"echo"})", &reply));
}

TEST(AppServerStart, NullCallbackIsRefused) {
    EXPECT_EQ(-1, orvan_appserver_register_callback(0, nullptr));
}

}  // namespace
