// The local stream server with a recording owner, against raw clients on its
// Unix-domain socket and the sample client with a real WAV file.
#include "libs/pipestream/pipestream.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

const int32_t kBufferSize = 8192;

// The owner: a store of everything received, grants in pieces of a chosen
// size, and a record of every callback.
struct Owner {
    std::mutex m;
    std::condition_variable cv;
    int32_t piece = 4096;  // bytes granted per get_buffer
    int zero_grants = 0;   // answer "none now" this many times first
    bool fail_buffer = false;
    bool refuse_block = false;
    bool have_space = true;  // o_space callback present
    int32_t space = 1000;
    std::vector<unsigned char> piece_buf;  // the buffer handed out, with a guard after it
    std::string received;
    std::vector<int32_t> expected_seen;
    std::vector<int32_t> stream_counts;
    std::vector<lostream_header> inits;
    int stops_null = 0, stops_header = 0;

    int32_t last_granted = 0;     // of the piece handed out last
    int32_t block_collected = 0;  // bytes of the current block taken so far
    // Asked for another piece: the one before it is full.
    void CollectFull() {
        Append(last_granted);
        block_collected += last_granted;
        last_granted = 0;
    }
    void Append(int32_t n) {
        if (n > 0) {
            received.append(reinterpret_cast<char *>(piece_buf.data()), static_cast<size_t>(n));
        }
    }
    template <class Pred>
    bool Wait(Pred p, int ms = 5000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), p);
    }
};

const size_t kGuard = 64;

int OnInit(lostream_header *h, void *param) {
    Owner *o = static_cast<Owner *>(param);
    std::lock_guard<std::mutex> lock(o->m);
    o->inits.push_back(*h);
    h->init.param[4] = 4242;  // the owner may fill in the reply
    o->cv.notify_all();
    return 0;
}

int OnBuffer(lostream_buffer *b, void *param) {
    Owner *o = static_cast<Owner *>(param);
    std::lock_guard<std::mutex> lock(o->m);
    o->CollectFull();
    if (o->fail_buffer)
        return -1;
    o->expected_seen.push_back(b->expected);
    if (o->zero_grants > 0) {
        o->zero_grants--;
        b->granted = 0;
        return 0;
    }
    // Grants the whole piece even when less is expected: the server must not
    // write past what is expected.
    o->piece_buf.assign(static_cast<size_t>(o->piece) + kGuard, 0xEE);
    b->addr = o->piece_buf.data();
    b->granted = o->piece;
    o->last_granted = o->piece < b->expected ? o->piece : b->expected;
    return 0;
}

int OnSpace(lostream_header *h, void *param) {
    Owner *o = static_cast<Owner *>(param);
    std::lock_guard<std::mutex> lock(o->m);
    h->o_space.space = o->space;
    return 0;
}

int OnStream(lostream_header *h, int32_t count, void *param) {
    Owner *o = static_cast<Owner *>(param);
    std::lock_guard<std::mutex> lock(o->m);
    // The last piece holds the rest of the block; nothing after it is touched.
    int32_t tail = count - o->block_collected;
    EXPECT_GE(tail, 0);
    EXPECT_LE(tail, o->last_granted);
    for (size_t i = static_cast<size_t>(tail); i < o->piece_buf.size(); i++) {
        if (o->piece_buf[i] != 0xEE) {
            ADD_FAILURE() << "byte " << i << " of the piece written";
            break;
        }
    }
    o->Append(tail);
    o->last_granted = 0;
    o->block_collected = 0;
    o->stream_counts.push_back(count);
    if (o->refuse_block)
        h->stream.stream_length = count - 1;
    o->cv.notify_all();
    return 0;
}

int OnStop(lostream_header *h, void *param) {
    Owner *o = static_cast<Owner *>(param);
    std::lock_guard<std::mutex> lock(o->m);
    (h ? o->stops_header : o->stops_null)++;
    o->cv.notify_all();
    return 0;
}

std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Client {
  public:
    explicit Client(const std::string &path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
        ok_ = connect(fd_, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) == 0;
    }
    ~Client() { Close(); }
    bool ok() const { return ok_; }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    bool Send(const void *p, size_t n) {
        return send(fd_, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    }
    bool SendHead(uint16_t type) {
        lostream_head h = {type, 0};
        return Send(&h, sizeof(h));
    }
    // Reads exactly n bytes within ms.
    bool Read(void *p, size_t n, int ms = 3000) {
        size_t have = 0;
        while (have < n) {
            struct pollfd q = {fd_, POLLIN, 0};
            if (poll(&q, 1, ms) <= 0)
                return false;
            ssize_t r = recv(fd_, static_cast<char *>(p) + have, n - have, 0);
            if (r <= 0)
                return false;
            have += static_cast<size_t>(r);
        }
        return true;
    }
    // Nothing arrives within ms and the connection is still open.
    bool Quiet(int ms) {
        struct pollfd q = {fd_, POLLIN, 0};
        return poll(&q, 1, ms) == 0;
    }
    bool Closed(int ms = 3000) {
        struct pollfd q = {fd_, POLLIN, 0};
        char c;
        return poll(&q, 1, ms) == 1 && recv(fd_, &c, 1, 0) <= 0;
    }
    int32_t Space() {
        lostream_header h = {};
        if (!SendHead(LOSTREAM_O_SPACE) || !Read(&h, 8))
            return -1;
        EXPECT_EQ(LOSTREAM_O_SPACE, h.head.type);
        EXPECT_EQ(1, h.head.flag);
        return h.o_space.space;
    }
    // Sends a stream block; the reply's count, or -1 without a reply.
    int32_t Stream(const std::string &data) {
        lostream_header h = {};
        h.head.type = LOSTREAM_STREAM;
        h.stream.stream_length = static_cast<int32_t>(data.size());
        if (!Send(&h, 8) || !Send(data.data(), data.size()) || !Read(&h, 8))
            return -1;
        EXPECT_EQ(1, h.head.flag);
        return h.stream.stream_length;
    }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(i * 131 + i / 256);
    return s;
}

class LocalStream : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lostream.XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/stream.sock";
        log_ = dir_ + "/stderr.txt";
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    void TearDown() override {
        if (s_) {
            orvan_local_stream_uninit(s_);
            orvan_local_stream_release(s_);
        }
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        if (HasFailure())
            fprintf(stderr, "server's stderr:\n%s", Slurp(log_).c_str());
        unlink(log_.c_str());
        rmdir(dir_.c_str());
    }
    void Start() {
        s_ = orvan_local_stream_create(path_.c_str(), kBufferSize);
        ASSERT_NE(nullptr, s_);
        lostream_callbacks cb = {OnInit, OnBuffer, owner_.have_space ? OnSpace : nullptr, OnStream,
                                 OnStop};
        ASSERT_EQ(0, orvan_local_stream_init(s_, &cb, &owner_));
    }
    std::string Log() {
        fflush(stderr);
        return Slurp(log_);
    }
    std::string dir_, path_, log_;
    int saved_ = -1;
    lostream *s_ = nullptr;
    Owner owner_;
};

TEST_F(LocalStream, InitReplyCarriesTheBufferSize) {
    Start();
    Client c(path_);
    ASSERT_TRUE(c.ok());
    lostream_header h = {};
    h.head.type = LOSTREAM_INIT;
    for (int i = 0; i < 5; i++) h.init.param[i] = 100 + i;
    h.init.buffer_size[0] = h.init.buffer_size[1] = -7;
    ASSERT_TRUE(c.Send(&h, sizeof(h)));
    lostream_header r;
    ASSERT_TRUE(c.Read(&r, sizeof(r)));
    EXPECT_EQ(LOSTREAM_INIT, r.head.type);
    EXPECT_EQ(1, r.head.flag);
    EXPECT_EQ(kBufferSize, r.init.buffer_size[0]);
    EXPECT_EQ(kBufferSize, r.init.buffer_size[1]);
    EXPECT_EQ(100, r.init.param[0]);
    EXPECT_EQ(103, r.init.param[3]);
    EXPECT_EQ(4242, r.init.param[4]);  // filled in by the owner
    std::lock_guard<std::mutex> lock(owner_.m);
    ASSERT_EQ(1u, owner_.inits.size());
    EXPECT_EQ(kBufferSize, owner_.inits[0].init.buffer_size[0]);
}

TEST_F(LocalStream, SpaceRequests) {
    struct Case {
        bool callback;
        int32_t owner_says, answer;
    } cases[] = {
        {false, 0, kBufferSize},
        {true, 1000, 1000},
        {true, 0, 0},
        {true, kBufferSize + 1, kBufferSize},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.owner_says);
        owner_.have_space = k.callback;
        owner_.space = k.owner_says;
        Start();
        Client c(path_);
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(k.answer, c.Space());
        c.Close();
        orvan_local_stream_uninit(s_);
        orvan_local_stream_release(s_);
        s_ = nullptr;
    }
}

TEST_F(LocalStream, RequestsWithoutReplyKeepTheConnection) {
    Start();
    Client c(path_);
    ASSERT_TRUE(c.ok());
    struct Case {
        uint16_t type;
        int error_lines;
    } cases[] = {{LOSTREAM_NOP, 0}, {99, 1}, {LOSTREAM_INIT + 1, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        int before = 0;
        {
            std::string log = Log();
            for (size_t p = 0; (p = log.find("fore head type not defined", p)) != std::string::npos;
                 p++) {
                before++;
            }
        }
        ASSERT_TRUE(c.SendHead(k.type));
        EXPECT_TRUE(c.Quiet(300));
        EXPECT_EQ(1000, c.Space());  // still served on the same connection
        int after = 0;
        std::string log = Log();
        for (size_t p = 0; (p = log.find("fore head type not defined", p)) != std::string::npos;
             p++) {
            after++;
        }
        EXPECT_EQ(k.error_lines, after - before);
    }
}

TEST_F(LocalStream, StopRepliesAndClosesTheClient) {
    Start();
    Client c(path_);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.SendHead(LOSTREAM_STOP));
    lostream_head h;
    ASSERT_TRUE(c.Read(&h, sizeof(h)));
    EXPECT_EQ(LOSTREAM_STOP, h.type);
    EXPECT_EQ(1, h.flag);
    EXPECT_TRUE(c.Closed());
    // Told once, without a header, as for a client that went away.
    std::lock_guard<std::mutex> lock(owner_.m);
    EXPECT_EQ(1, owner_.stops_null);
    EXPECT_EQ(0, owner_.stops_header);
}

TEST_F(LocalStream, BlockArrivesInGrantedPieces) {
    owner_.zero_grants = 2;
    Start();
    Client c(path_);
    ASSERT_TRUE(c.ok());
    std::string data = Pattern(10000);
    EXPECT_EQ(10000, c.Stream(data));
    EXPECT_EQ(2000, c.Stream(data.substr(0, 2000)));
    std::lock_guard<std::mutex> lock(owner_.m);
    EXPECT_EQ(data + data.substr(0, 2000), owner_.received);
    EXPECT_EQ((std::vector<int32_t>{10000, 10000, 10000, 5904, 1808, 2000}), owner_.expected_seen);
    EXPECT_EQ((std::vector<int32_t>{10000, 2000}), owner_.stream_counts);
}

TEST_F(LocalStream, RefusedBlockClosesTheClientAndStops) {
    owner_.refuse_block = true;
    Start();
    Client c(path_);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(-1, c.Stream(Pattern(100)));
    EXPECT_TRUE(c.Closed());
    EXPECT_TRUE(owner_.Wait([this] { return owner_.stops_null == 1; }));
    EXPECT_NE(std::string::npos, Log().find("len != h.stream.stream_length"));
    // The next client is served.
    owner_.refuse_block = false;
    Client d(path_);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(1000, d.Space());
}

TEST_F(LocalStream, SecondClientWaitsForTheFirst) {
    Start();
    Client a(path_), b(path_);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(1000, a.Space());
    ASSERT_TRUE(b.SendHead(LOSTREAM_O_SPACE));
    EXPECT_TRUE(b.Quiet(400));
    EXPECT_EQ(1000, a.Space());
    a.Close();
    lostream_header h;
    ASSERT_TRUE(b.Read(&h, 8));
    EXPECT_EQ(1000, h.o_space.space);
    std::lock_guard<std::mutex> lock(owner_.m);
    EXPECT_EQ(1, owner_.stops_null);  // the first one went away
}

TEST_F(LocalStream, ClientLeavingMidBlockIsOnlyGone) {
    Start();
    {
        Client c(path_);
        ASSERT_TRUE(c.ok());
        lostream_header h = {};
        h.head.type = LOSTREAM_STREAM;
        h.stream.stream_length = 1000;
        std::string part = Pattern(500);
        ASSERT_TRUE(c.Send(&h, 8));
        ASSERT_TRUE(c.Send(part.data(), part.size()));
    }
    EXPECT_TRUE(owner_.Wait([this] { return owner_.stops_null == 1; }));
    {
        std::lock_guard<std::mutex> lock(owner_.m);
        EXPECT_EQ((std::vector<int32_t>{500}), owner_.stream_counts);
        EXPECT_EQ(Pattern(500), owner_.received);
    }
    // A client that leaves right after its init, before the reply, too.
    {
        Client c(path_);
        lostream_header h = {};
        h.head.type = LOSTREAM_INIT;
        ASSERT_TRUE(c.Send(&h, sizeof(h)));
    }
    EXPECT_TRUE(owner_.Wait([this] { return owner_.stops_null == 2; }));
    Client d(path_);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(1000, d.Space());
    EXPECT_EQ(std::string::npos, Log().find("socket error out"));
}

TEST_F(LocalStream, NegativeLengthDropsTheClient) {
    Start();
    Client c(path_);
    lostream_header h = {};
    h.head.type = LOSTREAM_STREAM;
    h.stream.stream_length = -1;
    ASSERT_TRUE(c.Send(&h, 8));
    EXPECT_TRUE(c.Closed());
    EXPECT_TRUE(owner_.Wait([this] { return owner_.stops_null == 1; }));
    std::lock_guard<std::mutex> lock(owner_.m);
    EXPECT_TRUE(owner_.expected_seen.empty());
}

TEST_F(LocalStream, FailedBufferEndsTheListener) {
    owner_.fail_buffer = true;
    Start();
    Client c(path_);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(-1, c.Stream(Pattern(64)));
    EXPECT_TRUE(owner_.Wait([this] { return owner_.stops_null == 1; }));
    for (int i = 0; i < 100 && access(path_.c_str(), F_OK) == 0; i++) usleep(10 * 1000);
    EXPECT_NE(0, access(path_.c_str(), F_OK));  // the listener ended and removed its socket
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("lostream get buffer failed"));
    EXPECT_NE(std::string::npos, log.find("socket error out"));
}

TEST_F(LocalStream, UninitEndsASilentClient) {
    Start();
    Client c(path_);
    ASSERT_TRUE(c.ok());
    lostream_head h = {LOSTREAM_INIT, 0};
    ASSERT_TRUE(c.Send(&h, sizeof(h)));  // and never the rest
    EXPECT_TRUE(c.Quiet(200));
    orvan_local_stream_uninit(s_);
    EXPECT_TRUE(c.Closed());
    EXPECT_NE(0, access(path_.c_str(), F_OK));
    std::lock_guard<std::mutex> lock(owner_.m);
    EXPECT_EQ(1, owner_.stops_null);
}

TEST_F(LocalStream, InitRefusals) {
    EXPECT_EQ(nullptr, orvan_local_stream_create(nullptr, kBufferSize));
    lostream *s = orvan_local_stream_create(path_.c_str(), kBufferSize);
    ASSERT_NE(nullptr, s);
    lostream_callbacks none = {};
    EXPECT_EQ(-1, orvan_local_stream_init(s, nullptr, nullptr));
    EXPECT_EQ(-1, orvan_local_stream_init(s, &none, nullptr));
    orvan_local_stream_release(s);
    std::string missing = dir_ + "/no/such/dir.sock";
    s = orvan_local_stream_create(missing.c_str(), kBufferSize);
    lostream_callbacks cb = {nullptr, OnBuffer, nullptr, nullptr, nullptr};
    EXPECT_EQ(-1, orvan_local_stream_init(s, &cb, &owner_));
    orvan_local_stream_release(s);
    std::string log = Log();
    for (const char *m : {"Unix domain path unknown", "stream callbacks is (null)",
                          "get buffer function is (null)", "bind unix domain: No such file"}) {
        EXPECT_NE(std::string::npos, log.find(std::string("[LocalStream][Error] -"))) << m;
        EXPECT_NE(std::string::npos, log.find(m)) << m;
    }
}

void WriteWav(const std::string &path, const std::string &pcm) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&f](uint32_t v) {
        for (int i = 0; i < 4; i++) f.put(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&f](uint16_t v) {
        f.put(static_cast<char>(v));
        f.put(static_cast<char>(v >> 8));
    };
    f.write("RIFF", 4);
    u32(static_cast<uint32_t>(4 + 8 + 16 + 8 + 6 + 8 + pcm.size()));
    f.write("WAVE", 4);
    f.write("fmt ", 4);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    f.write("LIST", 4);  // a chunk before the samples that the client skips
    u32(6);
    f.write("INFOab", 6);
    f.write("data", 4);
    u32(static_cast<uint32_t>(pcm.size()));
    f.write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
}

// Runs the sample client on a file; its standard output and whether it
// ended with status 0.
std::pair<std::string, bool> Push(const std::string &socket, const std::string &wav) {
    int out[2];
    if (pipe(out) != 0) {
        return {"pipe failed", false};
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args = {STREAMPUSH_PATH, "-b", "4096", socket, wav};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, STREAMPUSH_PATH, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; rc == 0 && (n = read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
    close(out[0]);
    int status = -1;
    if (rc == 0) {
        waitpid(pid, &status, 0);
    }
    return {text, rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// A WAV file as recorded, and one followed by 3 GiB of other data (a
// recorder's tail): both play; the larger one's length passes a 32-bit long.
TEST_F(LocalStream, SampleClientPushesAWavFile) {
    owner_.space = 3000;
    Start();
    for (int64_t tail : {int64_t{0}, int64_t{3} << 30}) {
        SCOPED_TRACE(tail);
        std::string wav = dir_ + "/tone.wav", pcm = Pattern(20000);
        WriteWav(wav, pcm);
        if (tail > 0) {
            ASSERT_EQ(0, truncate(wav.c_str(), static_cast<off_t>(tail)));
        }
        std::pair<std::string, bool> r = Push(path_, wav);
        unlink(wav.c_str());
        EXPECT_TRUE(r.second) << r.first;
        EXPECT_EQ("pushed 20000 bytes (44100 Hz, 2 channels, 16 bits)\n", r.first);
        std::lock_guard<std::mutex> lock(owner_.m);
        EXPECT_EQ(pcm, owner_.received);
        ASSERT_EQ(1u, owner_.inits.size());
        EXPECT_EQ(44100, owner_.inits[0].init.param[0]);
        EXPECT_EQ(2, owner_.inits[0].init.param[1]);
        // Blocks never larger than the space the owner reported.
        for (int32_t n : owner_.stream_counts) EXPECT_LE(n, 3000);
        EXPECT_EQ(1, owner_.stops_null);
        EXPECT_EQ(0, owner_.stops_header);
        owner_.received.clear();
        owner_.inits.clear();
        owner_.stream_counts.clear();
        owner_.stops_null = 0;
    }
}

}  // namespace
