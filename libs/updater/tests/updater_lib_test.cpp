// The updater library against a real HTTP server on loopback and simulated
// partitions: addresses, version order, the file table, release signatures,
// downloads onto flash and copies into place.
#include "libs/updater/updater.h"

#include "libs/updater/tests/update_fixture.h"

using namespace fixture;

namespace {

class Env : public ::testing::Environment {
    void SetUp() override { ASSERT_EQ(flashsim_enter(), 0); }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

const char kUrl[] = "http://127.0.0.1:8080";

bool holds_prefix(const std::string &dev, const std::string &data) {
    return slurp(dev).substr(0, data.size()) == data;
}
const char kRoot[] = "/tmp/www";

// Partitions: NV on 1; targets uboot 2, kernel 3, updater 6, appfs 7;
// staging on 4 (and 5, the partition after it).
void make_partitions() {
    ASSERT_EQ(flashsim_make_mtd(2, 0x10000, 4096), 0);
    ASSERT_EQ(flashsim_make_mtd(3, 0x30000, 4096), 0);
    ASSERT_EQ(flashsim_make_mtd(4, 0x80000, 4096), 0);
    ASSERT_EQ(flashsim_make_mtd(5, 0x30000, 4096), 0);
    ASSERT_EQ(flashsim_make_mtd(6, 0x20000, 4096), 0);
    ASSERT_EQ(flashsim_make_mtd(7, 0x40000, 4096), 0);
}

std::vector<File> release_files() {
    return {{"updater", content("updater", 70000), "/dev/mtdblock6"},
            {"uboot", content("uboot", 3000), "/dev/mtdblock2"},
            {"kernel", content("kernel", 150001), "/dev/mtdblock3"},
            {"appfs", content("appfs", 200000), "/dev/mtdblock7"}};
}

class UpdaterLib : public ::testing::Test {
  protected:
    void SetUp() override {
        run({"rm", "-rf", kRoot, "/tmp/pwned"});
        remove_key();
        make_partitions();
    }
    void store(int method, const std::string &version = "1.2.9", const std::string &url = kUrl,
               const std::string &product = "prod") {
        setup_nv(base_block("spinor", method, version, "/dev/mtdblock4", url, product), "spinor");
    }
    // orvan_updater_check with its printed output.
    int check(nv_info **block, std::string *out) {
        testing::internal::CaptureStdout();
        int rc = orvan_updater_check(block);
        *out = testing::internal::GetCapturedStdout();
        return rc;
    }
};

}  // namespace

TEST(Urlp, Parse) {
    struct Case {
        const char *text;
        const char *protocol, *host;
        int port;
        const char *path;
        const char *error;
    } cases[] = {
        {"http://10.0.0.1/a/b", "http", "10.0.0.1", 80, "/a/b", nullptr},
        {"HTTP://ota.example:8080/ota files/x", "HTTP", "ota.example", 8080, "/ota files/x",
         nullptr},
        {"ftp://h/f", "ftp", "h", 80, "/f", nullptr},
        {"tftp://h:69/f", "tftp", "h", 69, "/f", nullptr},
        {"https://secure.example/x", nullptr, nullptr, 0, nullptr, "Invalid path, please check!!"},
        {"http://host-without-path", nullptr, nullptr, 0, nullptr, "Invalid path, please check!!"},
        {"http:/one-slash/x", nullptr, nullptr, 0, nullptr, "Invalid path, please check!!"},
        {"gopher://h/x", nullptr, nullptr, 0, nullptr, "Unspoort protocol, do nothing."},
        {nullptr, nullptr, nullptr, 0, nullptr, "path given is null, do nothing."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        urlp u;
        urlp_init(&u);
        EXPECT_EQ(u.port, -1);
        testing::internal::CaptureStdout();
        urlp *r = urlp_parse(&u, c.text);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.error == nullptr) {
            ASSERT_EQ(r, &u);
            EXPECT_STREQ(u.protocol, c.protocol);
            EXPECT_STREQ(u.host, c.host);
            EXPECT_EQ(u.port, c.port);
            EXPECT_STREQ(u.path, c.path);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_NE(out.find(std::string("[Error]\033[0m ") + c.error + "\n"), std::string::npos)
                << out;
        }
        urlp_uninit(&u);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(urlp_parse(nullptr, "http://h/x"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("url is null, please init firstly!"),
              std::string::npos);
}

TEST(Version, Order) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"1.2.9", "1.2.10", -1},
        {"1.2.10", "1.2.9", 1},
        {"1.10.0", "1.9.99", 1},
        {"2.0.0", "10.0.0", -1},
        {"1.2.3", "1.2.3", 0},
        {"", "0.0.1", -1},
        // Dated releases: numbers beyond 32 bits.
        {"1.0.202512251200", "1.0.202601011200", -1},
        {"1.0.202601011200", "1.0.202512251200", 1},
        {"1.0.4294967296", "1.0.4294967297", -1},
    };
    for (const auto &c : cases) {
        int r = updater_version_cmp(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(UpdaterLib, PlacementOfUpdateOnce) {
    store(UPDATE_ONCE);
    make_release(kRoot, "prod", "1.2.10", release_files());
    Server server(kRoot, 8080);
    nv_info *b = nullptr;
    std::string out;
    ASSERT_EQ(check(&b, &out), 1) << out;
    EXPECT_STREQ(b->update_version, "1.2.10");
    EXPECT_STREQ(b->current_version, "1.2.9");
    ASSERT_EQ(b->file_count, 4);
    struct Want {
        const char *name, *location;
    } want[] = {{"updater", "/dev/mtdblock4"},
                {"uboot", "/dev/mtdblock2"},
                {"kernel", "/dev/mtdblock5"},  // the partition after the staging one
                {"appfs", "/dev/mtdblock4"}};
    auto files = release_files();
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(b->files[i].name, want[i].name);
        EXPECT_STREQ(b->files[i].location, want[i].location);
        EXPECT_EQ(b->files[i].offset, 0u);
        EXPECT_EQ(b->files[i].size, files[i].data.size());
        EXPECT_STREQ(b->files[i].target, files[i].target.c_str());
        EXPECT_EQ(b->files[i].md5, md5_hex(files[i].data));
    }
    EXPECT_NE(out.find("kernel will be at /dev/mtdblock5(from /dev/mtdblock4) +0.\n"),
              std::string::npos)
        << out;
    free(b);
}

TEST_F(UpdaterLib, PlacementOfUpdateTimes) {
    store(UPDATE_TIMES);
    make_release(kRoot, "prod", "1.3.0", release_files());
    Server server(kRoot, 8080);
    nv_info *b = nullptr;
    std::string out;
    ASSERT_EQ(check(&b, &out), 1) << out;
    // Offsets add up the target partitions of the earlier files, uboot aside.
    struct Want {
        const char *location;
        uint64_t offset;
    } want[] = {{"/dev/mtdblock4", 0},
                {"/dev/mtdblock2", 0},
                {"/dev/mtdblock4", 0x20000},
                {"/dev/mtdblock4", 0x50000}};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(b->files[i].location, want[i].location) << i;
        EXPECT_EQ(b->files[i].offset, want[i].offset) << i;
    }
    EXPECT_NE(out.find("appfs will be at /dev/mtdblock4 +0x50000.\n"), std::string::npos) << out;
    free(b);
}

TEST_F(UpdaterLib, AtMostTenFiles) {
    store(UPDATE_ONCE);
    std::vector<File> files;
    for (int i = 0; i < 12; i++) {
        files.push_back(
            {"part" + std::to_string(i), content("p" + std::to_string(i), 100), "/dev/mtdblock7"});
    }
    make_release(kRoot, "prod", "1.2.10", files);
    Server server(kRoot, 8080);
    nv_info *b = nullptr;
    std::string out;
    ASSERT_EQ(check(&b, &out), 1) << out;
    EXPECT_EQ(b->file_count, 10);
    EXPECT_STREQ(b->files[9].name, "part9");
    free(b);
}

TEST_F(UpdaterLib, NoUpdateCases) {
    // The server offers the installed version, an older one, or an update is
    // pending already (then the server is not even asked).
    struct Case {
        const char *installed, *pending, *served;
        bool asked;
    } cases[] = {
        {"1.2.9", "1.2.9", "1.2.9", true},
        {"1.2.9", "1.2.9", "1.2.8", true},
        {"1.2.9", "1.2.10", "1.3.0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.served);
        nv_info base =
            base_block("spinor", UPDATE_ONCE, c.installed, "/dev/mtdblock4", kUrl, "prod");
        snprintf(base.update_version, sizeof(base.update_version), "%s", c.pending);
        setup_nv(base, "spinor");
        make_release(kRoot, "prod", c.served, release_files());
        Server server(kRoot, 8080);
        nv_info *b = reinterpret_cast<nv_info *>(1);
        std::string out;
        EXPECT_EQ(check(&b, &out), 0) << out;
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(server.requests().empty(), !c.asked) << server.requests();
        EXPECT_FALSE(exists(UPDATER_FILELIST_FILE));
    }
}

TEST_F(UpdaterLib, FailedChecks) {
    struct Case {
        const char *what;
        std::string info;      // info.ini as served (empty: none)
        std::string filelist;  // filelist.ini as served (empty: none)
        const char *message;
    } cases[] = {
        {"no server file", "", "", "get update info fail."},
        {"version with a quote", "[update]\nversion='; touch /tmp/pwned; '\n", "",
         "parse version error."},
        {"version not three numbers", "[update]\nversion=1.3\n", "", "parse version error."},
        {"no file list", "[update]\nversion=1.3.0\n", "", "download filelist.ini fail."},
        {"target with a quote", "[update]\nversion=1.3.0\n",
         "[kernel]\nmd5=0123456789abcdef0123456789abcdef\ntarget=/dev/mtdblock3'; touch "
         "/tmp/pwned; '\nsize=10\n",
         "parse target error."},
        {"target not a partition", "[update]\nversion=1.3.0\n",
         "[kernel]\nmd5=0123456789abcdef0123456789abcdef\ntarget=/etc/passwd\nsize=10\n",
         "parse target error."},
        {"name with a slash", "[update]\nversion=1.3.0\n",
         "[../kernel]\nmd5=0123456789abcdef0123456789abcdef\ntarget=/dev/mtdblock3\nsize=10\n",
         "parse name error."},
        {"bad md5", "[update]\nversion=1.3.0\n",
         "[kernel]\nmd5=0123\ntarget=/dev/mtdblock3\nsize=10\n", "parse md5 error."},
        {"larger than its partition", "[update]\nversion=1.3.0\n",
         "[kernel]\nmd5=0123456789abcdef0123456789abcdef\ntarget=/dev/mtdblock3\nsize=196609\n",
         "parse size error."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store(UPDATE_ONCE);
        std::string before = stored_bytes();
        run({"rm", "-rf", kRoot});
        run({"mkdir", "-p", std::string(kRoot) + "/prod/v1.3.0"});
        if (!c.info.empty()) {
            spit(std::string(kRoot) + "/prod/info.ini", c.info);
        }
        if (!c.filelist.empty()) {
            spit(std::string(kRoot) + "/prod/v1.3.0/filelist.ini", c.filelist);
        }
        Server server(kRoot, 8080);
        nv_info *b = nullptr;
        std::string out;
        EXPECT_EQ(check(&b, &out), -1) << out;
        EXPECT_EQ(b, nullptr);
        EXPECT_NE(out.find(std::string("[Error]\033[0m ") + c.message), std::string::npos) << out;
        EXPECT_FALSE(exists(UPDATER_INFO_FILE));
        EXPECT_FALSE(exists(UPDATER_FILELIST_FILE));
        EXPECT_TRUE(stored_bytes() == before);
    }
    EXPECT_FALSE(exists("/tmp/pwned"));
}

TEST_F(UpdaterLib, QuotesInServerAddressRunNothing) {
    struct Case {
        const char *url, *product;
    } cases[] = {
        {"http://127.0.0.1:8080/'; touch /tmp/pwned; '", "prod"},
        {"http://127.0.0.1:8080", "prod'; touch /tmp/pwned; '"},
        {"-e robots=off http://127.0.0.1:8080", "prod"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        store(UPDATE_ONCE, "1.2.9", c.url, c.product);
        make_release(kRoot, "prod", "1.3.0", release_files());
        Server server(kRoot, 8080);
        nv_info *b = nullptr;
        std::string out;
        EXPECT_EQ(check(&b, &out), -1) << out;
        EXPECT_FALSE(exists("/tmp/pwned"));
    }
}

TEST_F(UpdaterLib, ReleaseSignatures) {
    make_key("/tmp/release.key", "/tmp/release.pub");
    make_key("/tmp/other.key", "/tmp/other.pub");
    struct Case {
        const char *what;
        bool key_installed;
        const char *signer;  // null: unsigned
        int truncate_to;     // bytes of the signature served (-1: all)
        bool tamper;         // filelist.ini changed after signing
        int want;
        const char *message;
    } cases[] = {
        {"signed", true, "/tmp/release.key", -1, false, 1, "release signature check pass."},
        {"unsigned", true, nullptr, -1, false, -2, "can not get signature v1.3.0/update.sig."},
        {"wrong key", true, "/tmp/other.key", -1, false, -2,
         "release signature check fail, update refused."},
        {"truncated", true, "/tmp/release.key", 63, false, -2,
         "release signature check fail, update refused."},
        {"empty signature", true, "/tmp/release.key", 0, false, -2,
         "release signature check fail, update refused."},
        {"file list changed", true, "/tmp/release.key", -1, true, -2,
         "release signature check fail, update refused."},
        {"no key, unsigned", false, nullptr, -1, false, 1,
         "[Warn]\033[0m no update key /usr/share/updater/update.pub installed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store(UPDATE_TIMES);
        run({"rm", "-rf", kRoot});
        make_release(kRoot, "prod", "1.3.0", release_files(), c.signer ? c.signer : "");
        std::string vdir = std::string(kRoot) + "/prod/v1.3.0";
        if (c.truncate_to >= 0) {
            spit(vdir + "/update.sig", slurp(vdir + "/update.sig").substr(0, c.truncate_to));
        }
        if (c.tamper) {
            std::string list = slurp(vdir + "/filelist.ini");
            list.replace(list.find("size=3000"), 9, "size=3001");
            spit(vdir + "/filelist.ini", list);
        }
        if (c.key_installed) {
            install_key("/tmp/release.pub");
        } else {
            remove_key();
        }
        Server server(kRoot, 8080);
        nv_info *b = nullptr;
        std::string out;
        EXPECT_EQ(check(&b, &out), c.want) << out;
        EXPECT_EQ(b != nullptr, c.want == 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        free(b);
    }
}

TEST_F(UpdaterLib, DownloadToFlash) {
    // Port 8080 and a blank in the path; the file lands at its offset.
    std::string data = content("kernel", 150001);
    run({"mkdir", "-p", kRoot});
    make_release(std::string(kRoot) + "/ota files", "prod", "1.3.0",
                 {{"kernel", data, "/dev/mtdblock3"}});
    struct Case {
        const char *what;
        std::vector<std::string> server_opts;
        std::string md5;
        int want;
        const char *message;
        size_t written;  // bytes of the file that reach the flash
    } cases[] = {
        {"whole", {}, md5_hex(data), 0, "md5 check pass.", data.size()},
        {"server closes early", {"--cut", "100000"}, md5_hex(data), -1, "md5 check fail.", 100000},
        {"longer than listed",
         {"--extra", "70000"},
         md5_hex(data),
         -1,
         "Should NOT run here!!!",
         data.size()},
        {"more in a later write",
         {"--late", "70000"},
         md5_hex(data),
         -1,
         "Should NOT run here!!!",
         data.size()},
        {"listed md5 differs", {}, md5_hex(data + "x"), -1, "md5 check fail.", data.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        make_partitions();
        Server server(kRoot, 8080, c.server_opts);
        nv_file_info f = {};
        strcpy(f.name, "kernel");
        strcpy(f.location, "/dev/mtdblock4");
        strcpy(f.md5, c.md5.c_str());
        f.offset = 0x20000;
        f.size = data.size();
        testing::internal::CaptureStdout();
        int rc = orvan_updater_download_to_flash(
            "http://127.0.0.1:8080/ota files/prod/v1.3.0/kernel", &f);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.want) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("    port: 8080\n"), std::string::npos);
        EXPECT_NE(out.find("    size: 0x249f1\n"), std::string::npos);
        EXPECT_NE(server.requests().find("GET /ota%20files/prod/v1.3.0/kernel HTTP/1.1\n"),
                  std::string::npos)
            << server.requests();
        std::string flash = slurp("/dev/mtdblock4");
        EXPECT_EQ(flash.substr(0, 0x20000), std::string(0x20000, '\xff'));
        EXPECT_TRUE(flash.substr(0x20000, c.written) == data.substr(0, c.written));
        // Nothing past the file's place.
        size_t end = 0x20000 + c.written;
        EXPECT_EQ(flash.substr(end), std::string(flash.size() - end, '\xff'));
    }
}

TEST_F(UpdaterLib, DownloadFailsWithoutServer) {
    nv_file_info f = {};
    strcpy(f.name, "kernel");
    strcpy(f.location, "/dev/mtdblock4");
    f.size = 10;
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvan_updater_download_to_flash("http://127.0.0.1:8081/prod/kernel", &f), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Could not connect\n"),
              std::string::npos);
    strcpy(f.location, "/tmp/elsewhere");
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvan_updater_download_to_flash("http://127.0.0.1:8081/prod/kernel", &f), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("invalid location /tmp/elsewhere.\n"),
              std::string::npos);
}

TEST_F(UpdaterLib, CopyIntoPlace) {
    // Stage 2 of UPDATE_TIMES: updater and kernel copied from their offsets
    // in the staging partition, each target erased first.
    store(UPDATE_TIMES);
    auto files = release_files();
    make_release(kRoot, "prod", "1.3.0", files);
    Server server(kRoot, 8080);
    nv_info *b = nullptr;
    std::string out;
    ASSERT_EQ(check(&b, &out), 1) << out;
    b->update_process = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(orvan_updater_download(b), 0);
    spit("/dev/mtdblock3", std::string(0x30000, 'k'));  // old kernel
    b->update_process = 2;
    EXPECT_EQ(orvan_updater_update(b), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("writing kernel to /dev/mtdblock3.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("check flash file md5 pass."), std::string::npos);
    for (int i : {0, 2}) {
        std::string part = slurp(files[i].target);
        EXPECT_TRUE(part.substr(0, files[i].data.size()) == files[i].data) << files[i].name;
        EXPECT_EQ(part.substr(files[i].data.size()),
                  std::string(part.size() - files[i].data.size(), '\xff'));
    }
    free(b);
}

TEST(BlockOps, WriteFileAndBounds) {
    ASSERT_EQ(flashsim_make_file("/tmp/src.img", 0x40000), 0);
    std::string src = content("src", 0x40000);
    spit("/tmp/src.img", src);
    ASSERT_EQ(flashsim_make_mtd(8, 0x40000, 4096), 0);
    struct Case {
        const char *dev;
        const char *file;
        int64_t seek, offset, size;
        int want;
        const char *message;
    } cases[] = {
        {"/dev/mtdblock8", "/tmp/src.img", 0x40000, 0, 1, -1, "seek >= block_size_get(blkname)."},
        {"/dev/mtdblock8", "/tmp/src.img", 0x20000, 0, 0x20001, -1,
         "Invalid value, offset(262144) + size(1) > blksize(262144)"},
        {nullptr, "/tmp/src.img", 0, 0, 1, -1, "invalid arg, blkname: (null), file: /tmp/src.img."},
        {"/dev/mtdblock8", nullptr, 0, 0, 1, -1,
         "invalid arg, blkname: /dev/mtdblock8, file: (null)."},
        {"/dev/mtdblock8", "/tmp/src.img", 0x1000, 0x3000, 0x30001, 0,
         "check flash file md5 pass."},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(block_write_file(c.dev, c.file, c.seek, c.offset, c.size), c.want);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    std::string dev = slurp("/dev/mtdblock8");
    EXPECT_TRUE(dev.substr(0x1000, 0x30001) == src.substr(0x3000, 0x30001));
    testing::internal::CaptureStdout();
    EXPECT_EQ(block_write("/dev/mtdblock8", 0, "", 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("write 0 bytes, ignore, but success."),
              std::string::npos);
    char *m = md5sum("/tmp/src.img");
    EXPECT_EQ(std::string(m), md5_hex(src));
    free(m);
    EXPECT_EQ(md5sum("/tmp/none"), nullptr);
}

TEST(FlashKinds, Dispatch) {
    ASSERT_EQ(flashsim_make_mtd(8, 0x10000, 4096), 0);
    struct Case {
        const char *storage;
        int type;
        const char *earse_says;
        int earse_rc;
        int64_t size;
    } cases[] = {
        {"spinor", FLASH_SPINOR, "spinor_earse todo.\n", 0, 0x10000},
        {"spinand", FLASH_SPINAND, "spinand_earse todo.\n", 0, 0x10000},
        {"emmc", FLASH_EMMC, "emmc_earse todo.\n", 0, 0x10000},
        {"nand", FLASH_NAND, "[nand ops Simulator] nand_earse done successfully.\n", 0, 0},
        {"floppy", FLASH_UNKNOWN, "flash type unknown.\n", -1, -1},
        {nullptr, FLASH_UNKNOWN, "flash type unknown.\n", -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.storage ? c.storage : "none");
        spit("/usr/data/system.ini",
             c.storage ? std::string("[nv]\nstorage=") + c.storage + "\n" : "[nv]\n");
        EXPECT_EQ(flash_get_type(), c.type);
        testing::internal::CaptureStdout();
        EXPECT_EQ(flash_earse("/dev/mtdblock8"), c.earse_rc);
        EXPECT_EQ(flash_size_get("/dev/mtdblock8"), c.size);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.earse_says), std::string::npos) << out;
    }
}

TEST_F(UpdaterLib, CopyLeavesFilesAlreadyInPlace) {
    // UPDATE_ONCE copies every listed file; the boot loader, downloaded
    // straight into its partition, must survive its own copy.
    store(UPDATE_ONCE);
    auto files = release_files();
    make_release(kRoot, "prod", "1.3.0", files);
    Server server(kRoot, 8080);
    nv_info *b = nullptr;
    std::string out;
    ASSERT_EQ(check(&b, &out), 1) << out;
    b->update_process = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(orvan_updater_update_uboot(b), 0);
    ASSERT_EQ(orvan_updater_download(b), 0);
    EXPECT_EQ(orvan_updater_update(b), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(holds_prefix("/dev/mtdblock2", files[1].data)) << out;
    EXPECT_TRUE(holds_prefix("/dev/mtdblock6", files[0].data));
    EXPECT_TRUE(holds_prefix("/dev/mtdblock3", files[2].data));
    free(b);
}

TEST_F(UpdaterLib, BootLoaderReplacedOnlyWhenWhole) {
    // Whatever goes wrong with the download, the old boot loader stays.
    const std::string old_uboot = content("old uboot", 0x10000);
    const std::string fresh = release_files()[1].data;
    struct Case {
        const char *what;
        std::vector<std::string> server_opts;
        std::string listed_md5;  // empty: the file's own
        int want;
        const char *message;
    } cases[] = {
        {"whole", {}, "", 0, "check flash file md5 pass."},
        {"server closes early", {"--cut", "1000"}, "", -1, "md5 check fail."},
        {"server closes at once", {"--refuse", "1"}, "", -1, ""},
        {"other bytes served", {}, md5_hex(fresh + "x"), -1, "md5 check fail."},
        {"longer than listed", {"--extra", "100"}, "", -1, "Should NOT run here!!!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        make_partitions();
        spit("/dev/mtdblock2", old_uboot);
        store(UPDATE_ONCE);
        auto files = release_files();
        files[1].md5 = c.listed_md5;
        run({"rm", "-rf", kRoot});
        make_release(kRoot, "prod", "1.3.0", files);
        Server server(kRoot, 8080, c.server_opts);
        nv_info *b = nullptr;
        std::string out;
        ASSERT_EQ(check(&b, &out), 1) << out;
        testing::internal::CaptureStdout();
        EXPECT_EQ(orvan_updater_update_uboot(b), c.want);
        out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        std::string part = slurp("/dev/mtdblock2");
        if (c.want == 0) {
            EXPECT_TRUE(part.substr(0, fresh.size()) == fresh);
            EXPECT_EQ(part.substr(fresh.size()), std::string(part.size() - fresh.size(), '\xff'));
            EXPECT_STREQ(b->files[1].location, "/dev/mtdblock2");
        } else {
            EXPECT_TRUE(part == old_uboot);
        }
        EXPECT_FALSE(exists(UPDATER_UBOOT_FILE));
        free(b);
    }
}

TEST_F(UpdaterLib, UnreadableKeyRefuses) {
    // Only a key that is not there at all lets an unsigned release through;
    // one that is there but cannot be read refuses it (as root too).
    struct Case {
        const char *what;
        void (*place)();
        const char *message;
    } cases[] = {
        {"link loop at the key", [] { ASSERT_EQ(symlink("update.pub", UPDATER_KEY_FILE), 0); },
         "can not read update key /usr/share/updater/update.pub: Too many levels of symbolic "
         "links, update refused."},
        {"key folder is a file",
         [] {
             run({"rm", "-rf", "/usr/share/updater"});
             spit("/usr/share/updater", "");
         },
         "can not read update key /usr/share/updater/update.pub: Not a directory, update "
         "refused."},
        {"folder at the key", [] { ASSERT_EQ(mkdir(UPDATER_KEY_FILE, 0755), 0); },
         "bad update key /usr/share/updater/update.pub."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store(UPDATE_TIMES);
        run({"rm", "-rf", kRoot, "/usr/share/updater"});
        mkdir("/usr/share/updater", 0755);
        c.place();
        make_release(kRoot, "prod", "1.3.0", release_files());
        Server server(kRoot, 8080);
        nv_info *b = nullptr;
        std::string out;
        EXPECT_EQ(check(&b, &out), -2) << out;
        EXPECT_EQ(b, nullptr);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.find("not verified"), std::string::npos) << out;
    }
    run({"rm", "-rf", "/usr/share/updater"});
}
