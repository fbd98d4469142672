// fbshot turns a frame of RGB565 pixels into a PNG whose colours give back
// every pixel's value.
#include <gtest/gtest.h>

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kW = 800, kH = 480;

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

class Fbshot : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/fbshot_test.XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write_frame(const std::vector<uint16_t> &px, const std::string &name) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(px.data()),
                   static_cast<std::streamsize>(px.size() * 2));
        return path;
    }

    // Decodes a PNG to RGB; false when it is not an 800 x 480 picture.
    bool read_png(const std::string &path, std::vector<unsigned char> *rgb) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, path.c_str()))
            return false;
        img.format = PNG_FORMAT_RGB;
        bool size_ok = img.width == kW && img.height == kH;
        rgb->resize(PNG_IMAGE_SIZE(img));
        bool ok = png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr);
        return ok && size_ok;
    }

    std::string dir_;
};

TEST_F(Fbshot, KnownColoursComeOutAtFullRange) {
    struct Case {
        uint16_t px;
        unsigned char r, g, b;
    } cases[] = {
        {0x0000, 0, 0, 0},   {0xFFFF, 255, 255, 255}, {0xF800, 255, 0, 0}, {0x07E0, 0, 255, 0},
        {0x001F, 0, 0, 255}, {0x8686, 132, 211, 49},  {0x0821, 8, 4, 8},
    };
    std::vector<uint16_t> frame(kW * kH, 0x1234);
    for (size_t i = 0; i < std::size(cases); ++i) {
        frame[i] = cases[i].px;                             // top-left row
        frame[(kH - 1) * kW + (kW - 1 - i)] = cases[i].px;  // bottom-right, mirrored
    }
    std::string png = dir_ + "/out.png";
    ASSERT_EQ(run({FBSHOT, "-i", write_frame(frame, "fb"), png}), 0);
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(read_png(png, &rgb));
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (size_t at : {i, static_cast<size_t>((kH - 1) * kW + (kW - 1 - i))}) {
            EXPECT_EQ(rgb[3 * at], cases[i].r) << std::hex << cases[i].px;
            EXPECT_EQ(rgb[3 * at + 1], cases[i].g) << std::hex << cases[i].px;
            EXPECT_EQ(rgb[3 * at + 2], cases[i].b) << std::hex << cases[i].px;
        }
    }
}

TEST_F(Fbshot, EveryPixelRoundTrips) {
    std::vector<uint16_t> frame(kW * kH);
    uint32_t s = 12345;
    for (auto &p : frame) p = static_cast<uint16_t>((s = s * 1103515245u + 12345u) >> 16);
    // A frame device can be larger than one frame: the rest is ignored.
    std::vector<uint16_t> longer = frame;
    longer.resize(frame.size() + kW * 16, 0xFFFF);
    std::string png = dir_ + "/out.png";
    ASSERT_EQ(run({FBSHOT, "-i", write_frame(longer, "fb"), png}), 0);
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(read_png(png, &rgb));
    size_t wrong = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        uint16_t back = static_cast<uint16_t>((rgb[3 * i] >> 3) << 11 | (rgb[3 * i + 1] >> 2) << 5 |
                                              rgb[3 * i + 2] >> 3);
        wrong += back != frame[i];
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(Fbshot, BadInputsFailWithoutAPicture) {
    std::vector<uint16_t> shorter(kW * kH - 1, 0);
    std::string png = dir_ + "/out.png";
    struct Case {
        std::vector<std::string> args;
        int rc;
    } cases[] = {
        {{FBSHOT, "-i", write_frame(shorter, "short"), png}, 1},
        {{FBSHOT, "-i", dir_ + "/missing", png}, 1},
        {{FBSHOT, "-i", write_frame(std::vector<uint16_t>(kW * kH), "fb"), dir_ + "/no/dir.png"},
         1},
        {{FBSHOT}, 2},
        {{FBSHOT, "-x", png}, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.args), c.rc) << c.args.back();
        EXPECT_FALSE(std::filesystem::exists(png));
    }
}

}  // namespace
