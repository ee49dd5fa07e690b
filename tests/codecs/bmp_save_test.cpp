// Saving BMP files: the layout written, the resolution, round trips through
// the loader, and saves that fail without harming what was there.
#include "codecs/codecs.h"
#include "codecs/safesave.h"
#include "tests/codecs/bmp_files.h"
#include "tests/support/test_dib.h"

#include <math.h>

#include <gtest/gtest.h>

using namespace bmptest;
using namespace testdib;

namespace {

// A DIB section of the depth with distinct pixels, and for 8 bits or fewer a
// palette of distinct colours.
HBITMAP MakePicture(int width, int height, int bits)
{
    // Rows are padded to whole 4 bytes, as a DIB section needs: 3 pixels of 24 bits are 9 bytes
    // and take 12.
    const int stride = Stride(width, bits);
    // A negative height asks for a top-down picture, so the buffer is sized by its absolute value.
    std::vector<BYTE> rows((size_t)stride * (height < 0 ? -height : height));
    // 29 is odd, so the bytes (7, 36, 65 and on, modulo 256) repeat only after 256 of them. A row
    // or byte written in the wrong place then shows up in a comparison.
    for (size_t i = 0; i < rows.size(); i++)
        rows[i] = (BYTE)(i * 29 + 7);
    RGBQUAD palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = {(BYTE)(i * 3), (BYTE)(255 - i), (BYTE)(i * 7 + 1), 0};
    // 1, 4 and 8 bits give 2, 16 and 256 colours, each a full table. Deeper pictures pass 0 and
    // NULL.
    int colours = bits <= 8 ? 1 << bits : 0;
    return MakeDib(width, height, bits, rows.data(), colours ? palette : NULL, colours);
}

class BmpSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder carries the running test's name, so tests can reuse file names without
        // meeting each other's files.
        dir_ = FreshDir(std::string("save-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string Path(const std::string& name)
    {
        return Join(dir_, name);
    }

    std::string dir_;
};

TEST_F(BmpSave, WritesTheStandardLayout)
{
    struct LayoutCase {
        int bits, width, height;
        DWORD fileSize, offBits, sizeImage;
    };
    // offBits is 14 + 40 header bytes plus 4 for each colour, so 8 bits give 54 + 1024 = 1078.
    // sizeImage is the padded row times the height: 5 pixels of 24 bits are 15 bytes, padded to
    // 16, times 3 rows is 48. fileSize is the sum of the two. At 1 bit, 33 pixels just spill into
    // a second group of 4 bytes, giving a row of 8.
    static const LayoutCase kCases[] = {
        {32, 3, 2, 78, 54, 24},
        {24, 5, 3, 102, 54, 48},
        {16, 3, 2, 70, 54, 16},
        {8, 3, 2, 1086, 1078, 8},
        {4, 3, 2, 126, 118, 8},
        {1, 3, 2, 70, 62, 8},
        {1, 33, 1, 70, 62, 8},
    };
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        HBITMAP bitmap = MakePicture(c.width, c.height, c.bits);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        std::string path = Path("layout" + std::to_string(c.bits) + "_" + std::to_string(c.width) + ".bmp");
        ASSERT_TRUE(SaveBmpFile(path.c_str(), bitmap, 0));
        Bytes file = ReadBytes(path);
        // The size must hold before going on, because the reads below index into the file at fixed
        // offsets.
        ASSERT_EQ(file.size(), c.fileSize);
        // Stored low byte first, this is the letters B and M.
        EXPECT_EQ(Get16(file, kType), 0x4D42u);
        EXPECT_EQ(Get32(file, kFileSize), c.fileSize);
        EXPECT_EQ(Get16(file, kReserved1), 0u);
        EXPECT_EQ(Get16(file, kReserved2), 0u);
        EXPECT_EQ(Get32(file, kOffBits), c.offBits);
        EXPECT_EQ(Get32(file, kHeaderSize), 40u);
        EXPECT_EQ(Get32(file, kWidth), (DWORD)c.width);
        EXPECT_EQ(Get32(file, kHeight), (DWORD)c.height);
        EXPECT_EQ(Get16(file, kPlanes), 1u);
        EXPECT_EQ(Get16(file, kBitCount), (DWORD)c.bits);
        EXPECT_EQ(Get32(file, kCompression), (DWORD)BI_RGB);
        EXPECT_EQ(Get32(file, kSizeImage), c.sizeImage);
        EXPECT_EQ(Get32(file, kXPels), 0u);
        EXPECT_EQ(Get32(file, kYPels), 0u);
        // Zero means the full table for the depth, which is why offBits counts 2, 16 or 256
        // entries.
        EXPECT_EQ(Get32(file, kClrUsed), 0u);
        EXPECT_EQ(Get32(file, kClrImportant), 0u);

        // The colour table is the bitmap's, fourth bytes 0; the rows are the
        // bitmap's rows, the fourth byte of 32-bit pixels as it is held.
        if (c.bits <= 8) {
            DIBSECTION section = {};
            GetObjectA(bitmap, sizeof(section), &section);
            HDC dc = CreateCompatibleDC(NULL);
            // GetDIBColorTable reads the table of the bitmap selected into the DC. The earlier
            // object is put back afterwards, because a bitmap still selected in a DC can't be
            // deleted.
            HGDIOBJ previous = SelectObject(dc, bitmap);
            RGBQUAD table[256];
            UINT entries = GetDIBColorTable(dc, 0, 256, table);
            SelectObject(dc, previous);
            DeleteDC(dc);
            ASSERT_EQ(entries, 1u << c.bits);
            for (UINT i = 0; i < entries; i++) {
                EXPECT_EQ(file[54 + i * 4 + 0], table[i].rgbBlue) << "entry " << i;
                EXPECT_EQ(file[54 + i * 4 + 1], table[i].rgbGreen) << "entry " << i;
                EXPECT_EQ(file[54 + i * 4 + 2], table[i].rgbRed) << "entry " << i;
                EXPECT_EQ(file[54 + i * 4 + 3], 0) << "entry " << i;
            }
        }
        // 16-bit rows are not compared byte by byte here; SavedFilesLoadAgainAsTheSamePicture
        // compares their colours.
        if (c.bits != 16) {
            std::vector<BYTE> memory = MemoryBytes(bitmap);
            const int stride = Stride(c.width, c.bits);
            // The division rounds down, which leaves out row padding and a last byte only partly
            // filled with pixels. At 1 bit, 33 pixels compare 4 bytes and 3 pixels compare none;
            // at 4 bits, 3 pixels compare 1.
            const size_t used = (size_t)c.width * c.bits / 8;  // whole bytes of pixels
            for (int y = 0; y < c.height; y++)
                EXPECT_EQ(0, memcmp(&file[c.offBits + y * stride], &memory[y * stride], used)) << "row " << y;
        }
        DeleteObject(bitmap);
    }
}

TEST_F(BmpSave, ResolutionIsWrittenInPixelsPerMetre)
{
    struct ResolutionCase {
        float dpi;
        DWORD pelsPerMeter;
    };
    // The header value is dpi / 0.0254 rounded to the nearest whole number: 72 gives 2834.6, so
    // 2835, and 0.5 gives 19.7, so 20. Going back, 2835 * 0.0254 is 72.009, which must give 2835
    // again, so that loading and saving repeatedly doesn't drift.
    static const ResolutionCase kCases[] = {
        {72.0f, 2835}, {96.0f, 3780}, {72.00900268554688f, 2835}, {96.012f, 3780}, {0.0f, 0},
        {300.0f, 11811}, {0.5f, 20},
        // Numbers no header field can hold write no resolution.
        {1e30f, 0}, {INFINITY, 0}, {NAN, 0},
    };
    HBITMAP bitmap = MakePicture(2, 2, 24);
    for (const ResolutionCase& c : kCases) {
        // Each case saves over the file of the case before, so a save must also replace an
        // existing target.
        std::string path = Path("res.bmp");
        ASSERT_TRUE(SaveBmpFile(path.c_str(), bitmap, c.dpi)) << c.dpi;
        Bytes file = ReadBytes(path);
        ASSERT_EQ(file.size(), 54u + 16u);
        EXPECT_EQ(Get32(file, kXPels), c.pelsPerMeter) << c.dpi;
        EXPECT_EQ(Get32(file, kYPels), c.pelsPerMeter) << c.dpi;
    }
    DeleteObject(bitmap);
}

TEST_F(BmpSave, SavedFilesLoadAgainAsTheSamePicture)
{
    struct RoundTrip {
        int bits, width, height;  // height < 0: a top-down source, saved bottom-up
    };
    static const RoundTrip kCases[] = {
        {1, 13, 3}, {4, 7, 3}, {8, 5, 4}, {16, 3, 3}, {24, 5, 3}, {32, 3, 2}, {24, 4, -3}, {32, 2, -3},
    };
    for (const RoundTrip& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        HBITMAP bitmap = MakePicture(c.width, c.height, c.bits);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        // The height is part of the name, which keeps the bottom-up and top-down cases of one
        // depth in separate files.
        std::string path = Path("trip" + std::to_string(c.bits) + "_" + std::to_string(c.height) + ".bmp");
        ASSERT_TRUE(SaveBmpFile(path.c_str(), bitmap, 72.0f));
        Bytes file = ReadBytes(path);
        EXPECT_EQ(Get32(file, kHeight), (DWORD)(c.height < 0 ? -c.height : c.height)) << "rows bottom-up";

        float dpi = 0;
        HBITMAP loaded = LoadBmpFile(path.c_str(), &dpi);
        ASSERT_NE(loaded, (HBITMAP)NULL) << GetLastError();
        BITMAP a = Geometry(bitmap), b = Geometry(loaded);
        EXPECT_EQ(b.bmWidth, a.bmWidth);
        EXPECT_EQ(b.bmHeight, a.bmHeight);
        EXPECT_EQ(b.bmBitsPixel, a.bmBitsPixel);
        EXPECT_FALSE(IsTopDown(loaded));
        // Not the 72 that was saved: the header holds 2835 pixels per metre, and the loader turns
        // that back into 72.009.
        EXPECT_EQ(dpi, 72.00900268554688f);
        // Alpha too at 32 bits; the other depths have none.
        std::vector<DWORD> want = Pixels32(bitmap), got = Pixels32(loaded);
        // Pixels32 gives the bottom row first whatever the order in memory, so a top-down source
        // can be compared directly with its bottom-up copy.
        EXPECT_EQ(c.bits == 32 ? got : Colours(got), c.bits == 32 ? want : Colours(want));

        // And the loaded picture saves to the same headers and colour table
        // (the bits that pad a row may differ).
        std::string again = Path("again" + std::to_string(c.bits) + "_" + std::to_string(c.height) + ".bmp");
        // Saving with the loaded dpi, not 72, checks that the resolution fields come out the same
        // as well.
        ASSERT_TRUE(SaveBmpFile(again.c_str(), loaded, dpi));
        Bytes second = ReadBytes(again);
        ASSERT_EQ(second.size(), file.size());
        DWORD offBits = Get32(file, kOffBits);
        EXPECT_EQ(Bytes(second.begin(), second.begin() + offBits), Bytes(file.begin(), file.begin() + offBits));
        DeleteObject(loaded);
        DeleteObject(bitmap);
    }
}

// A device-dependent bitmap pads its rows to 2 bytes in memory, a file's rows
// to 4: the file gets the rows the header gives, whole.
TEST_F(BmpSave, DeviceDependentBitmapsSaveWithFileRows)
{
    // Three pixels of 24 bits are 9 bytes, so each row here has 1 pad byte to make 10. In the file
    // the same row takes 12, and copying memory straight through would shift the second row by 2
    // bytes.
    const BYTE rows[2][10] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 0}};
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 24, rows);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    BITMAP bm = Geometry(bitmap);
    ASSERT_EQ(bm.bmBitsPixel, 24);
    EXPECT_EQ(bm.bmWidthBytes, 10) << "the case this test is about";
    std::string path = Path("ddb.bmp");
    ASSERT_TRUE(SaveBmpFile(path.c_str(), bitmap, 0));
    Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 54u + 24u);
    EXPECT_EQ(Get32(file, kSizeImage), 24u);
    std::vector<DWORD> want = Colours(Pixels32(bitmap));
    HBITMAP loaded = LoadBmpFile(path.c_str(), NULL);
    ASSERT_NE(loaded, (HBITMAP)NULL);
    EXPECT_EQ(Colours(Pixels32(loaded)), want);
    DeleteObject(loaded);
    DeleteObject(bitmap);
}

TEST_F(BmpSave, SafeSaveWritesBesideTheTargetUntilCommitted)
{
    std::string path = Path("target.bmp");
    // Old and new contents differ in both length and value (64 bytes of 0x44, later 10 of 0x55),
    // so either can be recognised whole.
    const Bytes old(64, 0x44);
    ASSERT_TRUE(WriteBytes(path, old));

    // Abandoned: the temporary file goes, the target stays.
    SafeSave save;
    ASSERT_TRUE(SafeSaveBegin(&save, path.c_str()));
    EXPECT_STREQ(save.path, path.c_str());
    // Copied now so that the name can still be checked once SafeSaveAbandon has had the struct.
    std::string temp = save.tempPath;
    char full[MAX_PATH], folder[MAX_PATH];
    char* name = NULL;
    // name is set to point at the file part inside full, so the text from full up to name is the
    // folder with its closing separator. The slash added to dir_ below gives the other side the
    // same ending.
    ASSERT_TRUE(GetFullPathNameA(temp.c_str(), MAX_PATH, full, &name));
    ASSERT_TRUE(GetFullPathNameA((dir_ + "/").c_str(), MAX_PATH, folder, NULL));
    EXPECT_EQ(std::string(full, name), std::string(folder)) << temp << " is not beside " << path;
    EXPECT_TRUE(FileExists(temp));
    EXPECT_EQ(ReadBytes(path), old);
    // Set just before the call, since deleting the temporary file could otherwise replace the
    // error a failed save wants to report.
    SetLastError(ERROR_DISK_FULL);
    SafeSaveAbandon(&save);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL) << "the caller's error is kept";
    EXPECT_FALSE(FileExists(temp));
    EXPECT_EQ(ReadBytes(path), old);

    // Committed: the temporary file becomes the target.
    ASSERT_TRUE(SafeSaveBegin(&save, path.c_str()));
    // Begin must leave the temporary file open to writing by path, and Commit must take whatever
    // it holds by then.
    ASSERT_TRUE(WriteBytes(save.tempPath, Bytes(10, 0x55)));
    ASSERT_TRUE(SafeSaveCommit(&save));
    EXPECT_EQ(ReadBytes(path), Bytes(10, 0x55));
    // The listing also proves that neither the abandoned nor the committed save left a temporary
    // file behind.
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"target.bmp"});

    // A name without a folder writes in the current folder.
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    // The current folder belongs to the whole process, so it is put back before Path is used
    // again, which also works if dir_ is relative.
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    ASSERT_TRUE(SafeSaveBegin(&save, "plain.bmp"));
    ASSERT_TRUE(SafeSaveCommit(&save));
    SetCurrentDirectoryA(current);
    EXPECT_TRUE(FileExists(Path("plain.bmp")));
}

}  // namespace
