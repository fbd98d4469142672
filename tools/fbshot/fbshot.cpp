// fbshot: saves the panel's framebuffer as a PNG picture.
//
//   fbshot [-i input] output.png
//
// The input (the framebuffer device by default, or any file holding a frame)
// is 800 x 480 pixels of RGB565, row by row; a longer input (a device with
// more video memory) is read for its first frame only.
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 2;

bool read_frame(const char *path, std::vector<unsigned char> *frame) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "fbshot: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    frame->assign(kFrameBytes, 0);
    size_t got = 0;
    while (got < kFrameBytes) {
        ssize_t n = read(fd, frame->data() + got, kFrameBytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != kFrameBytes) {
        fprintf(stderr, "fbshot: %s holds %zu bytes, a frame is %zu\n", path, got, kFrameBytes);
        return false;
    }
    return true;
}

// Each channel's top bits repeated into its low bits, so that full
// intensity stays 255 and black stays 0.
void to_rgb(const std::vector<unsigned char> &frame, std::vector<unsigned char> *rgb) {
    rgb->resize(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
        unsigned v = frame[2 * i] | frame[2 * i + 1] << 8;  // little-endian pixels
        unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
        (*rgb)[3 * i] = static_cast<unsigned char>(r << 3 | r >> 2);
        (*rgb)[3 * i + 1] = static_cast<unsigned char>(g << 2 | g >> 4);
        (*rgb)[3 * i + 2] = static_cast<unsigned char>(b << 3 | b >> 2);
    }
}

bool encode(FILE *f, const std::vector<unsigned char> &rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
        png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * kWidth * 3]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Written beside the target and renamed, so a reader never sees half a picture.
bool write_png(const char *path, const std::vector<unsigned char> &rgb) {
    std::string tmp = std::string(path) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "fbshot: cannot create %s: %s\n", tmp.c_str(), strerror(errno));
        return false;
    }
    bool ok = encode(f, rgb);
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        fprintf(stderr, "fbshot: cannot write %s\n", path);
        remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const char *input = "/dev/fb0";
    const char *output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-i") == 0 && i + 1 < argc) {
            input = argv[++i];
        } else if (!output && argv[i][0] != '-') {
            output = argv[i];
        } else {
            output = nullptr;
            break;
        }
    }
    if (!output) {
        fprintf(stderr, "usage: fbshot [-i input] output.png\n");
        return 2;
    }
    std::vector<unsigned char> frame, rgb;
    if (!read_frame(input, &frame))
        return 1;
    to_rgb(frame, &rgb);
    return write_png(output, rgb) ? 0 : 1;
}
