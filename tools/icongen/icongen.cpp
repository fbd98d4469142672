// icongen: draws every picture of the panel as an RGBA PNG.
//
//   icongen [-t icon-theme-dir] OUTDIR      write all pictures into OUTDIR
//   icongen sheet DIR OUT.png               contact sheet of DIR's pictures,
//                                           shown as the panel shows them
//
// Symbols that the icon theme has under their usual names come from it; the
// rest is drawn here in the same manner (gradient fill, dark outline, soft
// shadow) on the product's dark indigo palette.
//
// The panel folds alpha into colour over black and then draws pictures
// without blending, so the pictures that land on fixed places of the
// background (the home icons, which are painted into it) are made opaque
// over the very background pixels they cover.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kScreenW = 800;
constexpr int kScreenH = 480;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

Rgb rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// The palette.
const Rgb kInk = rgb(10, 12, 40);  // outlines
const Rgb kGlyphTop = rgb(255, 255, 255);
const Rgb kGlyphBottom = rgb(196, 204, 255);
const Rgb kCyanTop = rgb(132, 232, 255);
const Rgb kCyanBottom = rgb(40, 160, 230);
const Rgb kGreenTop = rgb(176, 236, 110);
const Rgb kGreenBottom = rgb(96, 176, 40);
const Rgb kRedTop = rgb(255, 120, 120);
const Rgb kRedBottom = rgb(200, 40, 56);
const Rgb kDimTop = rgb(138, 136, 176);
const Rgb kDimBottom = rgb(92, 90, 132);
const Rgb kVioletTop = rgb(150, 120, 255);
const Rgb kVioletBottom = rgb(72, 52, 190);

struct Look {
    Rgb top, bottom;
};
const Look kWhite{kGlyphTop, kGlyphBottom};
const Look kCyan{kCyanTop, kCyanBottom};
const Look kGreen{kGreenTop, kGreenBottom};
const Look kRed{kRedTop, kRedBottom};
const Look kDim{kDimTop, kDimBottom};
const Look kViolet{kVioletTop, kVioletBottom};

std::string g_theme = "/usr/share/icons/Tango/scalable";
bool g_failed = false;

class Canvas {
  public:
    Canvas(int w, int h) : w(w), h(h) {
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(s);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    int w, h;
    cairo_surface_t *s;
    cairo_t *cr;
};

void set(cairo_t *cr, Rgb c, double a = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}

void vgrad(cairo_t *cr, double y0, double y1, Rgb top, Rgb bottom) {
    cairo_pattern_t *p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

void round_rect(cairo_t *cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Fills the current path in the theme's manner: a soft shadow, the
// gradient, a dark outline. Coordinates are the glyph box's own (0..1).
void fill_styled(cairo_t *cr, const Look &look, double px) {
    double x0, y0, x1, y1;
    cairo_path_t *path = cairo_copy_path(cr);
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    cairo_save(cr);
    cairo_translate(cr, 0, px);
    set(cr, kInk, 0.45);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_append_path(cr, path);
    vgrad(cr, y0, y1, look.top, look.bottom);
    cairo_fill_preserve(cr);
    set(cr, kInk, 0.85);
    cairo_set_line_width(cr, px);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_path_destroy(path);
}

// Strokes the current path the same way: outline, then the gradient line.
void stroke_styled(cairo_t *cr, const Look &look, double width, double px) {
    double x0, y0, x1, y1;
    cairo_path_t *path = cairo_copy_path(cr);
    cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_save(cr);
    cairo_translate(cr, 0, px);
    set(cr, kInk, 0.45);
    cairo_set_line_width(cr, width + 2 * px);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_append_path(cr, path);
    set(cr, kInk, 0.85);
    cairo_set_line_width(cr, width + 2 * px);
    cairo_stroke(cr);
    cairo_append_path(cr, path);
    vgrad(cr, y0, y1, look.top, look.bottom);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
    cairo_path_destroy(path);
}

// ---- symbols, in a unit box -------------------------------------------------

void heart_path(cairo_t *cr) {
    cairo_move_to(cr, 0.5, 0.9);
    cairo_curve_to(cr, 0.2, 0.68, 0.04, 0.52, 0.06, 0.33);
    cairo_curve_to(cr, 0.08, 0.14, 0.3, 0.05, 0.5, 0.26);
    cairo_curve_to(cr, 0.7, 0.05, 0.92, 0.14, 0.94, 0.33);
    cairo_curve_to(cr, 0.96, 0.52, 0.8, 0.68, 0.5, 0.9);
    cairo_close_path(cr);
}

void sd_path(cairo_t *cr) {
    cairo_move_to(cr, 0.22, 0.06);
    cairo_line_to(cr, 0.68, 0.06);
    cairo_line_to(cr, 0.82, 0.2);
    cairo_line_to(cr, 0.82, 0.9);
    cairo_curve_to(cr, 0.82, 0.93, 0.8, 0.95, 0.77, 0.95);
    cairo_line_to(cr, 0.23, 0.95);
    cairo_curve_to(cr, 0.2, 0.95, 0.18, 0.93, 0.18, 0.9);
    cairo_line_to(cr, 0.18, 0.1);
    cairo_curve_to(cr, 0.18, 0.08, 0.2, 0.06, 0.22, 0.06);
    cairo_close_path(cr);
}

void sd_symbol(cairo_t *cr, const Look &body, double px) {
    sd_path(cr);
    fill_styled(cr, body, px);
    // Contacts.
    for (int i = 0; i < 4; ++i) {
        round_rect(cr, 0.27 + i * 0.12, 0.14, 0.07, 0.18, 0.015);
    }
    set(cr, rgb(255, 208, 90));
    cairo_fill(cr);
    // Label.
    round_rect(cr, 0.26, 0.5, 0.48, 0.34, 0.04);
    set(cr, kInk, 0.35);
    cairo_fill(cr);
}

void usb_symbol(cairo_t *cr, const Look &body, double px) {
    // Plug.
    round_rect(cr, 0.34, 0.04, 0.32, 0.26, 0.03);
    fill_styled(cr, kWhite, px);
    round_rect(cr, 0.4, 0.1, 0.06, 0.06, 0.01);
    round_rect(cr, 0.54, 0.1, 0.06, 0.06, 0.01);
    set(cr, kInk, 0.8);
    cairo_fill(cr);
    // Body.
    round_rect(cr, 0.26, 0.28, 0.48, 0.66, 0.08);
    fill_styled(cr, body, px);
    // Trident mark.
    cairo_move_to(cr, 0.5, 0.44);
    cairo_line_to(cr, 0.5, 0.84);
    cairo_move_to(cr, 0.5, 0.74);
    cairo_line_to(cr, 0.38, 0.62);
    cairo_line_to(cr, 0.38, 0.56);
    cairo_move_to(cr, 0.5, 0.68);
    cairo_line_to(cr, 0.62, 0.58);
    cairo_line_to(cr, 0.62, 0.52);
    set(cr, rgb(255, 255, 255), 0.9);
    cairo_set_line_width(cr, 0.045);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_arc(cr, 0.5, 0.42, 0.045, 0, 2 * kPi);
    cairo_fill(cr);
}

void bt_path(cairo_t *cr) {
    cairo_move_to(cr, 0.28, 0.3);
    cairo_line_to(cr, 0.7, 0.68);
    cairo_line_to(cr, 0.5, 0.88);
    cairo_line_to(cr, 0.5, 0.12);
    cairo_line_to(cr, 0.7, 0.32);
    cairo_line_to(cr, 0.28, 0.7);
}

void bt_symbol(cairo_t *cr, const Look &rune, const Look &disc, double px) {
    cairo_arc(cr, 0.5, 0.5, 0.44, 0, 2 * kPi);
    fill_styled(cr, disc, px);
    bt_path(cr);
    stroke_styled(cr, rune, 0.075, px);
}

// Wi-Fi fan: the dot and `arcs` of 3 rings, the rest in `dim` (or left out).
void wifi_symbol(cairo_t *cr, int lit, const Look &on, const Look *dim, double px) {
    const double cx = 0.5, cy = 0.84;
    for (int i = 3; i >= 1; --i) {
        const Look *look = i <= lit ? &on : dim;
        if (!look)
            continue;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 0.2 * i + 0.04, -kPi * 0.78, -kPi * 0.22);
        stroke_styled(cr, *look, 0.1, px);
    }
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, 0.085, 0, 2 * kPi);
    fill_styled(cr, lit >= 0 ? on : *dim, px);
}

void note_path(cairo_t *cr) {
    // Two beamed eighth notes.
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, 0.27, 0.76);
    cairo_scale(cr, 1.25, 0.95);
    cairo_arc(cr, 0, 0, 0.12, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, 0.71, 0.68);
    cairo_scale(cr, 1.25, 0.95);
    cairo_arc(cr, 0, 0, 0.12, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_close_path(cr);
    cairo_move_to(cr, 0.34, 0.76);
    cairo_line_to(cr, 0.34, 0.24);
    cairo_line_to(cr, 0.86, 0.1);
    cairo_line_to(cr, 0.86, 0.68);
    cairo_line_to(cr, 0.78, 0.68);
    cairo_line_to(cr, 0.78, 0.27);
    cairo_line_to(cr, 0.42, 0.37);
    cairo_line_to(cr, 0.42, 0.76);
    cairo_close_path(cr);
}

void gear_path(cairo_t *cr, int teeth) {
    const double cx = 0.5, cy = 0.5, ro = 0.46, ri = 0.36;
    for (int i = 0; i < teeth; ++i) {
        double a = 2 * kPi * i / teeth;
        double w = kPi / teeth * 0.55;
        double b = kPi / teeth * 0.42;
        auto pt = [&](double ang, double r) {
            if (i == 0 && ang == a - w - b) {
                cairo_move_to(cr, cx + r * cos(ang), cy + r * sin(ang));
            } else {
                cairo_line_to(cr, cx + r * cos(ang), cy + r * sin(ang));
            }
        };
        pt(a - w - b, ri);
        pt(a - w, ro);
        pt(a + w, ro);
        pt(a + w + b, ri);
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, cx, cy, 0.15, 2 * kPi, 0);
    cairo_close_path(cr);
}

void check_path(cairo_t *cr) {
    cairo_move_to(cr, 0.26, 0.52);
    cairo_line_to(cr, 0.43, 0.69);
    cairo_line_to(cr, 0.75, 0.33);
}

void cross_path(cairo_t *cr) {
    cairo_move_to(cr, 0.33, 0.33);
    cairo_line_to(cr, 0.67, 0.67);
    cairo_move_to(cr, 0.67, 0.33);
    cairo_line_to(cr, 0.33, 0.67);
}

void shield_path(cairo_t *cr) {
    cairo_move_to(cr, 0.5, 0.05);
    cairo_curve_to(cr, 0.64, 0.14, 0.78, 0.17, 0.88, 0.17);
    cairo_curve_to(cr, 0.88, 0.56, 0.76, 0.8, 0.5, 0.95);
    cairo_curve_to(cr, 0.24, 0.8, 0.12, 0.56, 0.12, 0.17);
    cairo_curve_to(cr, 0.22, 0.17, 0.36, 0.14, 0.5, 0.05);
    cairo_close_path(cr);
}

// The symbol, drawn into the square (x, y, size) of a canvas.
void in_box(cairo_t *cr, double x, double y, double size, const std::function<void(double)> &f) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, size, size);
    double dx = 1, dy = 0;
    cairo_device_to_user_distance(cr, &dx, &dy);
    f(std::hypot(dx, dy));  // one pixel in box units
    cairo_restore(cr);
}

// An icon of the theme, rendered into the square; false when it is missing.
bool theme_icon(cairo_t *cr, const char *rel, double x, double y, double size) {
    std::string path = g_theme + "/" + rel + ".svg";
    GError *err = nullptr;
    RsvgHandle *h = rsvg_handle_new_from_file(path.c_str(), &err);
    if (!h) {
        fprintf(stderr, "icongen: cannot read %s: %s\n", path.c_str(), err ? err->message : "");
        if (err)
            g_error_free(err);
        g_failed = true;
        return false;
    }
    RsvgRectangle vp{x, y, size, size};
    bool ok = rsvg_handle_render_document(h, cr, &vp, &err);
    if (!ok) {
        fprintf(stderr, "icongen: cannot draw %s\n", path.c_str());
        if (err)
            g_error_free(err);
        g_failed = true;
    }
    g_object_unref(h);
    return ok;
}

// Greys out what is drawn (disabled forms): a violet-grey of its lightness at 55 %.
void disable(Canvas &c) {
    cairo_surface_flush(c.s);
    unsigned char *d = cairo_image_surface_get_data(c.s);
    int stride = cairo_image_surface_get_stride(c.s);
    for (int y = 0; y < c.h; ++y) {
        uint32_t *row = reinterpret_cast<uint32_t *>(d + y * stride);
        for (int x = 0; x < c.w; ++x) {
            uint32_t p = row[x];
            unsigned a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            unsigned l = (r * 30 + g * 59 + b * 11) / 100;  // premultiplied, so l <= a
            unsigned na = a * 55 / 100;
            unsigned nr = l * 78 / 100 * 55 / 100, ng = l * 76 / 100 * 55 / 100,
                     nb = l * 95 / 100 * 55 / 100;
            row[x] = na << 24 | nr << 16 | ng << 8 | nb;
        }
    }
    cairo_surface_mark_dirty(c.s);
}

// ---- PNG output -------------------------------------------------------------

bool encode(FILE *f, int w, int h, const std::vector<unsigned char> &rgba) {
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * w * 4]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_rgba(const std::string &path, int w, int h, const std::vector<unsigned char> &rgba) {
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "icongen: cannot create %s: %s\n", tmp.c_str(), strerror(errno));
        return false;
    }
    bool ok = encode(f, w, h, rgba);
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "icongen: cannot write %s\n", path.c_str());
        remove(tmp.c_str());
        return false;
    }
    return true;
}

// Cairo keeps premultiplied native-endian ARGB; PNG wants straight RGBA.
// Opaque pictures are dithered (4 x 4 ordered) onto the values the panel's
// RGB565 can show, so gradients do not band; their tiles start on multiples
// of 4 pixels, so pictures composed over the background keep its pattern.
std::vector<unsigned char> to_rgba(Canvas &c, bool dither) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    cairo_surface_flush(c.s);
    const unsigned char *d = cairo_image_surface_get_data(c.s);
    int stride = cairo_image_surface_get_stride(c.s);
    std::vector<unsigned char> out(static_cast<size_t>(c.w) * c.h * 4);
    for (int y = 0; y < c.h; ++y) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(d + y * stride);
        for (int x = 0; x < c.w; ++x) {
            uint32_t p = row[x];
            unsigned a = p >> 24;
            unsigned char *o = &out[(static_cast<size_t>(y) * c.w + x) * 4];
            for (int k = 0; k < 3; ++k) {
                unsigned v = (p >> (16 - 8 * k)) & 255;
                o[k] = static_cast<unsigned char>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0);
                if (dither && a == 255) {
                    int step = k == 1 ? 4 : 8;  // green keeps six bits, red and blue five
                    int q = (o[k] + bayer[y & 3][x & 3] * step / 16) / step * step;
                    o[k] = static_cast<unsigned char>(std::min(q, 256 - step));
                }
            }
            o[3] = static_cast<unsigned char>(a);
        }
    }
    return out;
}

bool save(Canvas &c, const std::string &dir, const char *name, bool dither = false) {
    bool ok = write_rgba(dir + "/" + name, c.w, c.h, to_rgba(c, dither));
    if (!ok)
        g_failed = true;
    return ok;
}

// ---- the background and the boot logo ---------------------------------------

void paint_background(cairo_t *cr) {
    vgrad(cr, 0, kScreenH, rgb(28, 30, 84), rgb(10, 11, 36));
    cairo_paint(cr);
    // Soft violet and blue light from two corners.
    struct Glow {
        double x, y, r;
        Rgb c;
        double a;
    } glows[] = {{640, 120, 460, rgb(108, 64, 200), 0.38}, {90, 470, 420, rgb(30, 90, 210), 0.30}};
    for (const auto &g : glows) {
        cairo_pattern_t *p = cairo_pattern_create_radial(g.x, g.y, 0, g.x, g.y, g.r);
        cairo_pattern_add_color_stop_rgba(p, 0, g.c.r, g.c.g, g.c.b, g.a);
        cairo_pattern_add_color_stop_rgba(p, 1, g.c.r, g.c.g, g.c.b, 0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    }
    // Faint grooves of a record behind the client area's right side.
    for (int i = 0; i < 14; ++i) {
        cairo_arc(cr, 700, 300, 70 + i * 17, 0, 2 * kPi);
        set(cr, rgb(180, 170, 255), 0.025 + (i % 3 == 0 ? 0.015 : 0));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    }
    // Title band and status band: darker glass, the title with a faint top line.
    vgrad(cr, 0, 78, rgb(40, 34, 104), rgb(16, 16, 52));
    cairo_rectangle(cr, 0, 0, kScreenW, 78);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, kScreenW, 1);
    set(cr, rgb(140, 130, 240), 0.35);
    cairo_fill(cr);
    vgrad(cr, 442, 480, rgb(18, 18, 56), rgb(8, 8, 28));
    cairo_rectangle(cr, 0, 442, kScreenW, 38);
    cairo_fill(cr);
}

void make_background(const std::string &dir) {
    Canvas c(kScreenW, kScreenH);
    paint_background(c.cr);
    save(c, dir, "mpbk.png", true);
}

void make_bootlogo(const std::string &dir) {
    Canvas c(kScreenW, kScreenH);
    cairo_t *cr = c.cr;
    vgrad(cr, 0, kScreenH, rgb(22, 22, 70), rgb(6, 6, 22));
    cairo_paint(cr);
    cairo_pattern_t *p = cairo_pattern_create_radial(400, 200, 0, 400, 200, 380);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.45, 0.3, 0.95, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.2, 0.1, 0.5, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    // The emblem: a record with a note on its label.
    for (int i = 0; i < 9; ++i) {
        cairo_arc(cr, 400, 190, 110 - i * 8, 0, 2 * kPi);
        set(cr, i == 0 ? rgb(20, 18, 50) : rgb(34 + i * 2, 30 + i * 2, 80 + i * 4));
        cairo_fill(cr);
    }
    cairo_arc(cr, 400, 190, 112, 0, 2 * kPi);
    set(cr, rgb(150, 140, 255), 0.7);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_arc(cr, 400, 190, 44, 0, 2 * kPi);
    vgrad(cr, 146, 234, kVioletTop, kVioletBottom);
    cairo_fill(cr);
    in_box(cr, 372, 162, 56, [&](double px) {
        note_path(cr);
        fill_styled(cr, kWhite, px);
    });
    // Name and line below.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    struct Line {
        const char *text;
        double size, y;
        Rgb c;
    } lines[] = {{"QX-R58", 58, 378, rgb(236, 236, 255)},
                 {"NETWORK MUSIC PLAYER", 20, 418, rgb(150, 170, 255)}};
    for (const auto &l : lines) {
        cairo_set_font_size(cr, l.size);
        cairo_text_extents_t e;
        cairo_text_extents(cr, l.text, &e);
        cairo_move_to(cr, 400 - e.width / 2 - e.x_bearing, l.y);
        set(cr, l.c);
        cairo_show_text(cr, l.text);
    }
    save(c, dir, "bootlogo.png", true);
}

// ---- home icons --------------------------------------------------------------

using Symbol = std::function<void(cairo_t *, const Look &, double)>;

// Both forms are opaque: the normal form is painted into the background and
// the highlighted one is drawn over it without blending.
void make_home(const std::string &dir, int index, const char *stem, const Symbol &sym) {
    const int x = index == 5 ? 728 : 8 + 80 * index, y = 8;
    for (int active = 0; active < 2; ++active) {
        Canvas c(64, 64);
        cairo_t *cr = c.cr;
        cairo_save(cr);
        cairo_translate(cr, -x, -y);
        paint_background(cr);
        cairo_restore(cr);
        round_rect(cr, 3, 3, 58, 58, 13);
        if (active) {
            cairo_pattern_t *p = cairo_pattern_create_linear(0, 3, 0, 61);
            cairo_pattern_add_color_stop_rgb(p, 0, 0.62, 0.46, 1.0);
            cairo_pattern_add_color_stop_rgb(p, 0.55, 0.36, 0.24, 0.86);
            cairo_pattern_add_color_stop_rgb(p, 1, 0.16, 0.36, 0.86);
            cairo_set_source(cr, p);
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(p);
            set(cr, rgb(210, 200, 255), 0.9);
        } else {
            set(cr, rgb(60, 56, 140), 0.45);
            cairo_fill_preserve(cr);
            set(cr, rgb(140, 130, 230), 0.45);
        }
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        // Gloss over the upper half of the tile.
        round_rect(cr, 5, 5, 54, 26, 11);
        cairo_pattern_t *g = cairo_pattern_create_linear(0, 5, 0, 31);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, active ? 0.32 : 0.12);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        in_box(cr, 12, 12, 40, [&](double px) { sym(cr, active ? kWhite : kDim, px); });
        save(c, dir, (std::string(stem) + (active ? "_a.png" : "_n.png")).c_str(), true);
    }
}

void home_icons(const std::string &dir) {
    make_home(dir, 0, "myfav", [](cairo_t *cr, const Look &l, double px) {
        heart_path(cr);
        fill_styled(cr, l.top.r > 0.9 ? kRed : Look{rgb(200, 120, 150), rgb(140, 70, 110)}, px);
        in_box(cr, 0.36, 0.34, 0.34, [&](double p) {
            note_path(cr);
            fill_styled(cr, l, p);
        });
    });
    make_home(dir, 1, "mmc", [](cairo_t *cr, const Look &l, double px) { sd_symbol(cr, l, px); });
    make_home(dir, 2, "usb", [](cairo_t *cr, const Look &l, double px) { usb_symbol(cr, l, px); });
    make_home(dir, 3, "bt", [](cairo_t *cr, const Look &l, double px) {
        bt_symbol(cr, kWhite, l.top.r > 0.9 ? kCyan : Look{rgb(80, 100, 170), rgb(50, 60, 130)},
                  px);
    });
    make_home(dir, 4, "wifi", [](cairo_t *cr, const Look &l, double) {
        in_box(cr, 0.0, -0.04, 1.0, [&](double p) { wifi_symbol(cr, 3, l, nullptr, p); });
        in_box(cr, 0.6, 0.56, 0.42, [&](double p) {
            note_path(cr);
            fill_styled(cr, l.top.r > 0.9 ? kCyan : l, p);
        });
    });
    make_home(dir, 5, "sys", [](cairo_t *cr, const Look &l, double px) {
        gear_path(cr, 9);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        fill_styled(cr, l, px);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    });
}

// ---- transport, list, dialog and status icons --------------------------------

void icon(const std::string &dir, const char *name, int size,
          const std::function<void(Canvas &)> &draw) {
    Canvas c(size, size);
    draw(c);
    save(c, dir, name);
}

void themed(const std::string &dir, const char *name, int size, const char *rel,
            bool disabled = false) {
    icon(dir, name, size, [&](Canvas &c) {
        theme_icon(c.cr, rel, 0, 0, size);
        if (disabled)
            disable(c);
    });
}

void drawn(const std::string &dir, const char *name, int size, double inset,
           const std::function<void(cairo_t *, double)> &f) {
    icon(dir, name, size, [&](Canvas &c) {
        in_box(c.cr, inset, inset, size - 2 * inset, [&](double px) { f(c.cr, px); });
    });
}

void clock_symbol(cairo_t *cr, double px) {
    for (double sx : {0.2, 0.8}) {  // alarm bells
        cairo_arc(cr, sx, 0.2, 0.14, 0, 2 * kPi);
        fill_styled(cr, kCyan, px);
    }
    cairo_arc(cr, 0.5, 0.55, 0.4, 0, 2 * kPi);
    fill_styled(cr, kViolet, px);
    cairo_arc(cr, 0.5, 0.55, 0.31, 0, 2 * kPi);
    vgrad(cr, 0.24, 0.86, rgb(255, 255, 255), rgb(214, 218, 255));
    cairo_fill(cr);
    cairo_move_to(cr, 0.5, 0.33);
    cairo_line_to(cr, 0.5, 0.55);
    cairo_line_to(cr, 0.66, 0.64);
    set(cr, kInk);
    cairo_set_line_width(cr, 0.06);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void trophy_symbol(cairo_t *cr, double px) {
    const Look bronze{rgb(240, 180, 120), rgb(160, 90, 40)};
    cairo_new_path(cr);
    cairo_arc(cr, 0.22, 0.32, 0.12, kPi * 0.5, kPi * 1.5);
    stroke_styled(cr, bronze, 0.06, px);
    cairo_new_path(cr);
    cairo_arc_negative(cr, 0.78, 0.32, 0.12, kPi * 0.5, -kPi * 0.5);
    stroke_styled(cr, bronze, 0.06, px);
    cairo_move_to(cr, 0.22, 0.12);
    cairo_line_to(cr, 0.78, 0.12);
    cairo_curve_to(cr, 0.78, 0.46, 0.66, 0.58, 0.56, 0.62);
    cairo_line_to(cr, 0.56, 0.74);
    cairo_line_to(cr, 0.7, 0.84);
    cairo_line_to(cr, 0.3, 0.84);
    cairo_line_to(cr, 0.44, 0.74);
    cairo_line_to(cr, 0.44, 0.62);
    cairo_curve_to(cr, 0.34, 0.58, 0.22, 0.46, 0.22, 0.12);
    cairo_close_path(cr);
    fill_styled(cr, bronze, px);
    round_rect(cr, 0.24, 0.84, 0.52, 0.1, 0.02);
    fill_styled(cr, {rgb(120, 96, 200), rgb(70, 50, 150)}, px);
}

void shield_symbol(cairo_t *cr, double px, bool high) {
    shield_path(cr);
    fill_styled(cr, high ? kGreen : Look{rgb(255, 200, 90), rgb(220, 120, 30)}, px);
    if (high) {
        check_path(cr);
        cairo_set_line_width(cr, 0.11);
        set(cr, rgb(255, 255, 255));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else {
        cairo_move_to(cr, 0.5, 0.28);
        cairo_line_to(cr, 0.5, 0.58);
        cairo_set_line_width(cr, 0.11);
        set(cr, rgb(255, 255, 255));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        cairo_arc(cr, 0.5, 0.74, 0.065, 0, 2 * kPi);
        cairo_fill(cr);
    }
}

void disc_mark(cairo_t *cr, double px, const Look &disc, const std::function<void()> &path) {
    cairo_arc(cr, 0.5, 0.5, 0.44, 0, 2 * kPi);
    fill_styled(cr, disc, px);
    cairo_arc(cr, 0.5, 0.5, 0.38, kPi, 2 * kPi);
    set(cr, rgb(255, 255, 255), 0.18);
    cairo_fill(cr);
    path();
    set(cr, rgb(255, 255, 255));
    cairo_set_line_width(cr, 0.12);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void transport_icons(const std::string &dir) {
    drawn(dir, "media-playback-favorite.png", 48, 4, [](cairo_t *cr, double px) {
        heart_path(cr);
        fill_styled(cr, kRed, px);
        cairo_arc(cr, 0.3, 0.3, 0.08, 0, 2 * kPi);
        set(cr, rgb(255, 255, 255), 0.55);
        cairo_fill(cr);
    });
    themed(dir, "media-playback-stop_d.png", 48, "actions/media-playback-stop", true);
    themed(dir, "media-playback-stop_e.png", 48, "actions/media-playback-stop");
    themed(dir, "media-playback-delete.png", 48, "places/user-trash");
    themed(dir, "media-playback-replay_d.png", 48, "actions/view-refresh", true);
    themed(dir, "media-playback-replay_e.png", 48, "actions/view-refresh");
    for (const char *n : {"media-skip-backward", "media-seek-backward", "media-playback-start",
                          "media-seek-forward", "media-skip-forward", "media-playback-pause"}) {
        themed(dir, (std::string(n) + ".png").c_str(), 48, (std::string("actions/") + n).c_str());
    }
    drawn(dir, "appointment-soon.png", 48, 3, clock_symbol);
    themed(dir, "printer-printing.png", 48, "devices/printer");
    drawn(dir, "security-high.png", 48, 3,
          [](cairo_t *cr, double px) { shield_symbol(cr, px, true); });
    drawn(dir, "security-low.png", 48, 3,
          [](cairo_t *cr, double px) { shield_symbol(cr, px, false); });
    drawn(dir, "trophy-bronze.png", 48, 3, trophy_symbol);
}

void list_icons(const std::string &dir) {
    drawn(dir, "fav32x32.png", 32, 2, [](cairo_t *cr, double px) {
        heart_path(cr);
        fill_styled(cr, kRed, px);
    });
    drawn(dir, "mmc32x32.png", 32, 1, [](cairo_t *cr, double px) {
        sd_symbol(cr, {rgb(90, 120, 230), rgb(40, 50, 150)}, px);
    });
    drawn(dir, "usb32x32.png", 32, 1, [](cairo_t *cr, double px) {
        usb_symbol(cr, {rgb(90, 120, 230), rgb(40, 50, 150)}, px);
    });
    drawn(dir, "yes32x32.png", 32, 1,
          [](cairo_t *cr, double px) { disc_mark(cr, px, kGreen, [&] { check_path(cr); }); });
    themed(dir, "no32x32.png", 32, "actions/process-stop");
    drawn(dir, "cancel32x32.png", 32, 1,
          [](cairo_t *cr, double px) { disc_mark(cr, px, kDim, [&] { cross_path(cr); }); });
    themed(dir, "folder32x32.png", 32, "places/folder");
    themed(dir, "audio32x32.png", 32, "mimetypes/audio-x-generic");
    themed(dir, "playback-start32x32.png", 32, "actions/media-playback-start");
    themed(dir, "playback-pause32x32.png", 32, "actions/media-playback-pause");
    drawn(dir, "net_wireless48x48.png", 48, 2, [](cairo_t *cr, double px) {
        cairo_arc(cr, 0.5, 0.5, 0.46, 0, 2 * kPi);
        fill_styled(cr, kViolet, px);
        cairo_arc(cr, 0.5, 0.5, 0.4, kPi, 2 * kPi);
        set(cr, rgb(255, 255, 255), 0.15);
        cairo_fill(cr);
        in_box(cr, 0.16, 0.14, 0.68, [&](double p) { wifi_symbol(cr, 3, kWhite, nullptr, p); });
    });
}

void status_icons(const std::string &dir) {
    // Signal levels: bars in the lists, the fan in the status bar.
    for (int level = 0; level < 5; ++level) {
        std::string n = std::to_string(level);
        drawn(dir, ("wifi_sig_lp" + n + ".png").c_str(), 32, 2, [&](cairo_t *cr, double px) {
            for (int b = 0; b < 4; ++b) {
                double hgt = 0.22 + b * 0.24;
                round_rect(cr, 0.04 + b * 0.25, 0.96 - hgt, 0.17, hgt, 0.03);
                fill_styled(cr, b < level ? kGreen : kDim, px);
            }
        });
        int lit = level == 0 ? -1 : level <= 1 ? 0 : level - 1;
        drawn(dir, ("wifi_sig_op" + n + ".png").c_str(), 32, 1,
              [&](cairo_t *cr, double px) { wifi_symbol(cr, lit, kCyan, &kDim, px); });
    }
    drawn(dir, "wifi_net.png", 32, 1,
          [](cairo_t *cr, double px) { wifi_symbol(cr, 3, kCyan, nullptr, px); });
    drawn(dir, "wifi_ap.png", 32, 1, [](cairo_t *cr, double px) {
        // A mast sending waves both ways.
        for (int i = 1; i <= 2; ++i) {
            for (int side = 0; side < 2; ++side) {
                cairo_new_path(cr);
                double a0 = side ? -kPi * 0.3 : kPi * 0.7, a1 = side ? kPi * 0.3 : kPi * 1.3;
                cairo_arc(cr, 0.5, 0.34, 0.16 * i + 0.02, a0, a1);
                stroke_styled(cr, kCyan, 0.075, px);
            }
        }
        cairo_move_to(cr, 0.5, 0.36);
        cairo_line_to(cr, 0.3, 0.94);
        cairo_line_to(cr, 0.7, 0.94);
        cairo_close_path(cr);
        fill_styled(cr, kWhite, px);
        cairo_arc(cr, 0.5, 0.34, 0.09, 0, 2 * kPi);
        fill_styled(cr, kCyan, px);
    });
    drawn(dir, "bt_enable.png", 32, 1,
          [](cairo_t *cr, double px) { bt_symbol(cr, kWhite, kCyan, px); });
    drawn(dir, "bt_disable.png", 32, 1, [](cairo_t *cr, double px) {
        bt_symbol(cr, {rgb(190, 188, 220), rgb(150, 148, 190)}, kDim, px);
    });
    for (int on = 0; on < 2; ++on) {
        drawn(dir, on ? "dlna_enable.png" : "dlna_disable.png", 32, 1, [&](cairo_t *cr, double px) {
            // A screen receiving a stream: the media renderer.
            round_rect(cr, 0.06, 0.12, 0.88, 0.62, 0.08);
            fill_styled(cr, on ? kViolet : kDim, px);
            round_rect(cr, 0.14, 0.2, 0.72, 0.46, 0.04);
            set(cr, kInk, 0.55);
            cairo_fill(cr);
            in_box(cr, 0.3, 0.22, 0.42, [&](double p) {
                note_path(cr);
                fill_styled(cr, on ? kCyan : kDim, p);
            });
            round_rect(cr, 0.3, 0.8, 0.4, 0.1, 0.03);
            fill_styled(cr, on ? kWhite : kDim, px);
        });
    }
}

void button_and_bar(const std::string &dir) {
    Canvas b(200, 50);
    round_rect(b.cr, 1, 1, 198, 48, 11);
    cairo_pattern_t *p = cairo_pattern_create_linear(0, 1, 0, 49);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.5, 0.4, 0.96);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.3, 0.22, 0.78);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.16, 0.14, 0.5);
    cairo_set_source(b.cr, p);
    cairo_fill_preserve(b.cr);
    cairo_pattern_destroy(p);
    set(b.cr, rgb(200, 190, 255), 0.9);
    cairo_set_line_width(b.cr, 1.5);
    cairo_stroke(b.cr);
    round_rect(b.cr, 4, 3, 192, 22, 9);
    set(b.cr, rgb(255, 255, 255), 0.16);
    cairo_fill(b.cr);
    save(b, dir, "btn200x50.png");

    // The list-row bar fills its 800 x 38 buffer exactly.
    Canvas l(800, 38);
    cairo_pattern_t *h = cairo_pattern_create_linear(0, 0, 800, 0);
    cairo_pattern_add_color_stop_rgb(h, 0, 0.42, 0.32, 0.9);
    cairo_pattern_add_color_stop_rgb(h, 0.6, 0.24, 0.26, 0.74);
    cairo_pattern_add_color_stop_rgb(h, 1, 0.12, 0.16, 0.46);
    cairo_set_source(l.cr, h);
    cairo_paint(l.cr);
    cairo_pattern_destroy(h);
    vgrad(l.cr, 0, 38, rgb(255, 255, 255), rgb(0, 0, 0));
    cairo_paint_with_alpha(l.cr, 0.12);
    cairo_rectangle(l.cr, 0, 0, 800, 1);
    set(l.cr, rgb(190, 180, 255), 0.8);
    cairo_fill(l.cr);
    cairo_rectangle(l.cr, 0, 37, 800, 1);
    set(l.cr, kInk);
    cairo_fill(l.cr);
    save(l, dir, "list800x40.png", true);
}

// ---- contact sheet -------------------------------------------------------------

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
};

bool load(const std::string &path, Picture *p) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return false;
    img.format = PNG_FORMAT_RGBA;
    p->w = static_cast<int>(img.width);
    p->h = static_cast<int>(img.height);
    p->rgba.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, p->rgba.data(), 0, nullptr) != 0;
}

// The pixel as the panel keeps it: alpha folded over black, then RGB565.
uint16_t panel_pixel(const unsigned char *px) {
    unsigned a = px[3];
    unsigned r = px[0] * a / 255, g = px[1] * a / 255, b = px[2] * a / 255;
    return static_cast<uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

void put(std::vector<unsigned char> &rgb, int w, int x, int y, uint16_t v) {
    unsigned char *o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    o[0] = static_cast<unsigned char>((v >> 11) << 3);
    o[1] = static_cast<unsigned char>(((v >> 5) & 63) << 2);
    o[2] = static_cast<unsigned char>((v & 31) << 3);
}

// Draws a picture the way the panel's sprite drawing does (0x0000 and
// 0x00FF skipped) or, when opaque, every pixel.
void blit(std::vector<unsigned char> &rgb, int w, int h, const Picture &p, int x0, int y0,
          bool opaque) {
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            if (x0 + x >= w || y0 + y >= h)
                continue;
            uint16_t v = panel_pixel(&p.rgba[(static_cast<size_t>(y) * p.w + x) * 4]);
            if (!opaque && (v == 0 || v == 0x00FF))
                continue;
            put(rgb, w, x0 + x, y0 + y, v);
        }
    }
}

int sheet(const std::string &dir, const std::string &out) {
    const char *names[] = {"myfav_n.png",
                           "mmc_n.png",
                           "usb_n.png",
                           "bt_n.png",
                           "wifi_n.png",
                           "sys_n.png",
                           "myfav_a.png",
                           "mmc_a.png",
                           "usb_a.png",
                           "bt_a.png",
                           "wifi_a.png",
                           "sys_a.png",
                           "media-playback-favorite.png",
                           "media-playback-stop_d.png",
                           "media-playback-delete.png",
                           "media-playback-replay_d.png",
                           "media-skip-backward.png",
                           "media-seek-backward.png",
                           "media-playback-start.png",
                           "media-seek-forward.png",
                           "media-skip-forward.png",
                           "media-playback-pause.png",
                           "appointment-soon.png",
                           "printer-printing.png",
                           "security-high.png",
                           "security-low.png",
                           "trophy-bronze.png",
                           "media-playback-stop_e.png",
                           "media-playback-replay_e.png",
                           "net_wireless48x48.png",
                           "fav32x32.png",
                           "mmc32x32.png",
                           "usb32x32.png",
                           "yes32x32.png",
                           "no32x32.png",
                           "folder32x32.png",
                           "audio32x32.png",
                           "cancel32x32.png",
                           "playback-pause32x32.png",
                           "playback-start32x32.png",
                           "wifi_sig_lp0.png",
                           "wifi_sig_lp1.png",
                           "wifi_sig_lp2.png",
                           "wifi_sig_lp3.png",
                           "wifi_sig_lp4.png",
                           "wifi_sig_op0.png",
                           "wifi_sig_op1.png",
                           "wifi_sig_op2.png",
                           "wifi_sig_op3.png",
                           "wifi_sig_op4.png",
                           "wifi_net.png",
                           "wifi_ap.png",
                           "bt_enable.png",
                           "bt_disable.png",
                           "dlna_enable.png",
                           "dlna_disable.png",
                           "btn200x50.png",
                           "list800x40.png"};
    Picture bk;
    if (!load(dir + "/mpbk.png", &bk) || bk.w != kScreenW || bk.h != kScreenH) {
        fprintf(stderr, "icongen: no background in %s\n", dir.c_str());
        return 1;
    }
    // Top: the home screen as composed at start; below: every picture over
    // the background and over the list's cursor-row gradient.
    const int W = kScreenW, H = kScreenH * 2;
    std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
    blit(rgb, W, H, bk, 0, 0, true);
    blit(rgb, W, H, bk, 0, kScreenH, true);
    for (int x = 0; x < W; ++x) {
        int c = x * 150 / 800;
        uint16_t v = static_cast<uint16_t>((c & 0xF8) << 8 | (c & 0xFC) << 3 | 255 >> 3);
        for (int y = kScreenH + 420; y < kScreenH + 460; ++y) put(rgb, W, x, y, v);
    }
    int x = 4, y = kScreenH + 84, rowh = 0, missing = 0, xs = 4;
    std::vector<Picture> wide;
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        Picture p;
        if (!load(dir + "/" + names[i], &p)) {
            fprintf(stderr, "icongen: cannot read %s\n", names[i]);
            ++missing;
            continue;
        }
        if (i < 6)
            blit(rgb, W, H, p, i == 5 ? 728 : 8 + 80 * static_cast<int>(i), 8, true);
        if (i == 6)
            blit(rgb, W, H, p, 8, 8, true);
        if (p.w >= 200) {
            wide.push_back(p);
            continue;
        }
        if (x + p.w > W - 4)
            x = 4, y += rowh + 6, rowh = 0;
        blit(rgb, W, H, p, x, y, false);
        if (p.w == 32 && xs + 32 <= W) {  // the small ones over the cursor row
            blit(rgb, W, H, p, xs, kScreenH + 424, false);
            xs += 34;
        }
        x += p.w + 6;
        rowh = std::max(rowh, p.h);
    }
    y += rowh + 6;
    for (const Picture &p : wide) {
        blit(rgb, W, H, p, 4, y, false);
        y += p.h + 6;
    }
    for (const char *n : {"wifi_sig_op4.png", "bt_enable.png"}) {  // status-bar symbols
        Picture p;
        if (load(dir + "/" + n, &p))
            blit(rgb, W, H, p, n[0] == 'b' ? 724 : 764, 445, false);
    }
    std::vector<unsigned char> rgba(static_cast<size_t>(W) * H * 4, 255);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
        memcpy(&rgba[i * 4], &rgb[i * 3], 3);
    }
    if (!write_rgba(out, W, H, rgba))
        return 1;
    return missing ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "sheet") == 0)
        return sheet(argv[2], argv[3]);
    int i = 1;
    if (argc == 4 && strcmp(argv[1], "-t") == 0) {
        g_theme = argv[2];
        i = 3;
    }
    if (argc != i + 1 || argv[i][0] == '-') {
        fprintf(stderr,
                "usage: icongen [-t icon-theme-dir] OUTDIR\n"
                "       icongen sheet DIR OUT.png\n");
        return 2;
    }
    std::string dir = argv[i];
    make_background(dir);
    if (g_failed)
        return 1;  // the directory is not writable: stop at the first picture
    make_bootlogo(dir);
    home_icons(dir);
    transport_icons(dir);
    list_icons(dir);
    status_icons(dir);
    button_and_bar(dir);
    return g_failed ? 1 : 0;
}
