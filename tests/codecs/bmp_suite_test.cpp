// 16-bit BMP files that ImageMagick wrote (5-6-5, 5-5-5, ARGB1555, ARGB4444;
// tests/codecs/bmp16) load with the pixels Pillow gives for them, and the
// same files turned top-down load the same.
#include "codecs/codecs.h"
#include "tests/codecs/codec_reference.h"
#include "tests/support/test_dib.h"

namespace {

using namespace codectest;

// The file with its rows in the other order: the height negated, the rows
// reversed.
std::vector<uint8_t> TopDownTwin(const std::vector<uint8_t>& file)
{
    // Starting from a copy keeps the headers and any masks before the pixels; just the height and
    // the rows change. The source must be uncompressed and bottom-up, with a positive height.
    std::vector<uint8_t> twin = file;
    const uint32_t offBits = file[10] | file[11] << 8 | file[12] << 16 | (uint32_t)file[13] << 24;
    const int32_t width = (int32_t)(file[18] | file[19] << 8 | file[20] << 16 | (uint32_t)file[21] << 24);
    const int32_t height = (int32_t)(file[22] | file[23] << 8 | file[24] << 16 | (uint32_t)file[25] << 24);
    const int bits = file[28] | file[29] << 8;
    // Bits are rounded up to whole 32-bit groups: 3 pixels of 16 bits are 48 bits, so 2 groups, 8
    // bytes.
    const size_t stride = ((size_t)width * bits + 31) / 32 * 4;
    // Two's complement, written low byte first: a height of 2 becomes 0xFFFFFFFE, stored as FE FF
    // FF FF.
    const uint32_t flipped = (uint32_t)-height;
    for (int i = 0; i < 4; i++)
        twin[22 + i] = (uint8_t)(flipped >> (8 * i));
    for (int32_t y = 0; y < height; y++)
        memcpy(&twin[offBits + (size_t)y * stride], &file[offBits + (size_t)(height - 1 - y) * stride], stride);
    return twin;
}

TEST(BmpWritten, ImageMagicksSixteenBitFilesLoadAsPillowDecodesThemInBothRowOrders)
{
    std::vector<ReferenceEntry> entries = ReferenceEntries("bmp");
    // Without this count, an empty list would run the loop zero times and pass.
    EXPECT_GE(entries.size(), 4u) << "fixtures missing";
    const std::string dir = FreshDir("bmp-written");
    for (const ReferenceEntry& e : entries) {
        SCOPED_TRACE(e.path);
        const std::string path = std::string(ONDULOR_SOURCE_DIR) + "/" + e.path;
        const std::string twin = Join(dir, "top-down.bmp");
        ASSERT_TRUE(WriteBytes(twin, TopDownTwin(ReadBytes(path))));

        std::vector<uint8_t> packed = ReadBytes(ReferenceDir() + "/" + e.pixels);
        std::vector<uint8_t> want((size_t)e.width * e.height * 4);  // B, G, R, A, top row first
        uLongf size = (uLongf)want.size();
        // size goes in as the room in want; a stream that unpacks to more makes uncompress fail
        // instead of writing past the end.
        ASSERT_EQ(uncompress(want.data(), &size, packed.data(), (uLong)packed.size()), Z_OK);

        std::vector<DWORD> bottomUp;
        // The order matters: the file as written fills bottomUp, which the twin is then compared
        // with.
        for (const std::string& file : {path, twin}) {
            SCOPED_TRACE(file == path ? "bottom-up, as written" : "top-down");
            float dpi = -1;
            HBITMAP bitmap = LoadBmpFile(file.c_str(), &dpi);
            ASSERT_NE(bitmap, (HBITMAP)NULL) << GetLastError();
            BITMAP bm = testdib::Geometry(bitmap);
            EXPECT_EQ(bm.bmWidth, e.width);
            EXPECT_EQ(bm.bmHeight, e.height);
            // This is the depth of the loaded picture, not of the file: 16-bit files with an alpha
            // mask load at 32 bits.
            EXPECT_EQ(bm.bmBitsPixel, e.bits);
            EXPECT_NEAR(dpi, e.dpi, 1e-3);
            std::vector<DWORD> got = testdib::Pixels32(bitmap);  // bottom row first
            DeleteObject(bitmap);
            ASSERT_EQ(got.size(), (size_t)e.width * e.height);
            size_t wrong = 0;
            for (int y = 0; y < e.height; y++) {
                for (int x = 0; x < e.width; x++) {
                    // The reference starts at the top and got at the bottom, so the row is
                    // mirrored: with 4 rows, y = 0 reads row 3.
                    const DWORD pixel = got[(size_t)(e.height - 1 - y) * e.width + x];
                    const uint8_t* w = &want[((size_t)y * e.width + x) * 4];
                    // Channels run blue, green, red, alpha from the low byte up; alpha is compared
                    // just for pictures loaded at 32 bits.
                    for (int c = 0; c < (e.bits == 32 ? 4 : 3); c++)
                        if (abs((int)(pixel >> (8 * c) & 0xFF) - (int)w[c]) > e.tolerance) {
                            wrong++;
                            // Leaves the channel loop alone, so a pixel wrong in several channels
                            // counts once.
                            break;
                        }
                }
            }
            EXPECT_EQ(wrong, 0u) << "pixels off by more than " << e.tolerance;
            // Tolerance applies against the reference only; the two row orders must match exactly.
            if (file == path)
                bottomUp = got;
            else
                EXPECT_TRUE(got == bottomUp) << "the two row orders differ";
        }
    }
}

}  // namespace
