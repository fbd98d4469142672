// On the simulated device: fbshot with no input reads the panel's frame device.
#include <gtest/gtest.h>

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace {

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

TEST(FbshotOnDevice, ReadsTheFrameDeviceByDefault) {
    std::vector<uint16_t> frame(800 * 480);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 37 + (i / 800) * 11);
    FILE *fb = fopen("/dev/fb0", "r+b");
    ASSERT_NE(fb, nullptr);
    ASSERT_EQ(fwrite(frame.data(), 2, frame.size(), fb), frame.size());
    ASSERT_EQ(fclose(fb), 0);

    ASSERT_EQ(run({FBSHOT, "/tmp/shot.png"}), 0);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, "/tmp/shot.png"));
    ASSERT_EQ(img.width, 800u);
    ASSERT_EQ(img.height, 480u);
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
    size_t wrong = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        uint16_t v =
            uint16_t((rgb[3 * i] >> 3) << 11 | (rgb[3 * i + 1] >> 2) << 5 | rgb[3 * i + 2] >> 3);
        wrong += v != frame[i];
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
