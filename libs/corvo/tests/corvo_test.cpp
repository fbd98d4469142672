#include "libs/corvo/corvo.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

const char kAppId[] = "testbox";
const char kRobotKey[] = "00112233445566778899aabbccddeeff";
const char kUserId[] = "19912345678";
const char kSn[] = "SN0000000042X";
const char kDeviceId[] = "654321";

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Request {
    std::string service, path, raw, content_type;
    bool sig_ok = false;
};

struct Plan {
    std::string mode = "answer";
    std::string body = "{}";
};

std::string form_a(const std::string &songs) {
    return R"({"code":0,"content":{"data":{"musicInfo":)" + songs + "}}}";
}

std::string form_b(const std::string &type, const std::string &songs) {
    return R"({"content":{"cmdType":")" + type + R"(","cmdData":{"data":{"musicInfo":)" + songs +
           "}}}}";
}

const char kTwoSongs[] =
    R"([{"artist":"Faye","songName":"Red Bean","songSourceAddr":"http://s/1.mp3","songID":"77"},)"
    R"({"artist":"Jay","songName":"Rice Field","songID":"78"}])";
const char kTwoSongsList[] =
    R"([{"artist":"Faye","songName":"Red Bean","url":"http://s/1.mp3","songID":"77"},)"
    R"({"artist":"Jay","songName":"Rice Field","songID":"78"}])";

class Corvo : public ::testing::Test {
  protected:
    static inline std::string dir, config, log;
    static inline pid_t stub = -1;

    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/corvo_test.XXXXXX";
        dir = mkdtemp(tmpl);
        config = dir + "/config.json";
        log = dir + "/requests.log";
        std::string port_file = dir + "/port";
        write_config({}, {});
        std::string device_port = std::to_string(CORVO_DEFAULT_DEVICE_PORT);
        const char *argv[] = {"python3",         CORVO_STUB,          config.c_str(), log.c_str(),
                              port_file.c_str(), device_port.c_str(), nullptr};
        ASSERT_EQ(posix_spawnp(&stub, "python3", nullptr, nullptr, (char **)argv, environ), 0);
        for (int i = 0; i < 200 && access(port_file.c_str(), F_OK) != 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        std::string port = slurp(port_file);
        ASSERT_FALSE(port.empty()) << "stub did not start";
        mkdir("/usr/data", 0755);
        // The device service keeps its default port.
        std::ofstream(CORVO_SETTINGS)
            << "[corvo]\nnlp_host=http://127.0.0.1:" << port
            << "\ndevice_host=http://127.0.0.1\napp_id=" << kAppId << "\nrobot_key=" << kRobotKey
            << "\nuser_id=" << kUserId << "\nsn=" << kSn << "\ndevice_id=" << kDeviceId << "\n";
    }

    static void TearDownTestSuite() {
        if (stub > 0) {
            kill(stub, SIGTERM);
            waitpid(stub, nullptr, 0);
        }
    }

    static void write_config(const Plan &nlp, const Plan &device) {
        json_object *o = json_object_new_object();
        json_object_object_add(o, "app_id", json_object_new_string(kAppId));
        json_object_object_add(o, "robot_key", json_object_new_string(kRobotKey));
        for (auto [name, plan] : {std::pair{"nlp", &nlp}, std::pair{"device", &device}}) {
            json_object *p = json_object_new_object();
            json_object_object_add(p, "mode", json_object_new_string(plan->mode.c_str()));
            json_object_object_add(p, "body", json_object_new_string(plan->body.c_str()));
            json_object_object_add(o, name, p);
        }
        std::ofstream(config) << json_object_to_json_string(o);
        json_object_put(o);
    }

    void SetUp() override { std::ofstream(log, std::ios::trunc).close(); }

    static std::vector<Request> requests() {
        std::vector<Request> out;
        std::istringstream lines(slurp(log));
        std::string line;
        while (std::getline(lines, line)) {
            json_object *o = json_tokener_parse(line.c_str());
            if (o == nullptr)
                continue;
            Request r;
            json_object *v;
            if (json_object_object_get_ex(o, "service", &v))
                r.service = json_object_get_string(v);
            if (json_object_object_get_ex(o, "path", &v))
                r.path = json_object_get_string(v);
            if (json_object_object_get_ex(o, "raw", &v))
                r.raw = json_object_get_string(v);
            if (json_object_object_get_ex(o, "content_type", &v) && v)
                r.content_type = json_object_get_string(v);
            if (json_object_object_get_ex(o, "sig_ok", &v))
                r.sig_ok = json_object_get_boolean(v);
            out.push_back(r);
            json_object_put(o);
        }
        return out;
    }

    static std::string services(const std::vector<Request> &reqs) {
        std::string s;
        for (auto &r : reqs) s += (s.empty() ? "" : ",") + r.service;
        return s;
    }

    // The settings file has no device_port: the notice of every query of
    // the process is counted.
    static constexpr const char *kPortNotice = "no device_port in " CORVO_SETTINGS;
    static inline int port_notices = 0;

    // Runs a query; returns its result ("<null>" for none) and its stderr.
    static std::pair<std::string, std::string> sem(const char *text) {
        testing::internal::CaptureStderr();
        char *r = orvan_corvo_sem(text);
        std::string err = testing::internal::GetCapturedStderr();
        for (size_t at = 0; (at = err.find(kPortNotice, at)) != std::string::npos; at++) {
            port_notices++;
        }
        std::string s = r ? r : "<null>";
        free(r);
        return {s, err};
    }

    static std::string musiclist() {
        char *l = orvan_corvo_get_musiclist();
        std::string s = l ? l : "<null>";
        free(l);
        return s;
    }
};

std::string sha1_hex(const std::string &s) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_sha1(), nullptr);
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < n; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

uint32_t now_ms32() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return (uint32_t)tv.tv_sec * 1000u + (uint32_t)(tv.tv_usec / 1000);
}

TEST_F(Corvo, FirstServiceAnswersWithMusic) {
    write_config({"answer", form_a(kTwoSongs)}, {"answer", form_b("media", "[]")});
    uint32_t t0 = now_ms32();
    auto [result, err] = sem("play something by Faye");
    uint32_t t1 = now_ms32();
    EXPECT_EQ(result, "music");
    EXPECT_EQ(musiclist(), kTwoSongsList);
    auto reqs = requests();
    ASSERT_EQ(services(reqs), "nlp");
    EXPECT_TRUE(reqs[0].sig_ok);
    EXPECT_EQ(reqs[0].path, "/nlp_smart_cloud/Query");
    EXPECT_EQ(reqs[0].content_type, "application/json; charset=utf-8");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        reqs[0].raw, m,
        std::regex(R"re(\{"appId":"testbox","robotId":"00112233445566778899aabbccddeeff",)re"
                   R"re("timestamp":([0-9]+),"nlpTxt":"play something by Faye",)re"
                   R"re("signature":"([0-9a-f]{40})","deviceId":"654321"\})re")))
        << reqs[0].raw;
    uint32_t ts = (uint32_t)std::stoul(m[1]);
    EXPECT_LE(ts - t0, t1 - t0);  // inside the window, modulo 2^32
    EXPECT_EQ(m[2], sha1_hex(std::string(kAppId) + kRobotKey + m[1].str()));
}

TEST_F(Corvo, SecondServiceIsTriedWithoutMusicInfo) {
    const char *song = R"([{"songName":"Only Name","songSourceAddr":"http://s/9.mp3"}])";
    for (const char *first :
         {R"({"content":{"data":{"weather":"sunny"}}})",
          R"({"content":{"data":{"musicInfo":{"not":"an array"}}}})", "not json at all"}) {
        SetUp();
        write_config({"answer", first}, {"answer", form_b("media", song)});
        auto [result, err] = sem("next song");
        EXPECT_EQ(result, "music") << first;
        EXPECT_EQ(musiclist(), R"([{"songName":"Only Name","url":"http://s/9.mp3"}])");
        auto reqs = requests();
        ASSERT_EQ(services(reqs), "nlp,device");
        EXPECT_EQ(reqs[1].path, "/DeviceServer/device");
        EXPECT_EQ(reqs[1].content_type, "application/json; charset=utf-8");
        EXPECT_EQ(reqs[1].raw,
                  R"({"appId":"testbox","robotId":"00112233445566778899aabbccddeeff",)"
                  R"("protocolVersion":"1.0.0.0","userId":"19912345678","sn":"SN0000000042X",)"
                  R"("boxVersion":"","appVersion":"",)"
                  R"("content":{"commandType":"NLPCommand","nlpData":"next song"}})");
    }
}

TEST_F(Corvo, TransportFailureMovesOn) {
    write_config({"drop", ""}, {"answer", form_b("media", kTwoSongs)});
    auto [result, err] = sem("anything");
    EXPECT_EQ(result, "music");
    EXPECT_EQ(musiclist(), kTwoSongsList);
    EXPECT_TRUE(std::regex_search(
        err,
        std::regex(
            R"((^|\n)\[CORVO\] \[ERROR\] [a-z_]+ \[[0-9]+\] : curl_easy_perform errno 52\n$)")))
        << err;
}

TEST_F(Corvo, EndlessAnswerIsCutAtTheCapAndTheNextServiceTried) {
    write_config({"endless", ""}, {"answer", form_b("media", kTwoSongs)});
    auto [result, err] = sem("anything");
    EXPECT_EQ(result, "music");
    EXPECT_EQ(musiclist(), kTwoSongsList);
    EXPECT_NE(err.find("answer longer than 4194304 bytes, refused\n"), std::string::npos) << err;
    // curl's own error for a transfer its writer stopped.
    EXPECT_NE(err.find("curl_easy_perform errno 23\n"), std::string::npos) << err;
}

TEST_F(Corvo, BothFailingFreesTheList) {
    write_config({"answer", form_a(kTwoSongs)}, {"answer", "{}"});
    ASSERT_EQ(sem("first").first, "music");
    ASSERT_NE(musiclist(), "<null>");
    struct {
        const char *what;
        Plan nlp, device;
        const char *expect_err;
    } cases[] = {
        {"device not media", {"answer", "{}"}, {"answer", form_b("weather", kTwoSongs)}, ""},
        {"device without type", {"answer", "{}"}, {"answer", R"({"content":{}})"}, ""},
        {"device unparsable", {"answer", "{}"}, {"answer", "<html>"}, "json_tokener_parse error\n"},
        {"both dropped", {"drop", ""}, {"drop", ""}, "curl_easy_perform errno 52\n"},
    };
    for (auto &c : cases) {
        SetUp();
        write_config({"answer", form_a(kTwoSongs)}, {"answer", "{}"});
        ASSERT_EQ(sem("fill").first, "music");
        SetUp();
        write_config(c.nlp, c.device);
        auto [result, err] = sem("fail");
        EXPECT_EQ(result, "<null>") << c.what;
        EXPECT_EQ(musiclist(), "<null>") << c.what;
        EXPECT_EQ(services(requests()), "nlp,device") << c.what;
        EXPECT_NE(err.find(c.expect_err), std::string::npos) << c.what << ": " << err;
        EXPECT_TRUE(std::regex_search(
            err, std::regex(R"(\[CORVO\] \[ERROR\] [a-z_]+ \[[0-9]+\] : corvo sem error\.\n$)")))
            << c.what << ": " << err;
    }
}

TEST_F(Corvo, SuccessReplacesTheList) {
    write_config({"answer", form_a(kTwoSongs)}, {"answer", "{}"});
    ASSERT_EQ(sem("one").first, "music");
    write_config({"answer", form_a(R"([{"artist":"Solo","songID":"1"}])")}, {"answer", "{}"});
    ASSERT_EQ(sem("two").first, "music");
    EXPECT_EQ(musiclist(), R"([{"artist":"Solo","songID":"1"}])");
}

TEST_F(Corvo, MissingKeyIsToldOncePerProcess) {
    write_config({"answer", form_a(kTwoSongs)}, {"answer", "{}"});
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(sem("play").first, "music");
    }
    EXPECT_EQ(port_notices, 1);
}

TEST_F(Corvo, NullTextDoesNothing) {
    auto [result, err] = sem(nullptr);
    EXPECT_EQ(result, "<null>");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(requests().empty());
}

TEST_F(Corvo, WrongRobotKeyIsRejectedByTheFirstService) {
    std::string saved = slurp(CORVO_SETTINGS);
    std::ofstream(CORVO_SETTINGS) << std::regex_replace(
        saved, std::regex("robot_key=[^\n]*"), "robot_key=ffffffffffffffffffffffffffffffff");
    write_config({"answer", form_a(kTwoSongs)}, {"answer", "{}"});
    auto [result, err] = sem("play");
    std::ofstream(CORVO_SETTINGS) << saved;
    auto reqs = requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_FALSE(reqs[0].sig_ok);
    EXPECT_EQ(result, "<null>");
}

}  // namespace
