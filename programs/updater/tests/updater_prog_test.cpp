// The updater program on the simulated device: real HTTP server on loopback,
// wget, flash_erase and reboot stand-ins, the network manager, player and
// tone services of the sandbox. Each run ends with a recorded reboot; the
// next run is the next boot.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "libs/statusmem/statusmem.h"
#include "libs/updater/tests/update_fixture.h"
#include "platform/player.h"
#include "platform/tone.h"

using namespace fixture;

namespace {

const char kUrl[] = "http://127.0.0.1:8080";
const char kRoot[] = "/tmp/www";
const char kOut[] = "/tmp/updater.out";
const int kRebooted = 128 + SIGTERM;  // the reboot stand-in ends the run

class Env : public ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(flashsim_enter(), 0);
        // The saved network the station mode joins (an open one).
        spit("/usr/data/wpa_supplicant.conf",
             "network={\n\tssid=436166652d4775657374\n\tkey_mgmt=NONE\n}\n");
    }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

struct Outcome {
    int status;
    std::string out;
};

Outcome updater(const std::vector<std::string> &opts) {
    std::vector<std::string> args = {UPDATER_BIN};
    args.insert(args.end(), opts.begin(), opts.end());
    int st = run(args, kOut);
    return {st, slurp(kOut)};
}

int reboots() {
    std::string log = slurp("/var/run/reboot.log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
}

bool has(const std::string &out, const std::string &text) {
    return out.find(text) != std::string::npos;
}

// Bytes of the partition from offset, as long as data.
bool holds(const std::string &dev, const std::string &data, size_t offset = 0) {
    return slurp(dev).substr(offset, data.size()) == data;
}

class Updater : public ::testing::Test {
  protected:
    void SetUp() override {
        run({"rm", "-rf", kRoot, "/tmp/pwned", "/var/run/reboot.log"});
        remove_key();
    }
    void store(const std::string &storage, int method, const std::string &location,
               const std::string &version = "1.2.9") {
        setup_nv(base_block(storage, method, version, location, kUrl, "prod"), storage);
    }
    nv_info block() {
        nv_info *b = orvan_nv_get_nvinfo();
        nv_info copy = {};
        if (b != nullptr) {
            copy = *b;
        }
        free(b);
        return copy;
    }
};

// Files of an eMMC device: kernel 6, updater 7, appfs 8, staging on 4 and 5.
std::vector<File> emmc_files() {
    return {{"kernel", content("kernel", 100000), "/dev/mmcblk0p6"},
            {"updater", content("updater", 40000), "/dev/mmcblk0p7"},
            {"appfs", content("appfs", 300000), "/dev/mmcblk0p8"}};
}

void make_emmc() {
    for (int p : {4, 5, 6, 7, 8}) {
        ASSERT_EQ(flashsim_make_file(("/dev/mmcblk0p" + std::to_string(p)).c_str(), 0x80000), 0);
    }
}

// Files of an SPI NOR device: updater 6, kernel 3, appfs 7 (also the staging
// place of the other two).
std::vector<File> nor_files() {
    return {{"updater", content("nor-updater", 50000), "/dev/mtdblock6"},
            {"kernel", content("nor-kernel", 120000), "/dev/mtdblock3"},
            {"appfs", content("nor-appfs", 250000), "/dev/mtdblock7"}};
}

void make_nor() {
    ASSERT_EQ(flashsim_make_mtd(6, 0x10000, 4096), 0);
    ASSERT_EQ(flashsim_make_mtd(3, 0x20000, 4096), 0);
    ASSERT_EQ(flashsim_make_mtd(7, 0x40000, 4096), 0);
}

// The AirPlay receiver's control port: records the bytes it is sent.
class FakeReceiver {
  public:
    FakeReceiver() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(13578);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        listen(fd_, 4);
        thread_ = std::thread([this] {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            char b = 0;
            if (recv(c, &b, 1, 0) == 1) {
                got_ += b;
                send(c, "0", 1, 0);
            }
            close(c);
        });
    }
    ~FakeReceiver() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string got() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        thread_ = std::thread([] {});
        return got_;
    }

  private:
    int fd_;
    std::thread thread_;
    std::string got_;
};

}  // namespace

TEST_F(Updater, Options) {
    store("spinor", UPDATE_TIMES, "/dev/mtdblock7");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out;
    } cases[] = {
        {{"-h"},
         0,
         " - a ota tool.\n -h - help (show this usage text)\n -p - process new "
         "version(check new version and start update)\n -u - update if in updating.\n"
         " -c - check if in updating\n"},
        {{"-x"}, -1, " - a ota tool.\n"},
        {{"-c", "-p"}, -1, "Too many args, Please use -c OR -p OR -u.\n"},
        {{"-cu"}, -1, "Too many args, Please use -c OR -p OR -u.\n"},
        {{"-p", "-u"}, -1, "Too many args, Please use -c OR -p OR -u.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome r = updater(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(has(r.out, c.out)) << r.out;
    }
    EXPECT_EQ(reboots(), 0);
}

TEST_F(Updater, CheckAndUpdateNeedAnUpdateInProgress) {
    make_release(kRoot, "prod", "1.3.0", nor_files());
    Server server(kRoot, 8080);
    store("spinor", UPDATE_TIMES, "/dev/mtdblock7");
    EXPECT_EQ(updater({"-c"}).status, -1);
    Outcome r = updater({"-u"});
    EXPECT_EQ(r.status, -1);
    EXPECT_FALSE(has(r.out, "waiting network")) << r.out;
    EXPECT_EQ(server.requests(), "");
    EXPECT_EQ(reboots(), 0);

    nv_info b = block();
    b.update_flag = 1;
    ASSERT_EQ(orvan_nv_set_nvinfo(&b), 0);
    EXPECT_EQ(updater({"-c"}).status, 0);

    ASSERT_EQ(flashsim_make_mtd(1, 4 * 65536, 65536), 0);  // no valid block
    for (const char *opt : {"-c", "-u", "-p"}) {
        r = updater({opt});
        EXPECT_EQ(r.status, -1) << opt;
        EXPECT_TRUE(has(r.out, "Can't get nvinfo\n")) << r.out;
    }
}

TEST_F(Updater, PrepareWithoutNewVersion) {
    make_release(kRoot, "prod", "1.2.9", nor_files());
    Server server(kRoot, 8080);
    store("spinor", UPDATE_TIMES, "/dev/mtdblock7");
    std::string before = stored_bytes();
    for (std::vector<std::string> args : {std::vector<std::string>{"-p"}, {}}) {
        Outcome r = updater(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has(r.out, "No new version.\n")) << r.out;
    }
    EXPECT_TRUE(stored_bytes() == before);
    EXPECT_EQ(reboots(), 0);
}

TEST_F(Updater, UnsupportedCombinationsRefusedBeforeDownloads) {
    struct Case {
        const char *storage;
        int method;
        const char *message;
    } cases[] = {
        {"spinor", UPDATE_ONCE, "spinor CANOT support UPDATE_ONCE update method right now!!\n"},
        {"emmc", UPDATE_TIMES, "mmc CANOT support UPDATE_TIMES update method right now!!\n"},
        {"spinand", UPDATE_TIMES, "spinand CANOT support UPDATE_TIMES update method right now!!\n"},
        {"nand", UPDATE_TIMES, "storage: nand Not support now.\n"},
    };
    make_nor();
    std::vector<File> files = nor_files();
    files.push_back({"uboot", content("uboot", 3000), "/dev/mtdblock6"});
    make_release(kRoot, "prod", "1.3.0", files);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.storage);
        store(c.storage, c.method, "/dev/mtdblock7");
        std::string before = stored_bytes();
        Server server(kRoot, 8080);
        Outcome r = updater({"-p"});
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(has(r.out, c.message)) << r.out;
        // Only the description was fetched.
        EXPECT_EQ(server.requests(),
                  "GET /prod/info.ini HTTP/1.1\nGET /prod/v1.3.0/filelist.ini HTTP/1.1\n");
        EXPECT_EQ(slurp("/dev/mtdblock6"), std::string(0x10000, '\xff'));
        EXPECT_TRUE(stored_bytes() == before);
        // And a block that asks for it anyway is refused by -u.
        nv_info b = block();
        b.update_flag = 1;
        b.update_process = 1;
        ASSERT_EQ(orvan_nv_set_nvinfo(&b), 0);
        r = updater({"-u"});
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(has(r.out, c.message)) << r.out;
    }
    EXPECT_EQ(reboots(), 0);
}

TEST_F(Updater, WholeUpdateOnceOnEmmc) {
    make_emmc();
    auto files = emmc_files();
    make_release(kRoot, "prod", "1.2.10", files);
    Server server(kRoot, 8080);
    store("emmc", UPDATE_ONCE, "/dev/mmcblk0p4");

    // First boot: -p stages updater and kernel, marks the update, reboots.
    Outcome r = updater({"-p"});
    EXPECT_EQ(r.status, kRebooted) << r.out;
    EXPECT_EQ(reboots(), 1);
    nv_info b = block();
    EXPECT_EQ(b.update_flag, 1);
    EXPECT_EQ(b.update_process, 2);
    EXPECT_STREQ(b.current_version, "1.2.9");
    EXPECT_STREQ(b.update_version, "1.2.10");
    EXPECT_TRUE(holds("/dev/mmcblk0p4", files[1].data));  // updater staged
    EXPECT_TRUE(holds("/dev/mmcblk0p5", files[0].data));  // kernel on the next partition
    EXPECT_EQ(updater({"-c"}).status, 0);

    // Second boot: -u writes every file into its partition and records it.
    r = updater({"-u"});
    EXPECT_EQ(r.status, kRebooted) << r.out;
    EXPECT_EQ(reboots(), 2);
    b = block();
    EXPECT_EQ(b.update_flag, 0);
    EXPECT_EQ(b.update_process, 4);
    EXPECT_STREQ(b.current_version, "1.2.10");
    for (const auto &f : files) {
        std::string part = slurp(f.target);
        EXPECT_TRUE(part.substr(0, f.data.size()) == f.data) << f.name;
        EXPECT_EQ(part.substr(f.data.size()), std::string(part.size() - f.data.size(), '\0'));
    }
    EXPECT_TRUE(has(r.out, "md5 check pass.")) << r.out;
    EXPECT_EQ(updater({"-c"}).status, -1);
    EXPECT_EQ(updater({"-u"}).status, -1);
    EXPECT_EQ(reboots(), 2);
}

TEST_F(Updater, WholeUpdateTimesOnSpinor) {
    make_nor();
    // Old contents of every partition.
    spit("/dev/mtdblock6", std::string(0x10000, 'u'));
    spit("/dev/mtdblock3", std::string(0x20000, 'k'));
    spit("/dev/mtdblock7", std::string(0x40000, 'a'));
    auto files = nor_files();
    make_release(kRoot, "prod", "2.0.0", files);
    Server server(kRoot, 8080);
    store("spinor", UPDATE_TIMES, "/dev/mtdblock7", "1.9.9");
    ASSERT_EQ(share_mem_init(), 0);
    ASSERT_EQ(share_mem_set(AIRPLAY_DOMAIN, STATUS_PLAYING), 0);

    // -p: the receiver is told to stop; nothing is downloaded yet.
    FakeReceiver receiver;
    Outcome r = updater({"-p"});
    EXPECT_EQ(r.status, kRebooted) << r.out;
    EXPECT_EQ(receiver.got(), "7");
    nv_info b = block();
    EXPECT_EQ(b.update_flag, 1);
    EXPECT_EQ(b.update_process, 1);
    EXPECT_EQ(b.files[1].offset, 0x10000u);  // kernel after the updater's partition size
    EXPECT_EQ(slurp("/dev/mtdblock7"), std::string(0x40000, 'a'));

    // -u, stage 1: updater and kernel staged on the appfs partition.
    r = updater({"-u"});
    EXPECT_EQ(r.status, kRebooted) << r.out;
    b = block();
    EXPECT_EQ(b.update_process, 2);
    EXPECT_TRUE(holds("/dev/mtdblock7", files[0].data, 0));
    EXPECT_TRUE(holds("/dev/mtdblock7", files[1].data, 0x10000));
    EXPECT_EQ(slurp("/dev/mtdblock3"), std::string(0x20000, 'k'));

    // -u, stage 2: both copied into place.
    r = updater({"-u"});
    EXPECT_EQ(r.status, kRebooted) << r.out;
    b = block();
    EXPECT_EQ(b.update_process, 3);
    EXPECT_EQ(b.update_flag, 1);
    EXPECT_TRUE(holds("/dev/mtdblock6", files[0].data));
    EXPECT_TRUE(holds("/dev/mtdblock3", files[1].data));

    // -u, stage 3: appfs downloaded into its partition; the update is done.
    r = updater({"-u"});
    EXPECT_EQ(r.status, kRebooted) << r.out;
    b = block();
    EXPECT_EQ(b.update_process, 4);
    EXPECT_EQ(b.update_flag, 0);
    EXPECT_STREQ(b.current_version, "2.0.0");
    for (const auto &f : files) {
        std::string part = slurp(f.target);
        EXPECT_TRUE(part.substr(0, f.data.size()) == f.data) << f.name;
        EXPECT_EQ(part.substr(f.data.size()), std::string(part.size() - f.data.size(), '\xff'))
            << f.name;
    }
    EXPECT_EQ(reboots(), 4);
    EXPECT_TRUE(has(updater({"-p"}).out, "No new version.\n"));
}

std::string le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; i++) {
        s += static_cast<char>(v >> (8 * i));
    }
    return s;
}

// Replaces a prompt by silence of the given length: the player tells the
// prompts apart by their durations.
void make_prompt(const std::string &name, int seconds) {
    const uint32_t rate = 8000, bytes = rate * 2 * static_cast<uint32_t>(seconds);
    spit(std::string(ORVAN_TONE_DIR) + "/" + name + ".wav",
         "RIFF" + le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
             le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(bytes, 4) +
             std::string(bytes, '\0'));
}

// The prompts played while it watches, as their durations, in order.
class ToneWatch {
  public:
    ToneWatch() : h_(orvan_player_handler_get("watch", Seen, this)) {}
    ~ToneWatch() { orvan_player_handler_put(h_); }
    bool ok() const { return h_ != nullptr; }
    // Waits until n prompts have played to their end.
    std::vector<int> played(size_t n) {
        std::unique_lock<std::mutex> l(mu_);
        cv_.wait_for(l, std::chrono::seconds(10), [&] { return ended_.size() >= n; });
        return ended_;
    }

  private:
    static int Seen(const player_snapshot_t *s, player_handler_t *, void *param) {
        auto *w = static_cast<ToneWatch *>(param);
        if (strncmp(s->uuid, "tone-", 5) != 0) {
            return 0;
        }
        std::lock_guard<std::mutex> l(w->mu_);
        if (s->status == PLAYER_PLAYING) {
            w->longest_ = std::max(w->longest_, s->duration);
        } else if (s->status == PLAYER_STOPPED && s->st_code == PLAYER_ST_END) {
            w->ended_.push_back(w->longest_);
            w->longest_ = -1;
            w->cv_.notify_all();
        }
        return 0;
    }
    std::mutex mu_;
    std::condition_variable cv_;
    int longest_ = -1;
    std::vector<int> ended_;
    // Last: its thread calls Seen as soon as it exists.
    player_handler_t *h_;
};

TEST_F(Updater, TwelveFailedDownloadsLeaveTheStage) {
    make_nor();
    make_release(kRoot, "prod", "2.0.0", nor_files());
    store("spinor", UPDATE_TIMES, "/dev/mtdblock7", "1.9.9");
    {
        Server server(kRoot, 8080);
        ASSERT_EQ(updater({"-p"}).status, kRebooted);
    }
    std::string marked = stored_bytes();
    // The server now closes every file download early.
    Server server(kRoot, 8080, {"--cut", "1000"});
    make_prompt("updating", 1);
    make_prompt("update_failed", 2);
    ToneWatch tones;
    ASSERT_TRUE(tones.ok());
    Outcome r = updater({"-u"});
    EXPECT_EQ(r.status, kRebooted) << r.out;
    // "updating", then "update_failed" once all attempts have failed.
    EXPECT_EQ(tones.played(2), (std::vector<int>{1, 2})) << r.out;
    size_t at = 0;
    for (int left = 11; left >= 0; left--) {
        std::string line = "download error, #" + std::to_string(left) + " try left.\n";
        at = r.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << r.out;
    }
    EXPECT_NE(r.out.find("update fail.\n", at), std::string::npos);
    EXPECT_EQ(reboots(), 2);
    EXPECT_TRUE(stored_bytes() == marked);  // the next boot repeats the stage
    EXPECT_EQ(updater({"-c"}).status, 0);
}

TEST_F(Updater, SignedReleasesOnly) {
    make_key("/tmp/release.key", "/tmp/release.pub");
    make_key("/tmp/other.key", "/tmp/other.pub");
    struct Case {
        const char *what;
        const char *signer;
        int sig_bytes;  // -1: whole signature
        bool refused;
    } cases[] = {
        {"unsigned", nullptr, -1, true},
        {"wrongly signed", "/tmp/other.key", -1, true},
        {"truncated signature", "/tmp/release.key", 40, true},
        {"signed", "/tmp/release.key", -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run({"rm", "-rf", kRoot, "/var/run/reboot.log"});
        make_emmc();
        spit("/dev/mmcblk0p4", std::string(0x80000, 's'));
        auto files = emmc_files();
        make_release(kRoot, "prod", "1.3.0", files, c.signer ? c.signer : "");
        if (c.sig_bytes >= 0) {
            std::string sig = std::string(kRoot) + "/prod/v1.3.0/update.sig";
            spit(sig, slurp(sig).substr(0, c.sig_bytes));
        }
        install_key("/tmp/release.pub");
        store("emmc", UPDATE_ONCE, "/dev/mmcblk0p4");
        std::string before = stored_bytes();
        Server server(kRoot, 8080);
        Outcome r = updater({"-p"});
        if (c.refused) {
            EXPECT_EQ(r.status, -1) << r.out;
            EXPECT_TRUE(has(r.out, "update refused.\n")) << r.out;
            EXPECT_TRUE(stored_bytes() == before);
            EXPECT_EQ(slurp("/dev/mmcblk0p4"), std::string(0x80000, 's'));
            EXPECT_EQ(reboots(), 0);
            EXPECT_FALSE(has(server.requests(), "/prod/v1.3.0/kernel"));
        } else {
            EXPECT_EQ(r.status, kRebooted) << r.out;
            EXPECT_TRUE(has(r.out, "release signature check pass.")) << r.out;
            EXPECT_EQ(block().update_flag, 1);
            EXPECT_TRUE(holds("/dev/mmcblk0p4", files[1].data));
        }
    }
    remove_key();
}

TEST_F(Updater, QuotedVersionRunsNothing) {
    run({"mkdir", "-p", std::string(kRoot) + "/prod"});
    spit(std::string(kRoot) + "/prod/info.ini", "[update]\nversion='; touch /tmp/pwned; '\n");
    Server server(kRoot, 8080);
    store("spinor", UPDATE_TIMES, "/dev/mtdblock7");
    std::string before = stored_bytes();
    Outcome r = updater({"-p"});
    EXPECT_EQ(r.status, -1) << r.out;
    EXPECT_FALSE(exists("/tmp/pwned"));
    EXPECT_TRUE(stored_bytes() == before);
}
