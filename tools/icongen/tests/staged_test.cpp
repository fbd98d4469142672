// On the simulated device the fonts and pictures of the build are at the
// paths the player reads them from, byte for byte as staged.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

TEST(Staged, FontsAndPicturesAreWhereThePlayerLooks) {
    struct Font {
        const char *name;
        size_t size;
    } fonts[] = {{"asc32.fnt", 8192},
                 {"asc48.fnt", 18432},
                 {"asc64.fnt", 32768},
                 {"hzk32.fnt", 1046528},
                 {"hzk48.fnt", 2354688}};
    for (const auto &f : fonts) {
        auto on_device = slurp(std::string("/usr/fs/fonts/") + f.name);
        EXPECT_EQ(on_device.size(), f.size) << f.name;
        EXPECT_EQ(on_device, slurp(std::string(STAGE "/usr/fs/fonts/") + f.name)) << f.name;
    }
    for (const char *name :
         {"mpbk.png", "bootlogo.png", "myfav_n.png", "sys_a.png", "media-playback-start.png",
          "net_wireless48x48.png", "wifi_sig_op4.png", "dlna_disable.png", "list800x40.png"}) {
        auto on_device = slurp(std::string("/usr/icons/") + name);
        EXPECT_GT(on_device.size(), 0u) << name;
        EXPECT_EQ(on_device, slurp(std::string(STAGE "/usr/icons/") + name)) << name;
    }
}

}  // namespace
