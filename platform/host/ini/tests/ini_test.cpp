#include "platform/ini.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The value of section/key, or "<missing>".
std::string get(const std::string &file, const char *section, const char *key) {
    char value[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(file.c_str(), section, key, value) != 0) {
        return "<missing>";
    }
    return value;
}

int wait_child(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) {
        return -100;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
}

class IniTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ini_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/system.ini";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
    std::string file;
};

TEST_F(IniTest, ValuesReadBackUnchanged) {
    const std::vector<std::string> values = {
        "80",
        "",
        " leading blank",
        "trailing blank ",
        "\tboth\t ",
        "\"quoted\"",
        "\"",
        "\"half",
        "half\"",
        "a=b=c",
        "#not a comment",
        ";nor this",
        "[not a section]",
        "设备名称 UTF-8",
        "tab\tinside",
        std::string(ORVAN_INI_VALUE_MAX, 'x'),
    };
    // A fresh file, then one section filled key by key.
    for (size_t i = 0; i < values.size(); ++i) {
        std::string key = "k" + std::to_string(i);
        ASSERT_EQ(orvan_ini_setkey(file.c_str(), "s", key.c_str(), values[i].c_str()), 0) << i;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        std::string key = "k" + std::to_string(i);
        EXPECT_EQ(get(file, "s", key.c_str()), values[i]) << "key " << key;
    }
    // Replacing every value in place.
    for (size_t i = 0; i < values.size(); ++i) {
        std::string key = "k" + std::to_string(i);
        const std::string &v = values[values.size() - 1 - i];
        ASSERT_EQ(orvan_ini_setkey(file.c_str(), "s", key.c_str(), v.c_str()), 0);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        std::string key = "k" + std::to_string(i);
        EXPECT_EQ(get(file, "s", key.c_str()), values[values.size() - 1 - i]) << "key " << key;
    }
}

TEST_F(IniTest, LookupsInAHandWrittenFile) {
    spit(file,
         "; settings of the player\n"
         "[volume]\n"
         "music=36\n"
         "sub_boost = 2.5\n"
         "[system]\n"
         "language=1\n");
    struct Case {
        const char *file;  // null: the fixture's file
        const char *section;
        const char *key;
        const char *value;  // "<missing>" when getkey fails
    };
    const Case cases[] = {
        {nullptr, "volume", "music", "36"},
        {nullptr, "volume", "sub_boost", "2.5"},
        {nullptr, "system", "language", "1"},
        {"/nonexistent/system.ini", "volume", "music", "<missing>"},
        {nullptr, "network", "music", "<missing>"},
        {nullptr, "volum", "music", "<missing>"},
        {nullptr, "Volume", "music", "<missing>"},
        {nullptr, "volume", "bt_music", "<missing>"},
        {nullptr, "volume", "language", "<missing>"},  // a key of another section
        {nullptr, "system", "music", "<missing>"},
        {nullptr, "volume", "musi", "<missing>"},
        {nullptr, "volume", "", "<missing>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
        std::string f = c.file ? c.file : file;
        char value[ORVAN_INI_VALUE_MAX + 1] = "canary";
        int rc = orvan_ini_getkey(f.c_str(), c.section, c.key, value);
        if (std::string(c.value) == "<missing>") {
            EXPECT_EQ(rc, -1);
            EXPECT_STREQ(value, "canary") << "untouched on failure";
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_STREQ(value, c.value);
        }
    }
    EXPECT_EQ(orvan_ini_getkey(dir.c_str(), "volume", "music", nullptr), -1);
    char value[ORVAN_INI_VALUE_MAX + 1];
    EXPECT_EQ(orvan_ini_getkey(dir.c_str(), "volume", "music", value), -1) << "a directory";
}

TEST_F(IniTest, FormsOfLinesThatAreRead) {
    struct Case {
        const char *text;
        const char *value;  // of [s] k
    };
    const Case cases[] = {
        {"[s]\nk=v\n", "v"},
        {"[ s ]\n  k  =  v w  \n", "v w"},
        {"[s]\r\nk=v\r\n", "v"},
        {"\xEF\xBB\xBF[s]\nk=v", "v"},  // byte order mark, no final newline
        {"[s]\n;k=bad\n#k=bad\nk=good\n", "good"},
        {"[s]\nk=\"  padded \"\n", "  padded "},
        {"[s]\nk=first\nk=second\n", "first"},
        {"[s]\n[t]\nk=wrong\n[s]\nk=right\n", "right"},
        {"[s]\nk=a # kept\n", "a # kept"},
        {"[s]\nk\nk=v\n", "v"},
        {"[s]\nk=\n", ""},
        {"k=v\n[t]\nk=w\n", "<missing>"},
        {"", "<missing>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        spit(file, c.text);
        EXPECT_EQ(get(file, "s", "k"), c.value);
    }
}

TEST_F(IniTest, LongValuesAreCutToTheBuffer) {
    spit(file, "[s]\nk=" + std::string(600, 'v') + "\n");
    char value[ORVAN_INI_VALUE_MAX + 2];
    memset(value, '#', sizeof value);
    ASSERT_EQ(orvan_ini_getkey(file.c_str(), "s", "k", value), 0);
    EXPECT_EQ(std::string(value), std::string(ORVAN_INI_VALUE_MAX, 'v'));
    EXPECT_EQ(value[ORVAN_INI_VALUE_MAX + 1], '#');
}

TEST_F(IniTest, WritesKeepEveryOtherLine) {
    spit(file,
         "; device settings\n"
         "# keep me\n"
         "\n"
         "[volume]\n"
         "music = 36   \n"
         "  bt_music=40\n"
         "\n"
         "[system]\n"
         "language=0\n"
         "; about the language\n"
         "\n"
         "[machname]\n"
         "names=QX-R58");
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "volume", "music", "80"), 0);
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "volume", "sub_boost", "1.5"), 0);
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "system", "language", "1"), 0);
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "netstatus", "netmode", "1"), 0);
    EXPECT_EQ(slurp(file),
              "; device settings\n"
              "# keep me\n"
              "\n"
              "[volume]\n"
              "music=80\n"
              "  bt_music=40\n"
              "sub_boost=1.5\n"
              "\n"
              "[system]\n"
              "language=1\n"
              "; about the language\n"
              "\n"
              "[machname]\n"
              "names=QX-R58\n"
              "\n"
              "[netstatus]\n"
              "netmode=1\n");
    EXPECT_EQ(get(file, "volume", "bt_music"), "40");
    EXPECT_EQ(get(file, "machname", "names"), "QX-R58");

    // Line ends of a file written elsewhere stay as they were.
    spit(file, "[a]\r\nx=1\r\n");
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "a", "x", "2"), 0);
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "b", "y", "3"), 0);
    EXPECT_EQ(slurp(file), "[a]\r\nx=2\r\n\r\n[b]\r\ny=3\r\n");
}

TEST_F(IniTest, RefusedWritesLeaveTheFileAlone) {
    const std::string original = "[s]\nk=v\n";
    const std::string too_long(ORVAN_INI_VALUE_MAX + 1, 'x');
    struct Case {
        const char *file;  // null: the fixture's file
        const char *section;
        const char *key;
        const char *value;
    };
    const Case cases[] = {
        {nullptr, "s", "k", too_long.c_str()},
        {nullptr, "s", "k", "two\nlines"},
        {nullptr, "s", "k", "v\n[nv]\nblkname=/dev/mtdblock0"},
        {nullptr, "s", "k", "cr\r"},
        {nullptr, "s", "a=b", "v"},
        {nullptr, "s", "", "v"},
        {nullptr, "s", "[x", "v"},
        {nullptr, "s", ";x", "v"},
        {nullptr, "s", "#x", "v"},
        {nullptr, "s", " k", "v"},
        {nullptr, "s", "k\t", "v"},
        {nullptr, "s", "k\nx", "v"},
        // Reading takes a byte-order mark at the start of a line for the
        // file's own: such a key would never read back.
        {nullptr, "s", "\xEF\xBB\xBFk", "v"},
        {nullptr, "s", "\xEF\xBB\xBF[eq]", "v"},
        {nullptr, "", "k", "v"},
        {nullptr, "a]b", "k", "v"},
        {nullptr, "a\nb", "k", "v"},
        {nullptr, " s", "k", "v"},
        {nullptr, nullptr, "k", "v"},
        {nullptr, "s", nullptr, "v"},
        {nullptr, "s", "k", nullptr},
        {"", "s", "k", "v"},
        {"/nonexistent/dir/x.ini", "s", "k", "v"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.section ? c.section : "(null)") << "/" << (c.key ? c.key : "(null)"));
        spit(file, original);
        EXPECT_EQ(orvan_ini_setkey(c.file ? c.file : file.c_str(), c.section, c.key, c.value), -1);
        EXPECT_EQ(slurp(file), original);
    }
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    // A directory in the file's place is not replaced.
    std::string sub = dir + "/sub.ini";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    EXPECT_EQ(orvan_ini_setkey(sub.c_str(), "s", "k", "v"), -1);
    EXPECT_TRUE(fs::is_directory(sub));
}

TEST_F(IniTest, SectionList) {
    const std::string long_name(70, 'n');
    spit(
        file,
        "[update]\nversion=1.0.2\n[kernel]\nmd5=0\n[rootfs]\n[kernel]\n[ spaced ]\n; [comment]\n[" +
            long_name + "]\n[]\n");
    char names[10][ORVAN_INI_SECTION_MAX + 1];
    ASSERT_EQ(orvan_ini_get_sections(file.c_str(), names, 10), 5);
    EXPECT_STREQ(names[0], "update");
    EXPECT_STREQ(names[1], "kernel");
    EXPECT_STREQ(names[2], "rootfs");
    EXPECT_STREQ(names[3], "spaced");
    EXPECT_EQ(std::string(names[4]), long_name.substr(0, ORVAN_INI_SECTION_MAX));

    memset(names, '#', sizeof names);
    EXPECT_EQ(orvan_ini_get_sections(file.c_str(), names, 2), 2);
    EXPECT_STREQ(names[1], "kernel");
    EXPECT_EQ(names[2][0], '#') << "nothing past max";
    EXPECT_EQ(orvan_ini_get_sections(file.c_str(), names, 0), 0);

    std::string twelve;
    for (int i = 0; i < 12; ++i) {
        twelve += "[file" + std::to_string(i) + "]\nsize=1\n";
    }
    spit(file, twelve);
    ASSERT_EQ(orvan_ini_get_sections(file.c_str(), names, 10), 10);
    EXPECT_STREQ(names[9], "file9");

    spit(file, "key=value\n");
    EXPECT_EQ(orvan_ini_get_sections(file.c_str(), names, 10), 0);
    EXPECT_EQ(orvan_ini_get_sections((dir + "/missing.ini").c_str(), names, 10), -1);
}

TEST_F(IniTest, ReplacesTheFileAndKeepsItsModeAndLinks) {
    spit(file, "[s]\nk=v\n");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    struct stat before, after;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "s", "k", "w"), 0);
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "rewritten in place, not replaced";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    // Through a link: the link stays, the file it names changes.
    std::string link = dir + "/link.ini";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(orvan_ini_setkey(link.c_str(), "s", "k", "via link"), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(get(file, "s", "k"), "via link");
}

// Several processes write keys of their own and of a shared section at once;
// a reader meanwhile must always find a key that nobody changes.
TEST_F(IniTest, ConcurrentWritersLoseNothing) {
    const int kWriters = 8, kKeys = 25;
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "fixed", "key", "stays"), 0);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    fflush(stdout);
    pid_t reader = fork();
    if (reader == 0) {
        // Reads until the writers are through (the pipe closes), then once more.
        close(done[1]);
        fcntl(done[0], F_SETFL, O_NONBLOCK);
        int misses = 0, reads = 0;
        char c;
        while (read(done[0], &c, 1) < 0 && errno == EAGAIN) {
            misses += get(file, "fixed", "key") != "stays";
            ++reads;
        }
        _exit(misses > 0 ? 1 : reads > 0 ? 0 : 2);
    }
    close(done[0]);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string own = "writer" + std::to_string(w);
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "k" + std::to_string(k);
                std::string shared_key = own + "_" + key;
                std::string value = own + ":" + std::to_string(k);
                if (orvan_ini_setkey(file.c_str(), own.c_str(), key.c_str(), value.c_str()) != 0 ||
                    orvan_ini_setkey(file.c_str(), "shared", shared_key.c_str(), value.c_str()) !=
                        0) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        EXPECT_EQ(wait_child(pid), 0);
    }
    close(done[1]);
    EXPECT_EQ(wait_child(reader), 0) << "a reader saw a partial file";
    int lost = 0;
    for (int w = 0; w < kWriters; ++w) {
        std::string own = "writer" + std::to_string(w);
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "k" + std::to_string(k);
            std::string value = own + ":" + std::to_string(k);
            lost += get(file, own.c_str(), key.c_str()) != value;
            lost += get(file, "shared", (own + "_" + key).c_str()) != value;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(get(file, "fixed", "key"), "stays");
    char names[16][ORVAN_INI_SECTION_MAX + 1];
    EXPECT_EQ(orvan_ini_get_sections(file.c_str(), names, 16), kWriters + 2);
}

// A writer killed at any point of rewriting a large file leaves the old or
// the new file whole, and the next writer is not blocked.
TEST_F(IniTest, KilledWriterNeverLeavesATornFile) {
    // The file is this template with the generation line filled in.
    std::string head, tail;
    head = "; large settings file\n[meta]\ngen=";
    for (int s = 0; s < 40; ++s) {
        tail += "\n[section" + std::to_string(s) + "]\n";
        for (int k = 0; k < 100; ++k) {
            tail += "key" + std::to_string(k) + "=value of key " + std::to_string(k) +
                    " in section " + std::to_string(s) + "\n";
        }
    }
    auto expected = [&](const std::string &gen) { return head + gen + "\n" + tail; };
    spit(file, expected("0"));

    unsigned seed = static_cast<unsigned>(time(nullptr));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_us(0, 40000);
    long last_gen = 0;
    int advanced = 0;
    for (int round = 0; round < 30; ++round) {
        fflush(stdout);
        pid_t writer = fork();
        if (writer == 0) {
            for (long i = last_gen + 1;; ++i) {
                orvan_ini_setkey(file.c_str(), "meta", "gen", std::to_string(i).c_str());
            }
        }
        usleep(delay_us(rng));
        kill(writer, SIGKILL);
        ASSERT_EQ(wait_child(writer), -SIGKILL);

        std::string gen = get(file, "meta", "gen");
        ASSERT_NE(gen, "<missing>") << "round " << round;
        ASSERT_EQ(slurp(file), expected(gen)) << "torn file in round " << round;
        advanced += std::stol(gen) != last_gen;
        last_gen = std::stol(gen);
    }
    EXPECT_GT(advanced, 0) << "no writer ever finished a write";
    ASSERT_EQ(orvan_ini_setkey(file.c_str(), "meta", "gen", "final"), 0);
    EXPECT_EQ(slurp(file), expected("final"));
    EXPECT_FALSE(fs::exists(file + ".tmp"));
}

}  // namespace
