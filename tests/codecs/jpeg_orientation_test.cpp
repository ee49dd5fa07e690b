// JPEGs open upright as their EXIF orientation says: the files Pillow wrote
// (jpeg_exif_pil.py) load as Pillow turns them, on one thread or many, and
// save without any orientation; EXIF blocks that say nothing usable, however
// broken, leave the picture as stored and never fail the load.
#include "codecs/codecs.h"
#include "imaging/workers.h"
#include "tests/codecs/jpeg_files.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace {

// Pillow's files come from a separate run of jpeg_exif_pil, not from these tests, so every test
// that reads this folder depends on that run.
std::string PillowDir()
{
    return Join(std::string(ONDULOR_BINARY_DIR), "tests/jpeg-exif-pil");
}

// The names of the NAME.rgb files Pillow wrote.
std::vector<std::string> PillowCases()
{
    // The .rgb files decide what is tested: a .jpg without one is passed over. Requiring more than
    // four characters keeps the compare in range and drops a bare ".rgb".
    std::vector<std::string> names;
    for (const std::string& name : FilesIn(PillowDir()))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rgb") == 0)
            names.push_back(name.substr(0, name.size() - 4));
    return names;
}

// Pixels off by more than tolerance from NAME.rgb (width, height, then
// R, G, B top row first), with the first one described in where.
size_t CompareWithPillow(const Picture& got, const std::vector<uint8_t>& rgb, int tolerance, std::string* where)
{
    // The header is little-endian, so bytes 40, 1, 0, 0 mean 40 + 256 = 296. The top byte is cast
    // first because shifting a byte of 128 or more by 24 would not fit an int.
    uint32_t width = rgb[0] | rgb[1] << 8 | rgb[2] << 16 | (uint32_t)rgb[3] << 24;
    uint32_t height = rgb[4] | rgb[5] << 8 | rgb[6] << 16 | (uint32_t)rgb[7] << 24;
    if ((uint32_t)got.width != width || (uint32_t)got.height != height) {
        *where = std::to_string(got.width) + " x " + std::to_string(got.height) + " instead of " +
                 std::to_string(width) + " x " + std::to_string(height);
        // The largest size_t can't pass for a count of 0, so a wrong size fails the caller's
        // check. Returning here also keeps the loop from indexing got.bgra with a size it doesn't
        // have.
        return (size_t)-1;
    }
    size_t wrong = 0;
    for (size_t i = 0; i < (size_t)width * height; i++) {
        const uint8_t* want = &rgb[8 + i * 3];
        const uint8_t* p = &got.bgra[i * 4];
        // The picture is B, G, R, A and the reference R, G, B, hence the crossed indexes. A pixel
        // counts once, however many of its channels are off.
        if (abs(p[2] - want[0]) > tolerance || abs(p[1] - want[1]) > tolerance || abs(p[0] - want[2]) > tolerance) {
            if (wrong++ == 0)
                *where = "first at " + std::to_string(i % width) + ", " + std::to_string(i / width);
        }
    }
    return wrong;
}

TEST(JpegOrientation, PillowsFilesOpenAsPillowTurnsThem)
{
    std::vector<std::string> names = PillowCases();
    ASSERT_FALSE(names.empty()) << "nothing in " << PillowDir() << ": run jpeg_exif_pil first";
    for (int threads : {1, 0}) {
        SetWorkerCount(threads);
        for (const std::string& name : names) {
            SCOPED_TRACE(name + (threads == 1 ? " on one thread" : " on every thread"));
            std::string path = Join(PillowDir(), name + ".jpg");
            float dpi;
            HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
            ASSERT_NE(bitmap, (HBITMAP)NULL);
            Picture got = ReadPicture(bitmap);
            // The Picture holds its own pixels, so the bitmap can go before the checks, and a
            // failed one leaks nothing.
            DeleteObject(bitmap);
            EXPECT_EQ(got.bits, 24);
            std::string where;
            // Two builds of one libjpeg: they may differ by a level (here they agree).
            EXPECT_EQ(CompareWithPillow(got, ReadBytes(Join(PillowDir(), name + ".rgb")), 1, &where), 0u)
                << where;
        }
    }
    SetWorkerCount(0);
}

TEST(JpegOrientation, TurnedPictureSavesUprightWithoutOrientation)
{
    std::string dir = FreshDir("jpeg-orientation-save");
    float dpi;
    // Orientation 6 is a quarter turn, so a second turn on reloading would swap width and height,
    // which the last two checks compare.
    HBITMAP turned = LoadJpegFile(Join(PillowDir(), "orientation-6.jpg").c_str(), &dpi);
    ASSERT_NE(turned, (HBITMAP)NULL);
    std::string path = Join(dir, "saved.jpg");
    ASSERT_TRUE(SaveJpegFile(path.c_str(), turned, 100, FALSE, dpi));
    Picture before = ReadPicture(turned);
    DeleteObject(turned);

    // No APP1 segment at all, so nothing turns it again on the way back.
    std::vector<uint8_t> bytes = ReadBytes(path);
    // Looking at every byte pair needs no segment parsing: in JPEG's coded data an 0xFF is
    // followed by a stuffed 0 or a marker, so pixels can't imitate an APP1. Writing i + 1 on the
    // left avoids the wrap of size() - 1 for an empty file.
    for (size_t i = 0; i + 1 < bytes.size(); i++)
        ASSERT_FALSE(bytes[i] == 0xFF && bytes[i + 1] == 0xE1) << "an APP1 segment at " << i;
    HBITMAP back = LoadJpegFile(path.c_str(), &dpi);
    ASSERT_NE(back, (HBITMAP)NULL);
    Picture after = ReadPicture(back);
    DeleteObject(back);
    // Only the sizes are compared, as JPEG doesn't return the exact pixels.
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
}

// ---- EXIF blocks written here, good and broken ------------------------------

struct Entry {
    // The fields have the sizes and order of a 12-byte TIFF directory entry: 2 + 2 + 4 + 4.
    uint16_t tag, type;
    uint32_t count, value;
};
const uint16_t kShort = 3, kLong = 4, kAscii = 2;
// Eight characters don't fit the entry's four value bytes, so the value is an offset. With two
// entries the TIFF part is 38 bytes long, which puts 100 beyond its end.
const Entry kMake = {271, kAscii, 8, 100};  // its text would be at 100: not read
Entry Orientation(uint32_t value, uint16_t type = kShort, uint32_t count = 1)
{
    return {274, type, count, value};
}

// The bytes must exist already. 42 becomes 42, 0 in little-endian order and 0, 42 in big-endian
// order.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v, bool big)
{
    b[at + (big ? 1 : 0)] = (uint8_t)v;
    b[at + (big ? 0 : 1)] = (uint8_t)(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v, bool big)
{
    for (int i = 0; i < 4; i++)
        b[at + (big ? 3 - i : i)] = (uint8_t)(v >> (8 * i));
}

// "Exif\0\0", a TIFF header whose first directory (at offset 8 unless told)
// holds entries, then the next directory's offset.
std::vector<uint8_t> ExifBlock(const std::vector<Entry>& entries, bool big = false, uint32_t next = 0,
                               uint32_t directory = 8)
{
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    // TIFF offsets count from here, not from the "Exif" mark, so offset 8 is byte 14 of the block.
    const size_t tiff = b.size();
    // Header, entry count, 12 bytes an entry and the next offset: two entries make 6 + 8 + 2 + 24
    // + 4 = 44 bytes. The new bytes are zero, which fills the unused half of a SHORT's value
    // field.
    b.resize(tiff + 8 + 2 + entries.size() * 12 + 4);
    b[tiff] = b[tiff + 1] = big ? 'M' : 'I';
    Put16(b, tiff + 2, 42, big);
    // Only the stored offset changes with directory; the entries are still written at 8, so
    // another value points a reader away from them.
    Put32(b, tiff + 4, directory, big);
    Put16(b, tiff + 8, (uint32_t)entries.size(), big);
    for (size_t i = 0; i < entries.size(); i++) {
        const size_t at = tiff + 10 + i * 12;
        Put16(b, at, entries[i].tag, big);
        Put16(b, at + 2, entries[i].type, big);
        Put32(b, at + 4, entries[i].count, big);
        // A SHORT sits in the first two of the four value bytes in either byte order. Written as
        // 32 bits big-endian, 6 would land in the last two and read as 0.
        if (entries[i].type == kShort)
            Put16(b, at + 8, entries[i].value, big);
        else
            Put32(b, at + 8, entries[i].value, big);
    }
    Put32(b, b.size() - 4, next, big);
    return b;
}

// Four flat quarters stored 64 x 32 open upright as stored (orientation 1),
// 64 x 32, or turned a quarter clockwise (6), 32 x 64: red, stored top left,
// goes to the top right; blue, stored bottom left, to the top left.
void ExpectOrientation(const Picture& got, int orientation)
{
    const Rgb red = kQuarters[0], green = kQuarters[1], blue = kQuarters[2], white = kQuarters[3];
    Rgb corners[4];  // top left, top right, bottom left, bottom right
    // Any orientation but 1 is checked as 6; the tests pass no other.
    if (orientation == 1) {
        // A failed ASSERT leaves only this function, before pixels are sampled at places meant for
        // another size.
        ASSERT_EQ(got.width, 64);
        ASSERT_EQ(got.height, 32);
        corners[0] = red, corners[1] = green, corners[2] = blue, corners[3] = white;
    } else {
        ASSERT_EQ(got.width, 32);
        ASSERT_EQ(got.height, 64);
        corners[0] = blue, corners[1] = red, corners[2] = white, corners[3] = green;
    }
    for (int i = 0; i < 4; i++) {
        // Samples are taken at the middle of each quarter, away from the edges where JPEG mixes
        // colours. In a 32 x 64 picture, corner 2 is read at x = 8, y = 48.
        const int x = (i % 2) ? got.width * 3 / 4 : got.width / 4;
        const int y = (i / 2) ? got.height * 3 / 4 : got.height / 4;
        const uint8_t* p = &got.bgra[((size_t)y * got.width + x) * 4];
        EXPECT_NEAR(p[2], corners[i].r, 3) << "corner " << i;
        EXPECT_NEAR(p[1], corners[i].g, 3) << "corner " << i;
        EXPECT_NEAR(p[0], corners[i].b, 3) << "corner " << i;
    }
}

TEST(JpegOrientation, ExifThatSaysNothingUsableLeavesThePictureAsStored)
{
    const std::vector<uint8_t> good = ExifBlock({kMake, Orientation(6)});
    // This keeps 34 of the 44 bytes. The orientation entry starts at 28, so its tag, type and half
    // its count remain, but not its value.
    std::vector<uint8_t> cutInEntry(good.begin(), good.begin() + 6 + 8 + 2 + 12 + 6);
    std::vector<uint8_t> countTooLarge = good;
    // This is the low byte of the little-endian count. After the two real entries only the four
    // bytes of the next offset remain, too few for a third.
    countTooLarge[6 + 8] = 200;  // 200 entries claimed, two there
    std::vector<uint8_t> wrongMark = good;
    wrongMark[6 + 1] = 'M';  // "IM"
    std::vector<uint8_t> wrongMagic = good;
    // The header still says "II", so a reader gets 42 * 256 = 10752 instead of 42.
    Put16(wrongMagic, 6 + 2, 42, true);  // 42 in the other byte order
    // XMP travels in APP1 too, so the marker alone doesn't identify EXIF; the leading bytes must.
    std::vector<uint8_t> xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c',
                                'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', 0,   '<', 'x', '/', '>'};
    // Two offsets below are chosen for bounds checks. A block of one entry has 26 TIFF bytes, so a
    // directory at 25 has room for half its count. 0xFFFFFFF0 plus 16 wraps to 0 in 32 bits, so a
    // check that adds first could be fooled.
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> app1;
        int orientation;
    } cases[] = {
        {"orientation 6 after another entry", {good}, 6},
        {"big-endian", {ExifBlock({kMake, Orientation(6)}, true)}, 6},
        {"orientation as a LONG", {ExifBlock({Orientation(6, kLong)})}, 6},
        {"an XMP segment before the EXIF one", {xmp, good}, 6},
        {"the first directory's next one is itself", {ExifBlock({kMake, Orientation(6)}, false, 8)}, 6},
        {"more entries claimed than there are: the whole ones count", {countTooLarge}, 6},
        {"no EXIF at all", {}, 1},
        {"orientation 0", {ExifBlock({Orientation(0)})}, 1},
        {"orientation 9", {ExifBlock({Orientation(9)})}, 1},
        {"orientation 65535", {ExifBlock({Orientation(65535)})}, 1},
        {"two orientation values", {ExifBlock({Orientation(6, kShort, 2)})}, 1},
        {"directory offset far past the block", {ExifBlock({Orientation(6)}, false, 0, 0xFFFFFFF0)}, 1},
        {"directory offset at the block's last byte", {ExifBlock({Orientation(6)}, false, 0, 25)}, 1},
        {"block cut inside the orientation entry", {cutInEntry}, 1},
        {"block of the mark alone", {{'E', 'x', 'i', 'f', 0, 0}}, 1},
        {"byte order mark IM", {wrongMark}, 1},
        {"42 in the wrong byte order", {wrongMagic}, 1},
        {"the first of two EXIF blocks has no orientation", {ExifBlock({kMake}), good}, 1},
    };
    std::string dir = FreshDir("jpeg-exif-bad");
    // Each case writes the same path, so the deletion at the end both clears it for the next one
    // and shows that the loader closed it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegFixture f;
        f.width = 64;
        f.height = 32;
        f.samples = QuartersRgb(f.width, f.height);
        f.app1 = c.app1;
        std::string path = Join(dir, "exif.jpg");
        ASSERT_TRUE(WriteJpegFixture(path, f));
        float dpi;
        HBITMAP bitmap = LoadJpegFile(path.c_str(), &dpi);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        Picture got = ReadPicture(bitmap);
        DeleteObject(bitmap);
        ExpectOrientation(got, c.orientation);
        EXPECT_TRUE(DeleteIfClosed(path)) << "the file was left open";
    }
}

TEST(JpegOrientation, FileCutInsideItsExifSegmentIsRefusedCleanly)
{
    std::string dir = FreshDir("jpeg-exif-cut");
    JpegFixture f;
    f.width = 64;
    f.height = 32;
    f.samples = QuartersRgb(f.width, f.height);
    // A segment's 16-bit length allows 60000 bytes, and a cut at 30000 is sure to fall inside
    // them. The real block stands at the front, so the orientation survives the cut and the load
    // must fail for the missing rest.
    std::vector<uint8_t> big(60000, 0);
    std::vector<uint8_t> exif = ExifBlock({Orientation(6)});
    std::copy(exif.begin(), exif.end(), big.begin());
    f.app1 = {big};
    std::string whole = Join(dir, "whole.jpg");
    ASSERT_TRUE(WriteJpegFixture(whole, f));
    std::vector<uint8_t> bytes = ReadBytes(whole);
    bytes.resize(30000);
    std::string cut = Join(dir, "cut.jpg");
    ASSERT_TRUE(WriteBytes(cut, bytes));
    float dpi;
    EXPECT_EQ(LoadJpegFile(cut.c_str(), &dpi), (HBITMAP)NULL);
    EXPECT_TRUE(DeleteIfClosed(cut)) << "the file was left open";

    // The uncut file must load and turn, which shows that the refusal came from the cut and not
    // from the segment's size or its zero padding.
    HBITMAP bitmap = LoadJpegFile(whole.c_str(), &dpi);
    ASSERT_NE(bitmap, (HBITMAP)NULL);
    Picture got = ReadPicture(bitmap);
    DeleteObject(bitmap);
    ExpectOrientation(got, 6);
}

}  // namespace
