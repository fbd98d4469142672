#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tests_common/run_tool.h"

namespace {

using Result = ToolResult;

// Runs initool with args; stdout and stderr land in one text.
Result initool(const std::vector<std::string> &args) {
    return RunTool(INITOOL, args);
}

std::string usage() {
    std::string n = INITOOL;
    return n +
           " - ini file read/write util.\n\n\nOptions:\n"
           "  -f </path/to/file> -w/-r -s <section> -k <key> [-v <value>]\n\nDetails:\n"
           "  -f: ini file path.\n  -w/-r: write/read action.\n  -s: specfy section name.\n"
           "  -k: specfy key name.\n  -v: specfy value name.(ONLY used on write action.)\n\n"
           "Examples:\n  " +
           n + " -f /usr/data/system.ini -r -s volume -k music\n  " + n +
           " -f /usr/data/system.ini -w -s volume -k music -v 80\n";
}

class Initool : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/initool_test.XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir + "/system.ini";
        std::ofstream(file) << "[volume]\nmusic=35\n[name]\nmachname=Orvan Box\n";
    }
    void TearDown() override {
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                if (e->d_name[0] != '.')
                    unlink((dir + "/" + e->d_name).c_str());
            }
            closedir(d);
        }
        rmdir(dir.c_str());
    }
    std::string dir, file;
};

TEST_F(Initool, IncompleteCommandsPrintTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"-f", "F", "-r", "-s", "volume"},                   // read without -k
        {"-f", "F", "-s", "volume", "-k", "music"},          // no action
        {"-f", "F", "-w", "-s", "volume", "-k", "music"},    // write without -v
        {"-r", "-s", "volume", "-k", "music"},               // no file
        {"-x", "-f", "F", "-r", "-s", "volume", "-k", "m"},  // unknown option
        {"-f"},                                              // missing argument
    };
    for (auto args : cases) {
        for (auto &a : args) {
            if (a == "F")
                a = file;
        }
        Result r = initool(args);
        EXPECT_EQ(r.status, 255) << args[0];
        // getopt names an unknown option before our text
        EXPECT_NE(r.out.find(usage()), std::string::npos) << r.out;
        EXPECT_EQ(r.out.size() - r.out.find(usage()), usage().size());
    }
}

TEST_F(Initool, ReadsAndWritesKeys) {
    Result r = initool({"-f", file, "-r", "-s", "volume", "-k", "music"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "35\n");
    r = initool({"-f", file, "-w", "-s", "volume", "-k", "music", "-v", "80"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = initool({"-f", file, "-r", "-s", "volume", "-k", "music"});
    EXPECT_EQ(r.out, "80\n");
    r = initool({"-f", file, "-r", "-s", "name", "-k", "machname"});
    EXPECT_EQ(r.out, "Orvan Box\n");
    // A new key in a new section, then the last of -r/-w decides.
    r = initool({"-f", file, "-r", "-w", "-s", "bass", "-k", "level", "-v", "3"});
    EXPECT_EQ(r.status, 0);
    r = initool({"-w", "-f", file, "-r", "-s", "bass", "-k", "level", "-v", "ignored"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "3\n");
}

TEST_F(Initool, MissingKeysFailSilently) {
    for (auto args : std::vector<std::vector<std::string>>{
             {"-f", file, "-r", "-s", "volume", "-k", "bt"},
             {"-f", file, "-r", "-s", "nosuch", "-k", "music"},
             {"-f", dir + "/absent.ini", "-r", "-s", "volume", "-k", "music"}}) {
        Result r = initool(args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
    }
    Result r = initool({"-f", dir + "/no/such/dir.ini", "-w", "-s", "a", "-k", "b", "-v", "c"});
    EXPECT_EQ(r.status, 255);
}

}  // namespace
