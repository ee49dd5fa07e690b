// The sample pictures of libpng, libjpeg-turbo and libtiff against the pixels
// another decoder gives for them (tests/codecs/reference_pixels.py writes
// the manifest and the pixels natively before these tests run).
#pragma once
#include <windows.h>

#include <stdlib.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/codecs/codec_files.h"

namespace codectest {

// Checks image loaders against pixels that were decoded beforehand. CheckReferences reads the
// manifest through ReferenceEntries, loads each picture from the source tree and compares size,
// depth, resolution and pixels with the entry. The manifest and the packed pixels come from
// ReferenceDir in the build tree, so they must be there before a test calls in. The expect field
// decides how far the checks go: "fail" wants a null bitmap, "pixels" wants the full comparison,
// and another word only the check for a file left open.
struct ReferenceEntry {
    std::string format, path, expect;
    int width = 0, height = 0, bits = 0, tolerance = 0;
    bool hasDpi = false;
    float dpi = 0;
    std::string pixels;
};

inline std::string ReferenceDir()
{
    return std::string(ONDULOR_BINARY_DIR) + "/tests/codec-reference";
}

// The manifest's entries for one loader; a missing manifest is a failure.
inline std::vector<ReferenceEntry> ReferenceEntries(const std::string& format)
{
    std::vector<ReferenceEntry> entries;
    std::vector<uint8_t> text = ReadBytes(ReferenceDir() + "/manifest.txt");
    EXPECT_FALSE(text.empty()) << "no " << ReferenceDir() << "/manifest.txt: run the codec_reference test first";
    std::istringstream lines(std::string(text.begin(), text.end()));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|'))
            f.push_back(field);
        // getline yields no field after a trailing '|', so a line whose last field is empty splits
        // into 8 and is skipped. An empty field in the middle still counts.
        if (f.size() != 9 || f[0] != format)
            continue;
        ReferenceEntry e;
        e.format = f[0], e.path = f[1], e.expect = f[2];
        e.width = atoi(f[3].c_str()), e.height = atoi(f[4].c_str());
        e.bits = atoi(f[5].c_str()), e.tolerance = atoi(f[6].c_str());
        // A "-" means no resolution to check; CheckReferences then ignores what the loader
        // reports.
        e.hasDpi = f[7] != "-";
        e.dpi = e.hasDpi ? (float)atof(f[7].c_str()) : 0;
        e.pixels = f[8];
        entries.push_back(e);
    }
    return entries;
}

// TRUE when no one holds the file open.
inline bool NobodyHasOpen(const std::string& path)
{
    // Share mode 0 asks for exclusive use, so the open fails while another handle can still read
    // or write the file. A missing file also gives false.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// Loads every entry and compares it with what the manifest says.
inline void CheckReferences(const std::string& format, HBITMAP (*load)(const char*, float*), size_t atLeast)
{
    std::vector<ReferenceEntry> entries = ReferenceEntries(format);
    // Without this minimum, an empty or badly split manifest would pass, as the loop below would
    // check nothing.
    EXPECT_GE(entries.size(), atLeast) << "sample pictures missing";
    for (const ReferenceEntry& e : entries) {
        SCOPED_TRACE(e.path);
        std::string path = std::string(ONDULOR_SOURCE_DIR) + "/" + e.path;
        // No real resolution is negative, so a loader that leaves dpi unset fails the comparison
        // below.
        float dpi = -1;
        HBITMAP bitmap = load(path.c_str(), &dpi);
        Picture got = ReadPicture(bitmap);
        if (bitmap)
            DeleteObject(bitmap);
        // Checked before the outcome is looked at, so refused files must be closed too.
        EXPECT_TRUE(NobodyHasOpen(path)) << "the file was left open";
        if (e.expect == "fail") {
            EXPECT_EQ(bitmap, (HBITMAP)NULL) << "should have been refused";
            continue;
        }
        if (e.expect != "pixels")
            continue;  // only had to come back cleanly
        // ASSERT leaves the whole function, so the entries after this one go unchecked; the EXPECT
        // checks let the loop go on.
        ASSERT_NE(bitmap, (HBITMAP)NULL) << "did not load";
        EXPECT_EQ(got.width, e.width);
        EXPECT_EQ(got.height, e.height);
        EXPECT_EQ(got.bits, e.bits);
        if (e.hasDpi) {
            EXPECT_NEAR(dpi, e.dpi, 1e-3);
        }

        std::vector<uint8_t> packed = ReadBytes(ReferenceDir() + "/" + e.pixels);
        std::vector<uint8_t> want((size_t)e.width * e.height * 4);
        // Capacity on the way in, bytes unpacked on the way out. These pixels have no width and
        // height in front, unlike those of WriteExpected.
        uLongf size = (uLongf)want.size();
        ASSERT_EQ(uncompress(want.data(), &size, packed.data(), (uLong)packed.size()), Z_OK);
        ASSERT_EQ(size, want.size());
        if (got.width != e.width || got.height != e.height)
            continue;
        // For 24 bits ReadPicture fills in alpha as 255, so only B, G and R are compared.
        int channels = e.bits == 32 ? 4 : 3;
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < want.size(); i += 4) {
            for (int c = 0; c < channels; c++) {
                // With a tolerance of 2, 10 against 12 passes and 10 against 13 counts the pixel
                // as wrong, once however many channels differ.
                if (abs((int)got.bgra[i + c] - (int)want[i + c]) > e.tolerance) {
                    if (wrong++ == 0)
                        first = i;
                    break;
                }
            }
        }
        // first is a byte offset: at width 100, offset 1000 is pixel 250, reported as column 50,
        // row 2.
        EXPECT_EQ(wrong, 0u) << "pixels off by more than " << e.tolerance << "; the first, at "
                             << first / 4 % e.width << ", " << first / 4 / e.width << ", is B G R A "
                             << (int)got.bgra[first] << " " << (int)got.bgra[first + 1] << " "
                             << (int)got.bgra[first + 2] << " " << (int)got.bgra[first + 3] << " instead of "
                             << (int)want[first] << " " << (int)want[first + 1] << " " << (int)want[first + 2] << " "
                             << (int)want[first + 3];
    }
}

}  // namespace codectest
