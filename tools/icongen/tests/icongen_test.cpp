// Checks the pictures the build draws: every name the player loads, at the
// size of the buffer it is loaded into, as 8-bit RGBA; the composition rules
// the panel relies on; and that a rebuild gives the same bytes.
#include <gtest/gtest.h>

#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Name {
    const char *file;
    int w, h;
};

// Every picture the player loads, at the size of its buffer slot(s).
const Name kPictures[] = {
    {"mpbk.png", 800, 480},
    {"bootlogo.png", 800, 480},
    {"myfav_n.png", 64, 64},
    {"mmc_n.png", 64, 64},
    {"usb_n.png", 64, 64},
    {"bt_n.png", 64, 64},
    {"wifi_n.png", 64, 64},
    {"sys_n.png", 64, 64},
    {"myfav_a.png", 64, 64},
    {"mmc_a.png", 64, 64},
    {"usb_a.png", 64, 64},
    {"bt_a.png", 64, 64},
    {"wifi_a.png", 64, 64},
    {"sys_a.png", 64, 64},
    {"media-playback-favorite.png", 48, 48},
    {"media-playback-stop_d.png", 48, 48},
    {"media-playback-delete.png", 48, 48},
    {"media-playback-replay_d.png", 48, 48},
    {"media-skip-backward.png", 48, 48},
    {"media-seek-backward.png", 48, 48},
    {"media-playback-start.png", 48, 48},
    {"media-seek-forward.png", 48, 48},
    {"media-skip-forward.png", 48, 48},
    {"media-playback-pause.png", 48, 48},
    {"appointment-soon.png", 48, 48},
    {"printer-printing.png", 48, 48},
    {"security-high.png", 48, 48},
    {"security-low.png", 48, 48},
    {"trophy-bronze.png", 48, 48},
    {"media-playback-stop_e.png", 48, 48},
    {"media-playback-replay_e.png", 48, 48},
    {"fav32x32.png", 32, 32},
    {"mmc32x32.png", 32, 32},
    {"usb32x32.png", 32, 32},
    {"yes32x32.png", 32, 32},
    {"no32x32.png", 32, 32},
    {"folder32x32.png", 32, 32},
    {"audio32x32.png", 32, 32},
    {"net_wireless48x48.png", 48, 48},  // three 32 x 32 slots: 3072 pixels hold 2304
    {"cancel32x32.png", 32, 32},
    {"playback-pause32x32.png", 32, 32},
    {"playback-start32x32.png", 32, 32},
    {"wifi_sig_lp0.png", 32, 32},
    {"wifi_sig_lp1.png", 32, 32},
    {"wifi_sig_lp2.png", 32, 32},
    {"wifi_sig_lp3.png", 32, 32},
    {"wifi_sig_lp4.png", 32, 32},
    {"wifi_sig_op0.png", 32, 32},
    {"wifi_sig_op1.png", 32, 32},
    {"wifi_sig_op2.png", 32, 32},
    {"wifi_sig_op3.png", 32, 32},
    {"wifi_sig_op4.png", 32, 32},
    {"wifi_net.png", 32, 32},
    {"wifi_ap.png", 32, 32},
    {"bt_enable.png", 32, 32},
    {"bt_disable.png", 32, 32},
    {"dlna_enable.png", 32, 32},
    {"dlna_disable.png", 32, 32},
    {"btn200x50.png", 200, 50},
    {"list800x40.png", 800, 38},  // its buffer holds 30,400 pixels
};

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    const unsigned char *at(int x, int y) const { return &rgba[(size_t(y) * w + x) * 4]; }
    int alpha(int x, int y) const { return at(x, y)[3]; }
};

std::vector<unsigned char> slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

bool load(const std::string &path, Picture *p) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return false;
    img.format = PNG_FORMAT_RGBA;
    p->w = int(img.width);
    p->h = int(img.height);
    p->rgba.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, p->rgba.data(), 0, nullptr) != 0;
}

Picture get(const char *name) {
    Picture p;
    EXPECT_TRUE(load(std::string(ICON_DIR "/") + name, &p)) << name;
    return p;
}

// The pixel as the panel stores it: alpha folded over black, RGB565.
uint16_t panel(const unsigned char *px) {
    unsigned a = px[3], r = px[0] * a / 255, g = px[1] * a / 255, b = px[2] * a / 255;
    return uint16_t((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

int run(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/icongen_test.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

TEST(Pictures, EveryNameExistsAtItsSizeAsRgba) {
    for (const Name &n : kPictures) {
        auto bytes = slurp(std::string(ICON_DIR "/") + n.file);
        ASSERT_GE(bytes.size(), 33u) << n.file;
        // IHDR: width, height, bit depth 8, colour type 6 (RGB with alpha).
        auto be32 = [&](int o) {
            return uint32_t(bytes[o]) << 24 | bytes[o + 1] << 16 | bytes[o + 2] << 8 | bytes[o + 3];
        };
        EXPECT_EQ(be32(16), uint32_t(n.w)) << n.file;
        EXPECT_EQ(be32(20), uint32_t(n.h)) << n.file;
        EXPECT_EQ(bytes[24], 8) << n.file;
        EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_RGB_ALPHA) << n.file;
    }
}

TEST(Pictures, HomeIconsAreOpaqueAndJoinTheBackground) {
    Picture bk = get("mpbk.png");
    ASSERT_EQ(bk.w, 800);
    const char *stems[] = {"myfav", "mmc", "usb", "bt", "wifi", "sys"};
    for (int i = 0; i < 6; ++i) {
        int x0 = i == 5 ? 728 : 8 + 80 * i, y0 = 8;
        for (const char *form : {"_n.png", "_a.png"}) {
            std::string name = std::string(stems[i]) + form;
            Picture p = get(name.c_str());
            ASSERT_EQ(p.w, 64);
            int see_through = 0, differs = 0;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    see_through += p.alpha(x, y) != 255;
                    differs += panel(p.at(x, y)) != panel(bk.at(x0 + x, y0 + y));
                }
            }
            // Painted into the background or drawn over it unblended: no holes.
            EXPECT_EQ(see_through, 0) << name;
            // The outermost ring is the background itself, so the cell has no seam.
            for (int k = 0; k < 64; ++k) {
                for (auto [x, y] : {std::pair{k, 0}, {k, 63}, {0, k}, {63, k}}) {
                    EXPECT_EQ(panel(p.at(x, y)), panel(bk.at(x0 + x, y0 + y)))
                        << name << " at " << x << "," << y;
                }
            }
            EXPECT_GT(differs, 64 * 64 / 3) << name << " shows its symbol";
        }
    }
}

TEST(Pictures, SpritesShowTheBackgroundAroundTheirSymbol) {
    for (const Name &n : kPictures) {
        if (n.w > 48)
            continue;
        std::string name = n.file;
        if (name.find("_n.png") != std::string::npos || name.find("_a.png") != std::string::npos)
            continue;
        Picture p = get(n.file);
        ASSERT_EQ(p.w, n.w) << n.file;
        int skipped = 0;  // pixels the panel's sprite drawing leaves alone
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) skipped += panel(p.at(x, y)) == 0;
        EXPECT_EQ(panel(p.at(0, 0)), 0) << n.file;
        EXPECT_EQ(panel(p.at(p.w - 1, p.h - 1)), 0) << n.file;
        EXPECT_GT(skipped, p.w * p.h / 10) << n.file;
        EXPECT_LT(skipped, p.w * p.h * 9 / 10) << n.file << " is nearly empty";
    }
}

TEST(Pictures, FullScreenPicturesAreOpaque) {
    for (const char *name : {"mpbk.png", "bootlogo.png", "list800x40.png"}) {
        Picture p = get(name);
        int holes = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) holes += p.alpha(x, y) != 255;
        EXPECT_EQ(holes, 0) << name;
    }
}

// Pixels that read as "lit": clearly coloured, not the grey of the unlit parts.
int lit(const Picture &p) {
    int n = 0;
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const unsigned char *c = p.at(x, y);
            int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
            n += c[3] > 128 && hi - lo > 90;
        }
    }
    return n;
}

TEST(Pictures, SignalLevelsAndStatesAreTellableApart) {
    for (const char *style : {"wifi_sig_lp", "wifi_sig_op"}) {
        int before = -1;
        for (int level = 0; level < 5; ++level) {
            std::string name = style + std::to_string(level) + ".png";
            int now = lit(get(name.c_str()));
            EXPECT_GT(now, before) << name;
            if (level == 0) {
                EXPECT_EQ(now, 0) << name;
            }
            before = now;
        }
    }
    struct Pair {
        const char *on, *off;
    } pairs[] = {{"bt_enable.png", "bt_disable.png"},
                 {"dlna_enable.png", "dlna_disable.png"},
                 {"media-playback-replay_e.png", "media-playback-replay_d.png"}};
    for (const auto &p : pairs) {
        EXPECT_GT(lit(get(p.on)), 40) << p.on;
        EXPECT_EQ(lit(get(p.off)), 0) << p.off;
    }
}

TEST(Icongen, RebuildGivesTheSameBytes) {
    TempDir dir;
    ASSERT_EQ(run({ICONGEN, "-t", ICON_THEME, dir.path}), 0);
    for (const Name &n : kPictures) {
        EXPECT_EQ(slurp(dir.path + "/" + n.file), slurp(std::string(ICON_DIR "/") + n.file))
            << n.file;
    }
}

TEST(Icongen, FailsLoudlyWhenItCannotDoItsWork) {
    TempDir dir;
    std::string sub = dir.path + "/ro";
    ASSERT_EQ(mkdir(sub.c_str(), 0500), 0);
    struct Case {
        std::vector<std::string> args;
        int rc;
    } cases[] = {
        {{ICONGEN, dir.path + "/missing-dir"}, 1},
        {{ICONGEN, "-t", dir.path, dir.path}, 1},  // a theme without the symbols
        {{ICONGEN}, 2},
        {{ICONGEN, "sheet", dir.path + "/nothing", dir.path + "/s.png"}, 1},
    };
    for (const auto &c : cases) EXPECT_EQ(run(c.args), c.rc) << c.args.back();
    if (geteuid() != 0) {  // root writes anywhere
        EXPECT_EQ(run({ICONGEN, sub}), 1);
    }
}

}  // namespace

namespace {

TEST(Pictures, NoHolesWhereASpriteIsSolid) {
    // The panel skips 0x0000 and 0x00FF when it draws a sprite: a solid pixel
    // of either value would let the background show through the symbol.
    for (const Name &n : kPictures) {
        Picture p = get(n.file);
        int holes = 0;
        for (int y = 0; y < p.h; ++y) {
            for (int x = 0; x < p.w; ++x) {
                uint16_t v = panel(p.at(x, y));
                holes += p.alpha(x, y) >= 160 && (v == 0 || v == 0x00FF);
            }
        }
        EXPECT_EQ(holes, 0) << n.file;
    }
}

}  // namespace
