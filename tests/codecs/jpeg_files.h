// What the JPEG tests share: fixtures written with libjpeg itself (in its
// usual R, G, B order), with any colour space, sampling, progression and
// APP1 segments, and a picture of four flat quarters.
#pragma once
#include "tests/codecs/codec_files.h"

#include <setjmp.h>
#include <stdio.h>
#include <jpeglib.h>

#include <gtest/gtest.h>

namespace codectest {

struct TestError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

inline void TestErrorExit(j_common_ptr info)
{
    longjmp(((TestError*)info->err)->jump, 1);
}

// One JPEG to write: samples top row first, `components` per pixel.
struct JpegFixture {
    int width = 32;
    int height = 32;
    int components = 3;
    J_COLOR_SPACE input = JCS_RGB;
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: the library's choice
    int adobe = -1;                      // Adobe marker: 1 written, 0 not, -1 the library's choice
    bool jfif = true;
    int unit = 0;
    int xDensity = 1;
    int yDensity = 1;
    int quality = 100;
    std::vector<int> sampling;          // h, v of each component; empty: the library's
    bool progressive = false;           // the library's progression
    std::vector<jpeg_scan_info> scans;  // a scan script of its own; empty: baseline
    std::vector<std::vector<uint8_t>> app1;  // APP1 segment bodies, after the JFIF header
    std::vector<uint8_t> samples;
};

inline int CompressFixture(jpeg_compress_struct* c, TestError* error, FILE* file, const JpegFixture* f)
{
    if (setjmp(error->jump))
        return 0;
    jpeg_create_compress(c);
    jpeg_stdio_dest(c, file);
    c->image_width = f->width;
    c->image_height = f->height;
    c->input_components = f->components;
    c->in_color_space = f->input;
    jpeg_set_defaults(c);
    if (f->stored != JCS_UNKNOWN)
        jpeg_set_colorspace(c, f->stored);
    if (f->adobe >= 0)
        c->write_Adobe_marker = f->adobe ? TRUE : FALSE;
    c->write_JFIF_header = f->jfif;
    c->density_unit = (UINT8)f->unit;
    c->X_density = (UINT16)f->xDensity;
    c->Y_density = (UINT16)f->yDensity;
    jpeg_set_quality(c, f->quality, TRUE);
    for (size_t i = 0; i + 1 < f->sampling.size(); i += 2) {
        c->comp_info[i / 2].h_samp_factor = f->sampling[i];
        c->comp_info[i / 2].v_samp_factor = f->sampling[i + 1];
    }
    if (f->progressive)
        jpeg_simple_progression(c);
    if (!f->scans.empty()) {
        c->scan_info = f->scans.data();
        c->num_scans = (int)f->scans.size();
    }
    jpeg_start_compress(c, TRUE);
    for (const std::vector<uint8_t>& body : f->app1)
        jpeg_write_marker(c, JPEG_APP0 + 1, body.data(), (unsigned)body.size());
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = (JSAMPROW)&f->samples[(size_t)c->next_scanline * f->width * f->components];
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return 1;
}

inline bool WriteJpegFixture(const std::string& path, const JpegFixture& f)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct c = {};
    TestError error;
    c.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = TestErrorExit;
    int ok = CompressFixture(&c, &error, file, &f);
    jpeg_destroy_compress(&c);
    return fclose(file) == 0 && ok;
}

// Four flat quarters, each a whole number of 16 × 16 blocks so that JPEG
// keeps them nearly exact: red top left, green top right, blue bottom left,
// white bottom right. Top and bottom, left and right, red and blue all differ.
struct Rgb {
    uint8_t r, g, b;
};
const Rgb kQuarters[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

inline Rgb QuarterAt(int width, int height, int x, int y)
{
    return kQuarters[(y >= height / 2) * 2 + (x >= width / 2)];
}

inline std::vector<uint8_t> QuartersRgb(int width, int height)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            Rgb c = QuarterAt(width, height, x, y);
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    return rgb;
}

}  // namespace codectest
