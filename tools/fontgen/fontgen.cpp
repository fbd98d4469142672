// fontgen: renders the panel's raw bitmap font tables from scalable fonts.
//
//   fontgen ascii  [-i face] [-t threshold] FONT SIZE OUT   128 glyphs, cell SIZE/2 x SIZE
//   fontgen gb2312 [-i face] [-t threshold] FONT SIZE OUT   8176 glyphs, cell SIZE x SIZE
//   fontgen preview SIZE ASC.fnt HZ.fnt TEXT OUT.png         draw UTF-8 TEXT from the tables
//
// A table is the glyphs one after another, rows top to bottom, each row
// padded to whole bytes, most significant bit leftmost, a set bit is ink.
// The Chinese table is in GB2312 row/cell order; each code is mapped to
// Unicode with the same GB18030 conversion the player uses for its text.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <iconv.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kHzCells = 94;
// 87 rows of 94 cells but for the last two cells, which the table leaves out.
constexpr int kHzGlyphs = 8176;

struct Cell {
    int w;
    int h;
    int row_bytes() const { return (w + 7) / 8; }
    int glyph_bytes() const { return row_bytes() * h; }
};

// Unicode code point of a GB2312 code, 0 when the code has no character.
uint32_t gb_to_unicode(iconv_t cd, unsigned char hi, unsigned char lo) {
    char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
    unsigned char out[8] = {};
    char *inp = in;
    char *outp = reinterpret_cast<char *>(out);
    size_t inleft = 2;
    size_t outleft = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0 ||
        sizeof(out) - outleft != 4) {
        return 0;
    }
    uint32_t cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    // Private-use codes stand for the table's user-defined rows: nothing to draw.
    if (cp >= 0xE000 && cp <= 0xF8FF)
        return 0;
    return cp;
}

class Renderer {
  public:
    ~Renderer() {
        if (face_)
            FT_Done_Face(face_);
        if (lib_)
            FT_Done_FreeType(lib_);
    }

    bool open(const char *path, int index) {
        if (FT_Init_FreeType(&lib_) != 0) {
            fprintf(stderr, "fontgen: cannot start FreeType\n");
            return false;
        }
        if (FT_New_Face(lib_, path, index, &face_) != 0) {
            fprintf(stderr, "fontgen: cannot open font %s (face %d)\n", path, index);
            return false;
        }
        if (!FT_IS_SCALABLE(face_)) {
            fprintf(stderr, "fontgen: %s is not a scalable font\n", path);
            return false;
        }
        return true;
    }

    bool set_size(int xppem, int yppem) {
        return FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(xppem),
                                  static_cast<FT_UInt>(yppem)) == 0;
    }

    bool has(uint32_t cp) const { return cp != 0 && FT_Get_Char_Index(face_, cp) != 0; }

    // Ink box of a hinted glyph in 26.6 pixels relative to its origin, and its advance.
    bool measure(uint32_t cp, FT_BBox *box, FT_Pos *advance) {
        if (!load(cp))
            return false;
        FT_Outline_Get_CBox(&face_->glyph->outline, box);
        *advance = face_->glyph->advance.x;
        return box->xMax > box->xMin && box->yMax > box->yMin;
    }

    // Draws cp with its origin at (ox, baseline) of the cell (pixels, y down)
    // and packs it into glyph_bytes() bytes at out.
    void draw(uint32_t cp, const Cell &cell, int ox, int baseline, int threshold,
              unsigned char *out) {
        std::fill(out, out + cell.glyph_bytes(), 0);
        if (!has(cp) || !load(cp))
            return;
        std::vector<unsigned char> gray(static_cast<size_t>(cell.w) * cell.h, 0);
        FT_Bitmap bm;
        FT_Bitmap_Init(&bm);
        bm.rows = static_cast<unsigned>(cell.h);
        bm.width = static_cast<unsigned>(cell.w);
        bm.pitch = cell.w;
        bm.buffer = gray.data();
        bm.num_grays = 256;
        bm.pixel_mode = FT_PIXEL_MODE_GRAY;
        // The bitmap's bottom-left corner is the outline's (0, 0).
        FT_Outline_Translate(&face_->glyph->outline, ox * 64, (cell.h - baseline) * 64);
        FT_Outline_Get_Bitmap(lib_, &face_->glyph->outline, &bm);
        for (int y = 0; y < cell.h; ++y) {
            for (int x = 0; x < cell.w; ++x) {
                if (gray[static_cast<size_t>(y) * cell.w + x] >= threshold) {
                    out[y * cell.row_bytes() + x / 8] |=
                        static_cast<unsigned char>(0x80 >> (x % 8));
                }
            }
        }
    }

  private:
    bool load(uint32_t cp) {
        FT_UInt gi = FT_Get_Char_Index(face_, cp);
        if (gi == 0)
            return false;
        if (FT_Load_Glyph(face_, gi, FT_LOAD_NO_BITMAP) != 0)
            return false;
        return face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
    }

    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

struct Extent {
    FT_Pos left = 0, right = 0, top = 0, bottom = 0, advance = 0;
    bool any = false;
    void add(const FT_BBox &b, FT_Pos adv) {
        if (!any) {
            left = b.xMin, right = b.xMax, top = b.yMax, bottom = b.yMin, advance = adv;
            any = true;
            return;
        }
        left = std::min(left, b.xMin);
        right = std::max(right, b.xMax);
        top = std::max(top, b.yMax);
        bottom = std::min(bottom, b.yMin);
        advance = std::max(advance, adv);
    }
};

Extent measure_all(Renderer &r, const std::vector<uint32_t> &sample) {
    Extent e;
    for (uint32_t cp : sample) {
        FT_BBox b;
        FT_Pos adv;
        if (r.measure(cp, &b, &adv))
            e.add(b, adv);
    }
    return e;
}

int pixels_up(FT_Pos v) {
    return static_cast<int>((v + 63) >> 6);
}
int pixels_down(FT_Pos v) {
    return static_cast<int>(v >> 6);
}

// Placement of a font in a cell: pixel sizes, pen x and baseline row.
struct Layout {
    int xppem = 0, yppem = 0, ox = 0, baseline = 0;
};

// The largest sizes at which every sample glyph keeps a margin inside the
// cell, then the ink centred: glyphs fill the cell but never touch their
// neighbours. Monospaced Latin is fitted by its advance (so it stays a
// grid) and may be up to a fifth taller than wide to use the tall cell.
bool fit(Renderer &r, const Cell &cell, const std::vector<uint32_t> &sample, bool by_advance,
         Layout *out) {
    const int margin_x = by_advance ? 0 : 1;
    const int margin_y = 1;
    int xppem = 0;
    for (int s = cell.h * 2; s >= 4; --s) {
        if (!r.set_size(s, s))
            return false;
        Extent e = measure_all(r, sample);
        if (!e.any)
            return false;
        int w = by_advance ? pixels_up(e.advance) : pixels_up(e.right) - pixels_down(e.left);
        if (w <= cell.w - 2 * margin_x) {
            xppem = s;
            break;
        }
    }
    if (xppem == 0)
        return false;
    int yppem = 0;
    int ymax = by_advance ? xppem * 6 / 5 : xppem;
    for (int s = ymax; s >= 4; --s) {
        if (!r.set_size(xppem, s))
            return false;
        Extent e = measure_all(r, sample);
        if (pixels_up(e.top) - pixels_down(e.bottom) <= cell.h - 2 * margin_y) {
            yppem = s;
            break;
        }
    }
    if (yppem == 0)
        return false;
    if (!r.set_size(xppem, yppem))
        return false;
    Extent e = measure_all(r, sample);
    int ink_h = pixels_up(e.top) - pixels_down(e.bottom);
    int top_gap = (cell.h - ink_h) / 2;
    out->xppem = xppem;
    out->yppem = yppem;
    out->baseline = top_gap + pixels_up(e.top);
    if (by_advance) {
        out->ox = (cell.w - pixels_up(e.advance)) / 2;
    } else {
        int ink_w = pixels_up(e.right) - pixels_down(e.left);
        out->ox = (cell.w - ink_w) / 2 - pixels_down(e.left);
    }
    return true;
}

bool write_file(const char *path, const std::vector<unsigned char> &data) {
    std::string tmp = std::string(path) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "fontgen: cannot create %s: %s\n", tmp.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        fprintf(stderr, "fontgen: cannot write %s\n", path);
        remove(tmp.c_str());
        return false;
    }
    return true;
}

struct Options {
    int face = 0;
    int threshold = 112;
    std::vector<const char *> args;
};

bool parse(int argc, char **argv, Options *o) {
    for (int i = 2; i < argc; ++i) {
        if ((strcmp(argv[i], "-i") == 0 || strcmp(argv[i], "-t") == 0) && i + 1 < argc) {
            char *end = nullptr;
            long v = strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || v < 0 || v > 255)
                return false;
            (argv[i][1] == 'i' ? o->face : o->threshold) = static_cast<int>(v);
            ++i;
        } else {
            o->args.push_back(argv[i]);
        }
    }
    return o->threshold >= 1;
}

bool parse_size(const char *s, int *size) {
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    if (*end != '\0' || (v != 32 && v != 48 && v != 64))
        return false;
    *size = static_cast<int>(v);
    return true;
}

int make_ascii(const Options &o) {
    int size = 0;
    if (o.args.size() != 3 || !parse_size(o.args[1], &size))
        return 2;
    Cell cell{size / 2, size};
    Renderer r;
    if (!r.open(o.args[0], o.face))
        return 1;
    std::vector<uint32_t> sample;
    for (uint32_t c = 0x21; c < 0x7F; ++c) sample.push_back(c);
    Layout l;
    if (!fit(r, cell, sample, true, &l)) {
        fprintf(stderr, "fontgen: %s does not fit a %dx%d cell\n", o.args[0], cell.w, cell.h);
        return 1;
    }
    std::vector<unsigned char> table(static_cast<size_t>(cell.glyph_bytes()) * 128, 0);
    for (uint32_t c = 0x21; c < 0x7F; ++c) {
        r.draw(c, cell, l.ox, l.baseline, o.threshold, &table[c * cell.glyph_bytes()]);
    }
    // Codes 26 and 27 are the arrows of the keypads' cursor keys.
    const uint32_t arrows[2][2] = {{26, 0x2192}, {27, 0x2190}};
    for (const auto &a : arrows) {
        if (r.has(a[1]))
            r.draw(a[1], cell, l.ox, l.baseline, o.threshold, &table[a[0] * cell.glyph_bytes()]);
    }
    return write_file(o.args[2], table) ? 0 : 1;
}

int make_gb2312(const Options &o) {
    int size = 0;
    if (o.args.size() != 3 || !parse_size(o.args[1], &size) || size == 64)
        return 2;
    Cell cell{size, size};
    Renderer r;
    if (!r.open(o.args[0], o.face))
        return 1;
    iconv_t cd = iconv_open("UTF-32LE", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        fprintf(stderr, "fontgen: no GB18030 conversion\n");
        return 1;
    }
    std::vector<uint32_t> cps(kHzGlyphs, 0);
    for (int i = 0; i < kHzGlyphs; ++i) {
        cps[i] = gb_to_unicode(cd, static_cast<unsigned char>(0xA1 + i / kHzCells),
                               static_cast<unsigned char>(0xA1 + i % kHzCells));
    }
    iconv_close(cd);
    // Fitted on the Chinese characters (rows 16 onwards) only: the symbol
    // rows hold a few oversized signs that would shrink every character.
    std::vector<uint32_t> sample;
    for (int i = 15 * kHzCells; i < kHzGlyphs; ++i) {
        if (r.has(cps[i]))
            sample.push_back(cps[i]);
    }
    Layout l;
    if (sample.empty() || !fit(r, cell, sample, false, &l)) {
        fprintf(stderr, "fontgen: %s has no fitting Chinese characters\n", o.args[0]);
        return 1;
    }
    std::vector<unsigned char> table(static_cast<size_t>(cell.glyph_bytes()) * kHzGlyphs, 0);
    for (int i = 0; i < kHzGlyphs; ++i) {
        r.draw(cps[i], cell, l.ox, l.baseline, o.threshold,
               &table[static_cast<size_t>(i) * cell.glyph_bytes()]);
    }
    return write_file(o.args[2], table) ? 0 : 1;
}

bool read_file(const char *path, size_t want, std::vector<unsigned char> *out) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "fontgen: cannot open %s\n", path);
        return false;
    }
    out->assign(want, 0);
    size_t got = fread(out->data(), 1, want, f);
    bool extra = fgetc(f) != EOF;
    fclose(f);
    if (got != want || extra) {
        fprintf(stderr, "fontgen: %s is not %zu bytes\n", path, want);
        return false;
    }
    return true;
}

bool write_png(const char *path, int w, int h, const std::vector<unsigned char> &rgb) {
    FILE *f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "fontgen: cannot create %s\n", path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * w * 3]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

// Draws the text as the player does: GB18030 bytes, one column per byte.
int preview(const Options &o) {
    int size = 0;
    if (o.args.size() != 5 || !parse_size(o.args[0], &size) || size == 64)
        return 2;
    Cell asc{size / 2, size};
    Cell hz{size, size};
    std::vector<unsigned char> at, ht;
    if (!read_file(o.args[1], static_cast<size_t>(asc.glyph_bytes()) * 128, &at) ||
        !read_file(o.args[2], static_cast<size_t>(hz.glyph_bytes()) * kHzGlyphs, &ht)) {
        return 1;
    }
    std::string text = o.args[3];
    std::vector<char> gbk(text.size() * 4 + 4, 0);
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 1;
    char *inp = &text[0];
    char *outp = gbk.data();
    size_t inleft = text.size(), outleft = gbk.size() - 1;
    size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) {
        fprintf(stderr, "fontgen: text does not convert to GB18030\n");
        return 1;
    }
    size_t n = gbk.size() - 1 - outleft;
    const int pad = 8;
    int w = static_cast<int>(n) * asc.w + 2 * pad;
    int h = size + 2 * pad;
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 20, rgb[i + 1] = 24, rgb[i + 2] = 64;
    }
    auto blit = [&](const unsigned char *g, const Cell &c, int x0) {
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                bool ink = g[y * c.row_bytes() + x / 8] & (0x80 >> (x % 8));
                size_t p = (static_cast<size_t>(y + pad) * w + x0 + x) * 3;
                if (ink)
                    rgb[p] = rgb[p + 1] = rgb[p + 2] = 255;
            }
        }
    };
    int x = pad;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            blit(&at[b * asc.glyph_bytes()], asc, x);
            x += asc.w;
        } else if (i + 1 < n) {
            int gi = (b - 0xA1) * kHzCells + (static_cast<unsigned char>(gbk[i + 1]) - 0xA1);
            if (gi < 0 || gi >= kHzGlyphs)
                gi = 0;
            blit(&ht[static_cast<size_t>(gi) * hz.glyph_bytes()], hz, x);
            x += hz.w;
            ++i;
        }
    }
    return write_png(o.args[4], w, h, rgb) ? 0 : 1;
}

void usage() {
    fprintf(stderr,
            "usage: fontgen ascii  [-i face] [-t threshold] FONT SIZE OUT\n"
            "       fontgen gb2312 [-i face] [-t threshold] FONT SIZE OUT\n"
            "       fontgen preview SIZE ASC.fnt HZ.fnt TEXT OUT.png\n");
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (argc < 2 || !parse(argc, argv, &o)) {
        usage();
        return 2;
    }
    int rc = 2;
    if (strcmp(argv[1], "ascii") == 0) {
        rc = make_ascii(o);
    } else if (strcmp(argv[1], "gb2312") == 0) {
        rc = make_gb2312(o);
    } else if (strcmp(argv[1], "preview") == 0) {
        rc = preview(o);
    }
    if (rc == 2)
        usage();
    return rc;
}
