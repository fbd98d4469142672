// Runs the probe program (and a system program) with the tracer preloaded and
// checks the table and the dumps it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/memtrace_test.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        for (const char *f : {"out", "in"}) {
            unlink((path + "/" + f).c_str());
        }
        rmdir(path.c_str());
    }
};

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts argv with the tracer preloaded (or the given preload list), stdout
// to out_path (and stdin from in_path when given).
pid_t start(const std::vector<std::string> &args, const std::string &out_path,
            const std::string &in_path = "", const std::string &preload = MEMTRACE_LIB) {
    std::vector<std::string> env_store;
    for (char **e = environ; *e; e++) {
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0) {
            env_store.push_back(*e);
        }
    }
    env_store.push_back("LD_PRELOAD=" + preload);
    std::vector<char *> envp, argv;
    for (auto &e : env_store) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!in_path.empty()) {
        posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int finish(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// finish() with a deadline: a process still running after it is killed and
// reported as -1.
int finish_within(pid_t pid, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (r < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::map<std::string, std::string> facts_of(const std::string &out) {
    std::map<std::string, std::string> facts;
    std::istringstream lines(out);
    std::string line;
    std::regex fact(R"(^([a-z_0-9]+)=(.*)$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, fact))
            facts[m[1]] = m[2];
    }
    return facts;
}

struct ProbeRun {
    int status = -1;
    std::string out;
    std::map<std::string, std::string> facts;
};

ProbeRun probe(const std::string &scenario) {
    TempDir dir;
    ProbeRun r;
    pid_t pid = start({MEMTRACE_PROBE, scenario}, dir.path + "/out");
    EXPECT_GT(pid, 0);
    r.status = finish(pid);
    r.out = read_file(dir.path + "/out");
    r.facts = facts_of(r.out);
    return r;
}

struct Rec {
    int number;
    std::string label;
    unsigned long long addr_or_count, ra, size;
    int pid;
    long long index;
    std::string code;
};

struct Dump {
    int log_number = -1;
    std::vector<Rec> records, top;
    int free_count = -1;
};

// Parses every dump in text, checking each line's exact form on the way.
std::vector<Dump> parse_dumps(const std::string &text) {
    std::vector<Dump> dumps;
    std::regex head(
        R"(^== LOG([ \d]{3}) ================================================================$)");
    std::regex result(
        R"(^---------- Result --------------------------------------------------------$)");
    std::regex rec(
        R"(^  ([ \d]{4}\d) \[(.{10})\] addr = 0x([0-9a-f]{8,}), ra = 0x([0-9a-f]{8,}), size = 0x([0-9a-f]{8}), pid = ([ \d]{2}\d+), index = (\d+)$)");
    std::regex grp(
        R"(^  ([ \d]{4}\d) \[(.{10})\] count = ([ \d]{3}\d+), ra = 0x([0-9a-f]{8,}), size = 0x([0-9a-f]{8}), pid = ([ \d]{2}\d+), index = (\d+)$)");
    std::regex code(
        R"(^                   code: (0x[0-9a-f]{8} 0x[0-9a-f]{8} <0x[0-9a-f]{8}> 0x[0-9a-f]{8} 0x[0-9a-f]{8})$)");
    std::regex tail(
        R"(^==== free count = (\d+) =====================================================$)");
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    enum { OUT, RESULT, TOP } state = OUT;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, head)) {
            dumps.push_back(Dump{});
            dumps.back().log_number = std::stoi(m[1]);
            EXPECT_TRUE(std::getline(in, line) && std::regex_match(line, result)) << line;
            state = RESULT;
            continue;
        }
        if (state == OUT)
            continue;
        Dump &d = dumps.back();
        if (line == "Top 10:") {
            state = TOP;
            continue;
        }
        if (std::regex_match(line, m, tail)) {
            d.free_count = std::stoi(m[1]);
            std::string blank;
            for (int i = 0; i < 3; i++) {
                EXPECT_TRUE(std::getline(in, blank) && blank.empty());
            }
            state = OUT;
            continue;
        }
        bool is_rec = std::regex_match(line, m, state == RESULT ? rec : grp);
        EXPECT_TRUE(is_rec) << "unexpected dump line: " << line;
        if (!is_rec)
            continue;
        Rec r{std::stoi(m[1]),
              m[2],
              std::stoull(m[3], nullptr, state == RESULT ? 16 : 10),
              std::stoull(m[4], nullptr, 16),
              std::stoull(m[5], nullptr, 16),
              std::stoi(m[6]),
              std::stoll(m[7]),
              ""};
        std::string cl;
        EXPECT_TRUE(std::getline(in, cl) && std::regex_match(cl, m, code)) << cl;
        r.code = m[1];
        (state == RESULT ? d.records : d.top).push_back(r);
    }
    return dumps;
}

unsigned long long hex(const std::string &s) {
    return std::stoull(s, nullptr, 16);
}

const Rec *find_rec(const Dump &d, const std::string &label, unsigned long long addr) {
    for (const Rec &r : d.records) {
        if (r.label == label && r.addr_or_count == addr)
            return &r;
    }
    return nullptr;
}

TEST(Memtrace, FreeOfNullRecordsNothing) {
    ProbeRun r = probe("free_null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.facts["records_made"], "0");
    EXPECT_EQ(r.facts["unchanged"], "1");
}

TEST(Memtrace, MallocThenFreeLeavesTheTableAsItWas) {
    ProbeRun r = probe("pair");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.facts["seen"], "1");
    EXPECT_EQ(r.facts["taken"], "1");
    EXPECT_EQ(r.facts["unchanged"], "1");
}

TEST(Memtrace, MisalignedFreeIsNotedAndKeepsTheBlock) {
    ProbeRun r = probe("misaligned");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.facts["newest_type"], "10");
    EXPECT_EQ(r.facts["newest_addr"], r.facts["expected_addr"]);
    EXPECT_EQ(r.facts["block_live"], "1");
    auto dumps = parse_dumps(r.out);
    ASSERT_EQ(dumps.size(), 1u);
    const Rec *f = find_rec(dumps[0], " fak_free ", hex(r.facts["expected_addr"]));
    ASSERT_NE(f, nullptr) << r.out;
    EXPECT_EQ(f->size, 0u);
}

TEST(Memtrace, ReleaseOfAnUnseenBlockShowsAsFree) {
    ProbeRun r = probe("foreign");
    ASSERT_EQ(r.status, 0) << r.out;
    auto dumps = parse_dumps(r.out);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].log_number, 0);
    EXPECT_NE(find_rec(dumps[0], "   free   ", hex(r.facts["foreign"])), nullptr) << r.out;
}

TEST(Memtrace, MovingReallocReleasesTheOldRecord) {
    ProbeRun r = probe("realloc");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.facts["moved"], "1");
    EXPECT_EQ(r.facts["old_live"], "0");
    EXPECT_EQ(r.facts["new_type"], "3");
    EXPECT_EQ(r.facts["new_addr_ok"], "1");
    EXPECT_EQ(r.facts["new_size"], "1048576");
    auto dumps = parse_dumps(r.out);
    ASSERT_EQ(dumps.size(), 1u);
    // An unseen old block is a release of its own kind, the new one a realloc.
    EXPECT_NE(find_rec(dumps[0], " free_re  ", hex(r.facts["foreign_old"])), nullptr) << r.out;
    const Rec *n = find_rec(dumps[0], " realloc  ", hex(r.facts["foreign_new"]));
    ASSERT_NE(n, nullptr) << r.out;
    EXPECT_EQ(n->size, 0x200000u);
}

TEST(Memtrace, EveryKindIsRecordedWithItsLabelAndSize) {
    ProbeRun r = probe("kinds");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.facts["bad_rc"], "1");
    EXPECT_EQ(r.facts["rc"], "0");
    auto dumps = parse_dumps(r.out);
    ASSERT_EQ(dumps.size(), 1u);
    struct {
        const char *label;
        unsigned size;
    } want[] = {{"  calloc  ", 24}, {"p_memalign", 100}, {" memalign ", 50}, {"  valloc  ", 10},
                {"  strdup  ", 6},  {" __strdup ", 3},   {" fak_free ", 0}};
    const auto &recs = dumps[0].records;
    ASSERT_EQ(recs.size(), std::size(want)) << r.out;
    for (size_t i = 0; i < recs.size(); i++) {
        EXPECT_EQ(recs[i].number, (int)i);
        EXPECT_EQ(recs[i].label, want[i].label);
        EXPECT_EQ(recs[i].size, want[i].size) << want[i].label;
        if (i > 0) {
            EXPECT_GT(recs[i].index, recs[i - 1].index);
        }
    }
    EXPECT_EQ(dumps[0].free_count, 32768 - (int)recs.size());
}

TEST(Memtrace, TopGroupsByCallSiteStably) {
    ProbeRun r = probe("top");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.facts["groups"], "3");
    EXPECT_EQ(r.facts["group0"], "b:5");
    EXPECT_EQ(r.facts["group1"], "a:2");
    EXPECT_EQ(r.facts["group2"], "c:2");
    auto dumps = parse_dumps(r.out);
    ASSERT_EQ(dumps.size(), 1u);
    const Dump &d = dumps[0];
    ASSERT_EQ(d.records.size(), 9u);
    ASSERT_EQ(d.top.size(), 3u);
    unsigned long long counts[] = {5, 2, 2};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(d.top[i].number, i + 1);
        EXPECT_EQ(d.top[i].addr_or_count, counts[i]);
    }
    EXPECT_EQ(d.top[0].ra, hex(r.facts["ra_b"]));
    EXPECT_EQ(d.top[0].size, 22u);
    EXPECT_EQ(d.top[0].code, r.facts["code_b"]);
    // A group carries its first record: the third allocation was the first b.
    EXPECT_EQ(d.top[0].index, d.records[2].index);
    EXPECT_EQ(d.top[1].size, 11u);
    EXPECT_EQ(d.top[2].size, 33u);
}

TEST(Memtrace, FullPoolIsDumpedAndResetBeforeTheNextRecord) {
    ProbeRun r = probe("full");
    ASSERT_EQ(r.status, 0);
    EXPECT_GT(std::stoi(r.facts["spare"]), 30000);
    EXPECT_EQ(r.facts["free_before"], "0");
    EXPECT_EQ(r.facts["free_after"], "32767");
    EXPECT_EQ(r.facts["only_last"], "1");
    EXPECT_EQ(r.facts["index_step"], "1");
    auto dumps = parse_dumps(r.out);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].records.size(), 32768u);
    EXPECT_EQ(dumps[0].records.back().number, 32767);
    EXPECT_EQ(dumps[0].free_count, 0);
    ASSERT_FALSE(dumps[0].top.empty());
    EXPECT_EQ(dumps[0].top[0].addr_or_count, std::stoull(r.facts["spare"]));
}

TEST(Memtrace, OperatorNewIsRecordedAtItsCallerAndStillFailsAsItShould) {
    ProbeRun r = probe("cxx");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char *fact : {"recorded", "caught", "nothrow_null", "next_site_ok", "taken_back"}) {
        EXPECT_EQ(r.facts[fact], "1") << fact;
    }
}

bool is_mount_point(const char *path) {
    struct stat here, up;
    std::string parent = std::string(path) + "/..";
    return stat(path, &here) == 0 && stat(parent.c_str(), &up) == 0 && here.st_dev != up.st_dev;
}

TEST(Memtrace, ControlFileGivesOneDumpAndIsRemoved) {
    // On the device (the sandbox) the log goes to the card; elsewhere the
    // missing card sends it to standard output.
    const bool card = is_mount_point("/mnt/sdcard");
    if (card) {
        ASSERT_EQ(mkdir("/mnt/sdcard/trace_alloc", 0755) == 0 || errno == EEXIST, true);
    }
    TempDir dir;
    pid_t pid = start({MEMTRACE_PROBE, "wait"}, dir.path + "/out");
    ASSERT_GT(pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (read_file(dir.path + "/out").find("ready=") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string ctrl = "/tmp/trace_alloc_ctrl." + std::to_string(pid);
    { std::ofstream(ctrl) << ""; }
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (access(ctrl.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool removed = access(ctrl.c_str(), F_OK) != 0;
    unlink(ctrl.c_str());
    EXPECT_TRUE(removed);
    EXPECT_EQ(finish(pid), 0);
    std::string log_path = "/mnt/sdcard/trace_alloc/trace_alloc_log." + std::to_string(pid);
    std::string log = card ? read_file(log_path) : read_file(dir.path + "/out");
    auto dumps = parse_dumps(log);
    ASSERT_EQ(dumps.size(), 1u) << log;
    EXPECT_EQ(dumps[0].log_number, 0);
    std::string out = read_file(dir.path + "/out");
    size_t at = out.find("held=");
    ASSERT_NE(at, std::string::npos);
    const Rec *held =
        find_rec(dumps[0], "  malloc  ", hex(out.substr(at + 5, out.find('\n', at) - at - 5)));
    ASSERT_NE(held, nullptr) << log;
    EXPECT_EQ(held->size, 100u);
    for (const Rec &rec : dumps[0].records) {
        EXPECT_EQ(rec.pid, pid);
    }
    if (card) {
        unlink(log_path.c_str());
        rmdir("/mnt/sdcard/trace_alloc");
    }
}

TEST(Memtrace, ThreadsShareTheTableSafely) {
    ProbeRun r = probe("threads");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.facts["bad_workers"], "0");
    EXPECT_EQ(r.facts["accounted"], "32768");
}

TEST(Memtrace, ForkedChildrenKeepTracing) {
    ProbeRun r = probe("fork");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.facts["children_ok"], "30");
}

// The allocator's own lookups can allocate on the thread that makes them
// (here through indirect functions that the lookups run): such calls must be
// answered at once, not wait for the lookup that is under way.
TEST(Memtrace, AllocationsDuringTheLookupOfTheRealFunctionsDoNotHang) {
    if (std::string(MEMTRACE_RESOLVE).empty())
        GTEST_SKIP() << "no indirect functions on this machine (GCC has no ifunc on MIPS): "
                        "nothing of ours runs inside the lookup";
    TempDir dir;
    pid_t pid = start({MEMTRACE_PROBE, "pair"}, dir.path + "/out", "",
                      std::string(MEMTRACE_LIB) + ":" + MEMTRACE_RESOLVE);
    ASSERT_GT(pid, 0);
    int status = finish_within(pid, 20);
    std::string out = read_file(dir.path + "/out");
    ASSERT_EQ(status, 0) << out;
    auto facts = facts_of(out);
    EXPECT_EQ(facts["early_all_failed"], "1") << out;
    EXPECT_EQ(facts["late_blocks"], "1") << out;
    // Tracing works once the lookup is done.
    EXPECT_EQ(facts["seen"], "1") << out;
    EXPECT_EQ(facts["unchanged"], "1") << out;
}

// A leak planted with new in a program of the kit is the busiest call site of
// the dump and is named by the planting function's address.
TEST(Memtrace, PlantedLeakInAKitProgramIsNamedInTop10) {
    std::string probe = MEMTRACE_PROBE;
    std::string initool = probe.substr(0, probe.rfind('/')) + "/initool";
    if (access(initool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "initool is not built";
    TempDir dir;
    std::string ini = dir.path + "/in";
    std::ofstream(ini) << "[net]\nmode=ap\n";
    pid_t pid = start({initool, "-r", "-f", ini, "-s", "net", "-k", "mode"}, dir.path + "/out", "",
                      std::string(MEMTRACE_LIB) + ":" + MEMTRACE_PLANT);
    ASSERT_GT(pid, 0);
    int status = finish_within(pid, 20);
    std::string out = read_file(dir.path + "/out");
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\nap\n"), std::string::npos) << out;
    std::string log_path = "/mnt/sdcard/trace_alloc/trace_alloc_log." + std::to_string(pid);
    std::string log = access(log_path.c_str(), F_OK) == 0 ? read_file(log_path) : out;
    unlink(log_path.c_str());
    auto dumps = parse_dumps(log);
    ASSERT_EQ(dumps.size(), 1u) << log;
    ASSERT_FALSE(dumps[0].top.empty()) << log;
    std::smatch m;
    std::string range = facts_of(out)["plant_leak"];
    ASSERT_TRUE(std::regex_match(range, m, std::regex("0x([0-9a-f]+)-0x([0-9a-f]+)"))) << out;
    const Rec &first = dumps[0].top[0];
    EXPECT_GE(first.ra, hex(m[1])) << log;
    EXPECT_LT(first.ra, hex(m[2])) << log;
    EXPECT_EQ(first.addr_or_count, 50u);
    EXPECT_EQ(first.label, "  malloc  ");
    EXPECT_EQ(first.size, 64u);
}

TEST(Memtrace, SystemProgramRunsUnderTheTracer) {
    TempDir dir;
    std::string in = dir.path + "/in", out = dir.path + "/out";
    std::string want;
    {
        std::ofstream f(in);
        for (int i = 3000; i > 0; i--) f << "line " << i * 7919 % 3001 << "\n";
    }
    pid_t pid = start({"/usr/bin/sort", "-n", "-k2"}, out, in);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(finish(pid), 0);
    std::istringstream sorted(read_file(out));
    std::string line;
    long prev = -1;
    int n = 0;
    while (std::getline(sorted, line)) {
        ASSERT_EQ(line.rfind("line ", 0), 0u) << line;
        long v = std::stol(line.substr(5));
        EXPECT_GE(v, prev);
        prev = v;
        n++;
    }
    EXPECT_EQ(n, 3000);
}

}  // namespace
