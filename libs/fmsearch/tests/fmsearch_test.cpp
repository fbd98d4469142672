#include "libs/fmsearch/fmsearch.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

const char kAppKey[] = "0123456789abcdef0123456789abcdef";
const char kSecret[] = "s3cr3t-of-the-test-0123456789xyz";
const char kToken[] = "tok-7f3a9c";
const char kDeviceId[] = "0200c0a83202";  // the sandbox's wlan0

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Request {
    std::string path, method, raw;
    std::map<std::string, std::string> params;
    bool sig_ok;
};

class Search : public ::testing::Test {
  protected:
    static inline std::string dir, config, log;
    static inline pid_t stub = -1;

    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/fmsearch_test.XXXXXX";
        dir = mkdtemp(tmpl);
        config = dir + "/config.json";
        log = dir + "/requests.log";
        std::string port_file = dir + "/port";
        write_config({});
        const char *argv[] = {"python3",   XIMALAYA_STUB,     config.c_str(),
                              log.c_str(), port_file.c_str(), nullptr};
        ASSERT_EQ(posix_spawnp(&stub, "python3", nullptr, nullptr, (char **)argv, environ), 0);
        for (int i = 0; i < 200 && access(port_file.c_str(), F_OK) != 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        std::string port = slurp(port_file);
        ASSERT_FALSE(port.empty()) << "stub did not start";
        mkdir("/usr/data", 0755);
        std::ofstream(FMSEARCH_SETTINGS)
            << "[ximalaya]\nhost=http://127.0.0.1:" << port << "\napp_key=" << kAppKey
            << "\napp_secret=" << kSecret << "\n";
    }

    static void TearDownTestSuite() {
        if (stub > 0) {
            kill(stub, SIGTERM);
            waitpid(stub, nullptr, 0);
        }
    }

    struct Config {
        std::string expires_in = "7200";
        bool omit_token = false;
        bool endless = false;
        std::string secret = kSecret;
        std::string search_body =
            R"({"tracks":[{"play_url_32":"http://m/1.mp3"}],"total_count":1})";
    };

    static void write_config(const Config &c) {
        json_object *o = json_object_new_object();
        json_object_object_add(o, "secret", json_object_new_string(c.secret.c_str()));
        json_object_object_add(o, "token", json_object_new_string(kToken));
        json_object_object_add(o, "expires_in", json_object_new_string(c.expires_in.c_str()));
        json_object_object_add(o, "endless", json_object_new_boolean(c.endless));
        json_object_object_add(o, "omit_token", json_object_new_boolean(c.omit_token));
        json_object_object_add(o, "search_body", json_object_new_string(c.search_body.c_str()));
        std::ofstream(config) << json_object_to_json_string(o);
        json_object_put(o);
    }

    void SetUp() override {
        write_config({});
        std::ofstream(log, std::ios::trunc).close();
        // Every test starts without a token.
        pthread_mutex_lock(&ximalaya_access_token.mutex);
        free(ximalaya_access_token.token);
        ximalaya_access_token.token = nullptr;
        ximalaya_access_token.expire = 0;
        pthread_mutex_unlock(&ximalaya_access_token.mutex);
    }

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
            json_object_object_get_ex(o, "path", &v);
            r.path = json_object_get_string(v);
            json_object_object_get_ex(o, "method", &v);
            r.method = json_object_get_string(v);
            json_object_object_get_ex(o, "raw", &v);
            r.raw = json_object_get_string(v);
            json_object_object_get_ex(o, "sig_ok", &v);
            r.sig_ok = json_object_get_boolean(v);
            json_object_object_get_ex(o, "params", &v);
            json_object_object_foreach(v, key, val) {
                r.params[key] = json_object_get_string(val);
            }
            out.push_back(r);
            json_object_put(o);
        }
        return out;
    }

    static std::string kinds(const std::vector<Request> &reqs) {
        std::string s;
        for (auto &r : reqs) s += r.path == "/search/tracks" ? "S" : "T";
        return s;
    }

    static std::string search(const char *text, int count) {
        char *answer = orvan_ximalaya_search_music(text, count);
        std::string s = answer ? answer : "<null>";
        free(answer);
        return s;
    }
};

TEST_F(Search, TokenThenSignedSearch) {
    time_t t0 = time(nullptr);
    EXPECT_EQ(search("jazz", 5),
              R"({"tracks":[{"play_url_32":"http://m/1.mp3"}],"total_count":1})");
    time_t t1 = time(nullptr);
    auto reqs = requests();
    ASSERT_EQ(kinds(reqs), "TS");
    const Request &tok = reqs[0];
    EXPECT_EQ(tok.method, "POST");
    EXPECT_TRUE(tok.sig_ok);
    EXPECT_EQ(tok.params.at("client_id"), kAppKey);
    EXPECT_EQ(tok.params.at("grant_type"), "client_credentials");
    EXPECT_EQ(tok.params.at("device_id"), kDeviceId);
    EXPECT_TRUE(std::regex_match(tok.params.at("nonce"), std::regex("[a-z]{8,31}")));
    // Milliseconds in 32 bits: the wrapped value of one of the seconds spanned.
    std::set<std::string> stamps;
    for (time_t t = t0; t <= t1; t++) stamps.insert(std::to_string((uint32_t)t * 1000u));
    EXPECT_TRUE(stamps.count(tok.params.at("timestamp"))) << tok.params.at("timestamp");
    // Parameters go out sorted by name, the signature last.
    EXPECT_TRUE(std::regex_match(
        tok.raw, std::regex("client_id=[^&]*&device_id=[^&]*&grant_type=[^&]*&nonce=[a-z]+"
                            "&timestamp=[0-9]+&sig=[0-9a-f]{32}")))
        << tok.raw;
    const Request &s = reqs[1];
    EXPECT_EQ(s.method, "GET");
    EXPECT_TRUE(s.sig_ok);
    EXPECT_EQ(s.raw, std::string("access_token=") + kToken + "&app_key=" + kAppKey +
                         "&category_id=2&client_os_type=4&count=5&device_id=" + kDeviceId +
                         "&page=1&q=jazz&sig=" + s.params.at("sig"));
    // Renewed ten minutes early.
    pthread_mutex_lock(&ximalaya_access_token.mutex);
    time_t expire = ximalaya_access_token.expire;
    pthread_mutex_unlock(&ximalaya_access_token.mutex);
    EXPECT_GE(expire, t0 + 7200 - 600);
    EXPECT_LE(expire, t1 + 7200 - 600);
}

TEST_F(Search, CountOutsideTheRangeAsksForTwenty) {
    struct {
        int count;
        const char *sent;
    } cases[] = {{0, "20"}, {99, "20"}, {98, "98"}, {1, "1"}, {-4, "20"}, {20, "20"}};
    for (auto &c : cases) {
        std::ofstream(log, std::ios::trunc).close();
        search("blues", c.count);
        auto reqs = requests();
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(reqs.back().params.at("count"), c.sent) << c.count;
        EXPECT_TRUE(reqs.back().sig_ok);
    }
}

TEST_F(Search, TokenIsReusedWithinItsLifetime) {
    search("a", 1);
    search("b", 2);
    search("c", 3);
    EXPECT_EQ(kinds(requests()), "TSSS");
}

TEST_F(Search, ShortLifetimeRenewsOnEverySearch) {
    for (int expires_in : {600, 1}) {
        SetUp();
        Config c;
        c.expires_in = std::to_string(expires_in);
        write_config(c);
        search("a", 1);
        search("b", 1);
        search("c", 1);
        EXPECT_EQ(kinds(requests()), "TSTSTS") << expires_in;
    }
    SetUp();
    Config c;
    c.expires_in = "601";
    write_config(c);
    search("a", 1);
    search("b", 1);
    EXPECT_EQ(kinds(requests()), "TSS");
}

// The platform's lifetime is held within what an expiry time can take: a
// huge one lasts FMSEARCH_TOKEN_LIFE_MAX, a negative one is renewed at once.
TEST_F(Search, LifetimeOfTheTokenIsClamped) {
    struct Case {
        const char *expires_in;
        long lasts;
    } cases[] = {
        {"9223372036854775807", FMSEARCH_TOKEN_LIFE_MAX - 600},
        {"-9223372036854775807", -600},
        {"2592001", FMSEARCH_TOKEN_LIFE_MAX - 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expires_in);
        SetUp();
        Config cfg;
        cfg.expires_in = c.expires_in;
        write_config(cfg);
        time_t before = time(nullptr);
        search("a", 1);
        time_t after = time(nullptr);
        pthread_mutex_lock(&ximalaya_access_token.mutex);
        time_t expire = ximalaya_access_token.expire;
        pthread_mutex_unlock(&ximalaya_access_token.mutex);
        EXPECT_GE(expire, before + c.lasts);
        EXPECT_LE(expire, after + c.lasts);
    }
}

TEST_F(Search, EndlessAnswerIsCutAtTheCap) {
    Config c;
    c.endless = true;
    write_config(c);
    testing::internal::CaptureStderr();
    EXPECT_EQ(search("a", 1), "<null>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("answer longer than 4194304 bytes, refused"), std::string::npos) << err;
    // The next search gets its answer, on the same token.
    write_config({});
    EXPECT_EQ(search("b", 1), Config().search_body);
    EXPECT_EQ(kinds(requests()), "TSS");
}

TEST_F(Search, TextIsEscapedOnTheWireButSignedPlain) {
    const char *text = "rock & roll = fun/\xc3\xbc?";
    search(text, 3);
    auto reqs = requests();
    ASSERT_EQ(kinds(reqs), "TS");
    EXPECT_TRUE(reqs[1].sig_ok);
    EXPECT_EQ(reqs[1].params.at("q"), text);
    EXPECT_NE(reqs[1].raw.find("&q=rock%20%26%20roll%20%3D%20fun%2F%C3%BC%3F&"), std::string::npos)
        << reqs[1].raw;
}

TEST_F(Search, WrongSecretIsRejectedByThePlatform) {
    Config c;
    c.secret = "another-secret-another-secret-00";
    write_config(c);
    testing::internal::CaptureStderr();
    EXPECT_EQ(search("x", 1), "<null>");
    std::string err = testing::internal::GetCapturedStderr();
    auto reqs = requests();
    ASSERT_EQ(kinds(reqs), "T");
    EXPECT_FALSE(reqs[0].sig_ok);
    EXPECT_NE(err.find("access_token is NULL"), std::string::npos);
}

TEST_F(Search, AnswerWithoutTokenGivesNoSearch) {
    Config c;
    c.omit_token = true;
    write_config(c);
    testing::internal::CaptureStderr();
    EXPECT_EQ(search("x", 1), "<null>");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(
        err, std::regex(R"(\[XIMALAYA\] \[ERROR\] [a-z_]+: [0-9]+: access_token is NULL\n)")))
        << err;
    EXPECT_EQ(kinds(requests()), "T");
    // Still none: the next search asks again.
    testing::internal::CaptureStderr();
    search("y", 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(kinds(requests()), "TT");
}

TEST_F(Search, ConcurrentSearchesShareOneRenewal) {
    std::vector<std::thread> threads;
    std::vector<std::string> answers(6);
    for (int i = 0; i < 6; i++) {
        threads.emplace_back([&, i] { answers[i] = search("together", 4); });
    }
    for (auto &t : threads) t.join();
    for (auto &a : answers) EXPECT_NE(a, "<null>");
    auto reqs = requests();
    EXPECT_EQ(kinds(reqs), "TSSSSSS");
    for (auto &r : reqs) EXPECT_TRUE(r.sig_ok);
}

TEST_F(Search, MissingKeyTakesItsDefault) {
    std::string saved = slurp(FMSEARCH_SETTINGS);
    std::string without_key = std::regex_replace(saved, std::regex("app_key=[^\n]*\n"), "");
    std::ofstream(FMSEARCH_SETTINGS) << without_key;
    testing::internal::CaptureStderr();
    search("x", 1);
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    search("y", 1);
    std::string again = testing::internal::GetCapturedStderr();
    std::ofstream(FMSEARCH_SETTINGS) << saved;
    auto reqs = requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].params.at("client_id"), FMSEARCH_DEFAULT_APP_KEY);
    EXPECT_TRUE(reqs[0].sig_ok);  // the secret still came from the file
    EXPECT_NE(err.find("no app_key in " FMSEARCH_SETTINGS), std::string::npos) << err;
    // Told once per process, not on every search.
    EXPECT_EQ(again.find("no app_key"), std::string::npos) << again;
}

TEST_F(Search, UrlsOfTheAnswer) {
    Config c;
    c.search_body =
        R"({"tracks":[{"play_url_64":"http://m/a64.mp3","play_url_32":"http://m/a32.mp3"},)"
        R"({"play_url_64":"http://m/b64.mp3"},{"play_url_32":"http://m/c32.mp3"}]})";
    write_config(c);
    char *answer = orvan_ximalaya_search_music("songs", 3);
    ASSERT_NE(answer, nullptr);
    char *urls[4] = {};
    ASSERT_EQ(orvan_ximalaya_parse_result(answer, XIMALAYA_PLAY_URL_64, urls, 4), 2);
    EXPECT_STREQ(urls[0], "http://m/a64.mp3");
    EXPECT_STREQ(urls[1], "http://m/b64.mp3");
    EXPECT_EQ(urls[2], nullptr);
    free(urls[0]);
    free(urls[1]);
    free(answer);
}

TEST(ParseResult, StopsAtTheFirstTrackWithoutTheUrl) {
    const std::string three_then_gap =
        R"({"tracks":[{"play_url_24_m4a":"u1"},{"play_url_24_m4a":"u2"},{"play_url_32":"x"},)"
        R"({"play_url_24_m4a":"u4"}]})";
    struct {
        const char *what;
        const char *json;
        int kind, max, want;
    } cases[] = {
        {"third lacks the kind", three_then_gap.c_str(), 2, 10, 2},
        {"max caps", three_then_gap.c_str(), 2, 1, 1},
        {"kind 4", three_then_gap.c_str(), 4, 10, 0},
        {"kind -1", three_then_gap.c_str(), -1, 10, 0},
        {"first lacks", three_then_gap.c_str(), 0, 10, 0},
        {"empty text stops", R"({"tracks":[{"play_url_32":"a"},{"play_url_32":""}]})", 0, 10, 1},
        {"non-text stops", R"({"tracks":[{"play_url_32":"a"},{"play_url_32":5}]})", 0, 10, 1},
        {"m4a 64", R"({"tracks":[{"play_url_64_m4a":"a"},{"play_url_64_m4a":"b"}]})", 3, 10, 2},
        {"no tracks", R"({"total":0})", 0, 10, 0},
        {"tracks not an array", R"({"tracks":{"play_url_32":"a"}})", 0, 10, 0},
        {"not json", "<html>", 0, 10, 0},
        {"null", nullptr, 0, 10, 0},
        {"max 0", three_then_gap.c_str(), 2, 0, 0},
    };
    for (auto &c : cases) {
        char *urls[10] = {};
        int n = orvan_ximalaya_parse_result(c.json, c.kind, urls, c.max);
        EXPECT_EQ(n, c.want) << c.what;
        for (int i = 0; i < 10; i++) {
            if (i < n) {
                EXPECT_NE(urls[i], nullptr) << c.what;
            } else {
                EXPECT_EQ(urls[i], nullptr) << c.what;
            }
            free(urls[i]);
        }
    }
    char *urls[2] = {};
    ASSERT_EQ(orvan_ximalaya_parse_result(three_then_gap.c_str(), 2, urls, 2), 2);
    EXPECT_STREQ(urls[0], "u1");
    EXPECT_STREQ(urls[1], "u2");
    free(urls[0]);
    free(urls[1]);
}

}  // namespace
