// SaveBmpFile converts and writes a tall picture a band of rows at a time.
// The file must hold exactly the rows (and colour table) that converting the
// whole picture at once gives, across band edges and a short last band.
#include "codecs/codecs.h"
#include "tests/codecs/bmp_files.h"
#include "tests/support/test_dib.h"

#include <gtest/gtest.h>

using namespace bmptest;
using namespace testdib;

namespace {

// The whole picture in one GetDIBits call: the pixel block, after the colour
// table below 16 bits.
Bytes WholeConversion(HBITMAP bitmap, int width, int height, int bits)
{
    RGBQUAD table[256];
    Bytes rows = RowsAt(bitmap, bits, table);
    EXPECT_EQ(rows.size(), (size_t)Stride(width, bits) * height);
    Bytes whole;
    if (bits < 16) {
        for (int i = 0; i < 1 << bits; i++) {
            const RGBQUAD& q = table[i];
            whole.insert(whole.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
        }
    }
    whole.insert(whole.end(), rows.begin(), rows.end());
    return whole;
}

TEST(BmpBands, TallPicturesAreWrittenAsOneConversion)
{
    struct Tall {
        int bits, width, height;  // height < 0: top-down; each more than 4 MiB of rows
    };
    static const Tall kCases[] = {{8, 3000, 1500}, {24, 1001, -2100}, {32, 1030, 1100}, {32, 640, -3333}};
    std::string dir = FreshDir("bands");
    for (const Tall& c : kCases) {
        const int rows = c.height < 0 ? -c.height : c.height;
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        const int stride = Stride(c.width, c.bits);
        Bytes memory((size_t)stride * rows);
        for (size_t i = 0; i < memory.size(); i++)
            memory[i] = (BYTE)(i * 2654435761u >> 13);
        RGBQUAD palette[256];
        for (int i = 0; i < 256; i++)
            palette[i] = {(BYTE)(i * 5), (BYTE)(i ^ 0x5A), (BYTE)(255 - i), 0};
        HBITMAP bitmap = MakeDib(c.width, c.height, c.bits, memory.data(), c.bits == 8 ? palette : NULL,
                                 c.bits == 8 ? 256 : 0);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        std::string path = Join(dir, "tall" + std::to_string(c.bits) + ".bmp");
        ASSERT_TRUE(SaveBmpFile(path.c_str(), bitmap, 0));
        Bytes file = ReadBytes(path);
        Bytes want = WholeConversion(bitmap, c.width, rows, c.bits);
        ASSERT_EQ(file.size(), 54 + want.size());
        EXPECT_TRUE(Bytes(file.begin() + 54, file.end()) == want) << "rows differ from one whole conversion";
        DeleteObject(bitmap);
    }
}

}  // namespace
