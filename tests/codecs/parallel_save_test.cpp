// The PNG and TIFF savers convert and compress their rows on the worker
// threads. Whatever the number of threads, and for pictures with fewer
// chunks of rows than threads (one pixel, one row, a few columns) as well as
// pictures of many chunks and several groups of them:
// - the PNG is the same file byte for byte, its rows are filtered exactly as
//   libpng's default writer filters them, its image data is one zlib stream
//   (checked by zlib, Adler-32 included) and libpng reads back the pixels
//   saved; the files are also left in tests/png-written for Pillow
//   (tests/codecs/png_pil.py) to read;
// - the TIFF is byte for byte the file libtiff writes from the same rows one
//   scanline after the other.
// A save that runs out of memory part way fails cleanly.
#include "codecs/codecs.h"
#include "imaging/workers.h"
#include "tests/codecs/codec_files.h"
#include "tests/support/threads.h"

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>

using namespace codectest;

namespace {

// 1 and 2 threads, an odd number, one per processor (0) and more than there are.
const int kThreads[] = {1, 2, 3, 0, 32};

struct Shape {
    const char* name;
    int width, height, bits;
};

// 1000 x 8500 at 32 bits is 132 rows a PNG chunk and 63 chunks a group (two
// groups), 33 rows a TIFF chunk and 63 chunks a group (five groups); the
// last group is short.
const Shape kShapes[] = {
    {"one pixel", 1, 1, 32},
    {"one row", 7, 1, 24},
    {"one row, wide", 3000, 1, 32},
    {"two rows", 3, 2, 32},
    {"narrow and tall", 5, 700, 24},
    {"several chunks, RGB", 641, 900, 24},
    {"several chunks, RGBA", 640, 901, 32},
    {"several groups of chunks", 1000, 8500, 32},
};

// Something like a photo: smooth areas, edges, noise, and alpha that varies
// in places, so that every filter has rows where it wins.
std::vector<uint8_t> PhotoLike(int width, int height, bool alpha)
{
    std::vector<uint8_t> bgra((size_t)width * height * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            seed = seed * 1664525u + 1013904223u;
            int noise = (y / 37) % 3 == 0 ? (int)(seed >> 27) : 0;
            uint8_t* p = &bgra[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)(x / 3 + y / 5 + noise);
            p[1] = (uint8_t)((x * y) / 97 + noise);
            p[2] = (uint8_t)(x < width / 2 ? 200 - y / 9 : (x * 5) ^ y);
            p[3] = alpha ? (uint8_t)(y % 200 < 100 ? 255 : (x + 3 * y) % 256) : 255;
        }
    }
    return bgra;
}

// The concatenated IDAT bodies of a PNG file, or empty when its chunks are
// not IHDR, sBIT, IDAT..., IEND.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> data;
    std::vector<std::string> order;
    size_t pos = 8;
    while (pos + 12 <= file.size()) {
        uint32_t length = (uint32_t)file[pos] << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
        if (length > file.size() - pos - 12)
            return std::vector<uint8_t>();
        std::string type((const char*)&file[pos + 4], 4);
        if (order.empty() || order.back() != type)
            order.push_back(type);
        if (type == "IDAT")
            data.insert(data.end(), file.begin() + pos + 8, file.begin() + pos + 8 + length);
        pos += 12 + length;
    }
    if (pos != file.size() || order != std::vector<std::string>({"IHDR", "sBIT", "IDAT", "IEND"}))
        return std::vector<uint8_t>();
    return data;
}

// The zlib stream inflated; empty unless it ends, Adler-32 checked, exactly
// where the data ends.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    z_stream s = {};
    if (data.empty() || inflateInit(&s) != Z_OK)
        return out;
    s.next_in = (Bytef*)data.data();
    s.avail_in = (uInt)data.size();
    std::vector<uint8_t> buffer(1 << 16);
    int result;
    do {
        s.next_out = buffer.data();
        s.avail_out = (uInt)buffer.size();
        result = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - s.avail_out));
    } while (result == Z_OK);
    bool ended = result == Z_STREAM_END && s.avail_in == 0;
    inflateEnd(&s);
    if (!ended)
        out.clear();
    return out;
}

// The same rows through libpng's own default writer (its filters, zlib at
// libpng's settings).
bool WriteWithLibpng(const std::string& path, const Shape& shape, const std::vector<uint8_t>& bgra)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    const int channels = shape.bits == 32 ? 4 : 3;
    std::vector<uint8_t> row((size_t)shape.width * channels);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, shape.width, shape.height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color_8 significant = {};
        significant.red = significant.green = significant.blue = 8;
        significant.alpha = channels == 4 ? 8 : 0;
        png_set_sBIT(png, info, &significant);
        png_write_info(png, info);
        for (int y = 0; y < shape.height; y++) {
            for (int x = 0; x < shape.width; x++) {
                const uint8_t* p = &bgra[((size_t)y * shape.width + x) * 4];
                uint8_t* o = &row[(size_t)x * channels];
                o[0] = p[2], o[1] = p[1], o[2] = p[0];
                if (channels == 4)
                    o[3] = p[3];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    } else {
        ok = false;
    }
    if (png)
        png_destroy_write_struct(&png, info ? &info : NULL);
    return fclose(file) == 0 && ok;
}

// The file libtiff writes from the rows one scanline after the other, with
// the saver's tags.
bool WriteTiffScanlines(const std::string& path, const Shape& shape, const std::vector<uint8_t>& bgra, int samples,
                        float dpi)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)shape.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)shape.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    if (samples == 4) {
        const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (dpi != 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, (double)dpi);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, (double)dpi);
    }
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "velbrunn's software");
    std::vector<uint8_t> row((size_t)shape.width * samples);
    bool ok = true;
    for (int y = 0; y < shape.height && ok; y++) {
        for (int x = 0; x < shape.width; x++) {
            const uint8_t* p = &bgra[((size_t)y * shape.width + x) * 4];
            uint8_t* o = &row[(size_t)x * samples];
            o[0] = p[2], o[1] = p[1], o[2] = p[0];
            if (samples == 4)
                o[3] = p[3];
        }
        ok = TIFFWriteScanline(tif, row.data(), (uint32_t)y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// The saved PNG read by libpng's simplified reader, as B, G, R, A rows from the top.
bool DecodeWithLibpng(const std::string& path, Picture* out)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    out->width = image.width;
    out->height = image.height;
    out->bgra.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, NULL, out->bgra.data(), 0, NULL) != 0;
    png_image_free(&image);
    return ok;
}

// A folder of PNGs, each beside the pixels it must decode to, for Pillow.
std::string PillowFolder()
{
    std::string tests = std::string(ONDULOR_BINARY_DIR) + "/tests";
    CreateDirectoryA(tests.c_str(), NULL);
    std::string folder = tests + "/png-written";
    CreateDirectoryA(folder.c_str(), NULL);
    return folder;
}

class ParallelSave : public ::testing::Test {
protected:
    void TearDown() override { SetWorkerCount(0); }
};

TEST_F(ParallelSave, PngIsTheSameFileWithAnyThreadsAndHoldsThePixels)
{
    std::string dir = FreshDir("parallel-png");
    std::string pillow = PillowFolder();
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        std::vector<uint8_t> bgra = PhotoLike(shape.width, shape.height, shape.bits == 32);
        HBITMAP bitmap = MakeBitmap(shape.width, shape.height, shape.bits, bgra);
        ASSERT_NE(bitmap, (HBITMAP)NULL);

        // libpng's own file of the same rows: its filtered rows are ours.
        std::string theirs = Join(dir, "libpng.png");
        ASSERT_TRUE(WriteWithLibpng(theirs, shape, bgra));
        std::vector<uint8_t> theirBytes = ReadBytes(theirs);
        std::vector<uint8_t> theirRows = Inflate(ImageData(theirBytes));
        ASSERT_EQ(theirRows.size(), (size_t)shape.height * (shape.width * (shape.bits / 8) + 1));

        std::vector<uint8_t> first;
        for (int threads : kThreads) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            SetWorkerCount(threads);
            std::string path = Join(dir, "ours.png");
            ASSERT_TRUE(SavePngFile(path.c_str(), bitmap, 0));
            std::vector<uint8_t> bytes = ReadBytes(path);
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << "the file differs from the one of one thread";

            std::vector<uint8_t> rows = Inflate(ImageData(bytes));
            EXPECT_FALSE(rows.empty()) << "no single zlib stream in IDAT";
            EXPECT_TRUE(rows == theirRows) << "rows filtered otherwise than by libpng";

            Picture decoded;
            ASSERT_TRUE(DecodeWithLibpng(path, &decoded));
            EXPECT_EQ(decoded.width, shape.width);
            EXPECT_EQ(decoded.height, shape.height);
            EXPECT_TRUE(decoded.bgra == bgra) << "libpng reads other pixels";
            float dpi = -1;
            HBITMAP back = LoadPngFile(path.c_str(), &dpi);
            Picture loaded = ReadPicture(back);
            if (back)
                DeleteObject(back);
            EXPECT_EQ(loaded.bits, shape.bits);
            EXPECT_TRUE(loaded.bgra == bgra) << "LoadPngFile reads other pixels";

            if (threads != 1 && threads != 2 && threads != 0)
                continue;
            std::string name = std::string(shape.name) + ", " + std::to_string(threads) + " threads";
            for (char& c : name)
                if (c == ' ' || c == ',')
                    c = '-';
            ASSERT_TRUE(WriteBytes(Join(pillow, name + ".png"), bytes));
            ASSERT_TRUE(WriteExpected(Join(pillow, name + ".bgra"), shape.width, shape.height, bgra));
        }
        DeleteObject(bitmap);
    }
}

TEST_F(ParallelSave, TiffIsTheFileOfTheRowsWrittenOneAfterTheOther)
{
    std::string dir = FreshDir("parallel-tiff");
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        for (float dpi : {0.0f, 96.0f}) {
            std::vector<uint8_t> bgra = PhotoLike(shape.width, shape.height, shape.bits == 32);
            HBITMAP bitmap = MakeBitmap(shape.width, shape.height, shape.bits, bgra);
            ASSERT_NE(bitmap, (HBITMAP)NULL);
            std::string reference = Join(dir, "scanlines.tif");
            bool alpha = false;
            for (size_t i = 3; i < bgra.size(); i += 4)
                alpha = alpha || (shape.bits == 32 && bgra[i] != 255);
            ASSERT_TRUE(WriteTiffScanlines(reference, shape, bgra, alpha ? 4 : 3, dpi));
            std::vector<uint8_t> want = ReadBytes(reference);
            for (int threads : kThreads) {
                SCOPED_TRACE("threads " + std::to_string(threads));
                SetWorkerCount(threads);
                std::string path = Join(dir, "ours.tif");
                ASSERT_TRUE(SaveTiffFile(path.c_str(), bitmap, dpi));
                EXPECT_TRUE(ReadBytes(path) == want) << "not the file of the rows written one after the other";
            }
            DeleteObject(bitmap);
        }
    }
}

// Reserves all of the process's free address space but for one range of
// about leave bytes; the blocks are for ReleaseAddressSpace.
std::vector<void*> ReserveAllBut(SIZE_T leave)
{
    EndOneThreadWhileThereIsRoom();
    std::vector<void*> blocks;
    for (SIZE_T size = (SIZE_T)1 << 30; size >= 65536; size /= 2)
        for (void* p; (p = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS)) != NULL;)
            blocks.push_back(p);
    // Give back the end of a block large enough.
    for (size_t i = 0; i < blocks.size(); i++) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(blocks[i], &info, sizeof(info)) || info.RegionSize <= leave)
            continue;
        SIZE_T size = info.RegionSize;
        VirtualFree(blocks[i], 0, MEM_RELEASE);
        blocks[i] = VirtualAlloc(blocks[i], size - leave, MEM_RESERVE, PAGE_NOACCESS);
        break;
    }
    return blocks;
}

void ReleaseAddressSpace(std::vector<void*>* blocks)
{
    for (void* p : *blocks)
        if (p)
            VirtualFree(p, 0, MEM_RELEASE);
    blocks->clear();
}

// With less and less memory left, from too little to start to enough for
// part of the work: a save either fails, leaving the old file as it was and
// nothing beside it, or writes the whole picture.
TEST_F(ParallelSave, RunningOutOfMemoryPartWayFailsCleanly)
{
    struct Saver {
        const char* name;
        BOOL (*save)(const char*, HBITMAP, float);
        HBITMAP (*load)(const char*, float*);
    };
    static const Saver kSavers[] = {{"png", SavePngFile, LoadPngFile}, {"tif", SaveTiffFile, LoadTiffFile}};
    static const int kLeftMegabytes[] = {1, 8, 20, 40, 70, 100, 104, 108, 120, 160};
    std::string dir = FreshDir("parallel-memory");
    const int width = 1000, height = 8500;
    std::vector<uint8_t> bgra = PhotoLike(width, height, true);
    HBITMAP bitmap = MakeBitmap(width, height, 32, bgra);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    for (const Saver& saver : kSavers) {
        std::string target = Join(dir, std::string("picture.") + saver.name);
        // The pool's threads exist before memory runs short.
        ASSERT_TRUE(saver.save(target.c_str(), bitmap, 0));
        int failed = 0;
        for (int left : kLeftMegabytes) {
            SCOPED_TRACE(std::string(saver.name) + ", MB left " + std::to_string(left));
            ASSERT_TRUE(WriteBytes(target, before));
            std::vector<void*> blocks = ReserveAllBut((SIZE_T)left << 20);
            BOOL saved = saver.save(target.c_str(), bitmap, 0);
            ReleaseAddressSpace(&blocks);
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>({std::string("picture.") + saver.name}));
            if (!saved) {
                failed++;
                EXPECT_EQ(ReadBytes(target), before);
                continue;
            }
            float dpi;
            HBITMAP back = saver.load(target.c_str(), &dpi);
            Picture got = ReadPicture(back);
            if (back)
                DeleteObject(back);
            EXPECT_TRUE(got.bgra == bgra) << "a save reported as done lost pixels";
        }
        EXPECT_GT(failed, 0);
        DeleteFileA(target.c_str());
    }
    DeleteObject(bitmap);
}

}  // namespace
