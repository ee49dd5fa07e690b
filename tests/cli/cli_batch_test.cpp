// ondulor-cli run for real: what -v says, the picture libraries' messages,
// and several inputs saved into one folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <regex>
#include <string>
#include <vector>

#include "codecs/codecs.h"
#include "tests/cli/cli_support.h"
#include "tests/support/test_dib.h"

typedef std::vector<std::string> Args;

// "×" in UTF-8, as ondulor-cli writes it between a width and a height.
#define TIMES "\xC3\x97"

static std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A name as a regular expression that matches it and nothing else.
static std::string Literal(const std::string& text)
{
    std::string pattern;
    for (char c : text) {
        if (strchr(".\\()[]{}*+?^$|", c)) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

static const char kSeconds[] = " in [0-9]+\\.[0-9]{2} s";

static unsigned long long FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// The size -v gives, "812 bytes" or "23.5 KB" (MB, GB): the unit is the
// largest power of 1024 the file reaches and the figure rounds its size.
static testing::AssertionResult SizeIsShown(const std::string& number, const std::string& unit,
                                            unsigned long long bytes)
{
    static const char* units[] = { "bytes", "KB", "MB", "GB" };
    int expected = 0;
    double scale = 1;
    while (expected < 3 && bytes >= scale * 1024) {
        scale *= 1024;
        expected++;
    }
    double shown = strtod(number.c_str(), NULL);
    if (unit != units[expected] || (expected == 0 ? shown != (double)bytes : fabs(shown - bytes / scale) > 0.051))
        return testing::AssertionFailure() << number << " " << unit << " for " << bytes << " bytes";
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------- -v

// A 24-bit picture of width x height saved as BMP: big enough for megabytes.
static void MakeLargeBmp(const std::string& path, int width, int height)
{
    void* bits = NULL;
    HBITMAP bitmap = testdib::NewDib(width, height, 24, &bits);
    ASSERT_NE(bitmap, nullptr);
    BYTE* byte = (BYTE*)bits;
    for (size_t i = 0; i < (size_t)((width * 3 + 3) & ~3) * height; i++) byte[i] = (BYTE)(i * 7);
    ASSERT_TRUE(SaveBmpFile(path.c_str(), bitmap, 96.0f));
    DeleteObject(bitmap);
}

// One line per step, in order, each with its sizes and its time; the size
// of the saved file is the file's.
TEST(CliVerbose, EachStepSaysWhatItDidWithSizesAndTimes)
{
    struct VerboseCase {
        Args args;              // before the input and the output
        const char* input;      // in the test's folder
        const char* output;
        const char* loaded;     // the input's width × height
        const char* waved;
        const char* flattened;  // the composite's line up to its time; NULL for none
    };
    static const VerboseCase cases[] = {
        { {}, "picture.png", "out.png", "40 " TIMES " 20", "40 " TIMES " 30", NULL },
        { { "-V", "-a", "3" }, "picture.bmp", "out.tif", "40 " TIMES " 20", "46 " TIMES " 20", NULL },
        { { "--verbose" }, "picture.png", "out.jpg", "40 " TIMES " 20", "40 " TIMES " 30",
          "flattened over white" },
        { { "-b", "#33669A" }, "picture.gif", "out.gif", "40 " TIMES " 20", "40 " TIMES " 30",
          "flattened over #33669A" },
        { { "-a", "0" }, "large.bmp", "out.bmp", "1000 " TIMES " 700", "1000 " TIMES " 700", NULL },
    };
    CopyFixture("picture.png", "picture.png");
    CopyFixture("picture.bmp", "picture.bmp");
    CopyFixture("picture.gif", "picture.gif");
    MakeLargeBmp(InTest("large.bmp"), 1000, 700);
    for (const VerboseCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        Args args = c.args;
        if (args.empty() || args[0] != "--verbose") args.insert(args.begin(), "-v");
        args.push_back(c.input);
        args.push_back(c.output);
        CliResult run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.out, "");

        std::vector<std::string> patterns = {
            "loaded " + Literal(c.input) + " " + c.loaded + kSeconds,
            std::string("waved to ") + c.waved + kSeconds,
        };
        if (c.flattened) patterns.push_back(Literal(c.flattened) + kSeconds);
        patterns.push_back("saved " + Literal(c.output) + " \\(([0-9.]+) ([A-Za-z]+)\\)" + kSeconds);
        std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), patterns.size()) << run.err;
        std::smatch saved;
        for (size_t i = 0; i < lines.size(); i++) {
            EXPECT_TRUE(std::regex_match(lines[i], saved, std::regex(patterns[i]))) << lines[i];
        }
        ASSERT_EQ(saved.size(), 3u);
        EXPECT_TRUE(SizeIsShown(saved[1], saved[2], FileSize(InTest(c.output))));
        DeleteFileA(InTest(c.output).c_str());
    }
}

// Without -v a success says nothing at all, and -v changes nothing in the
// file written.
TEST(CliVerbose, SilentWithoutItAndTheSameFileEitherWay)
{
    struct QuietCase {
        Args args;
        const char* input;   // a fixture
        const char* output;  // its extension
    };
    static const QuietCase cases[] = {
        { {}, "picture.png", ".png" },  { {}, "picture.tif", ".tif" },
        { { "-a", "3" }, "picture.jpg", ".gif" }, { { "-b", "#102040" }, "picture.bmp", ".jpg" },
        { { "-V" }, "picture.gif", ".bmp" },
    };
    for (const QuietCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        std::string quiet = InTest((std::string("quiet") + c.output).c_str());
        std::string loud = InTest((std::string("loud") + c.output).c_str());
        Args args = c.args;
        args.push_back(Fixture(c.input));
        Args quietArgs = args, loudArgs = args;
        quietArgs.push_back(quiet);
        loudArgs.insert(loudArgs.begin(), "-v");
        loudArgs.push_back(loud);
        CliResult run = RunCli(quietArgs);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        CliResult verbose = RunCli(loudArgs);
        EXPECT_EQ(verbose.exitCode, 0u);
        EXPECT_EQ(verbose.out, "");
        EXPECT_NE(verbose.err, "");
        EXPECT_TRUE(ReadFileBytes(quiet) == ReadFileBytes(loud));
    }
}

// The file names come out in UTF-8, whatever code page they were given in.
TEST(CliVerbose, NamesComeOutInUtf8)
{
    static const wchar_t wide[] = L"caf\u00E9 \u00E0 la cr\u00E8me.png";
    char ansi[64];
    BOOL lost = FALSE;
    if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, NULL, &lost) || lost)
        GTEST_SKIP() << "the code page has no such letters";
    char utf8[64];
    ASSERT_TRUE(WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL));
    CopyFixture("picture.png", ansi);
    CliResult run = RunCli({ "-v", ansi, "out.png" });
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(std::string("loaded ") + utf8 + " 40 " TIMES " 20 in ", 0), 0u) << lines[0];

    CliResult missing = RunCli({ "missing-" + std::string(ansi), "out.png" });
    EXPECT_TRUE(SaysFailure(missing.err, "Cannot open file.", std::string("missing-") + utf8, "no such file"));
}

// ---------------------------------------------------------------- the libraries' messages

// Where a PNG chunk of this type starts (its length field), or npos.
static size_t PngChunk(const std::string& png, const char* type)
{
    for (size_t i = 8; i + 12 <= png.size();) {
        size_t length = ((BYTE)png[i] << 24) | ((BYTE)png[i + 1] << 16) | ((BYTE)png[i + 2] << 8) | (BYTE)png[i + 3];
        if (png.compare(i + 4, 4, type) == 0) return i;
        i += 12 + length;
    }
    return std::string::npos;
}

// The fixture with one byte of a chunk changed (its CRC no longer matches).
static std::string PngWithChunkByte(const char* type, size_t offset)
{
    std::string png = ReadFileBytes(Fixture("picture.png"));
    size_t chunk = PngChunk(png, type);
    EXPECT_NE(chunk, std::string::npos) << type;
    if (chunk != std::string::npos) png[chunk + offset] ^= 0x55;
    return png;
}

static std::string PngWithBadPhysCrc() { return PngWithChunkByte("pHYs", 8 + 9); }
static std::string PngWithBadIhdrCrc() { return PngWithChunkByte("IHDR", 8 + 13); }
static std::string PngWithBadData() { return PngWithChunkByte("IDAT", 8 + 4); }

static std::string PngCutInItsData()
{
    std::string png = ReadFileBytes(Fixture("picture.png"));
    return png.substr(0, PngChunk(png, "IDAT") + 40);
}

// The last scan ends early: libjpeg fills in the rest and says so.
static std::string JpegCutAtTheEnd()
{
    std::string jpeg = ReadFileBytes(Fixture("picture.jpg"));
    return jpeg.substr(0, jpeg.size() - 40);
}

static std::string JpegOfPrecision7()
{
    std::string jpeg = ReadFileBytes(Fixture("picture.jpg"));
    size_t frame = jpeg.find("\xFF\xC0");
    if (frame != std::string::npos) jpeg[frame + 4] = 7;
    return jpeg;
}

static std::string Text() { return "this is not a picture\n"; }

static std::string TiffWithBadMagic()
{
    std::string tiff = ReadFileBytes(Fixture("picture.tif"));
    tiff[0] = tiff[1] = 'X';
    return tiff;
}

// The first directory's offset points past the end of the file.
static std::string TiffWithoutDirectory()
{
    std::string tiff = ReadFileBytes(Fixture("picture.tif"));
    size_t offset = tiff.size() + 1000;
    for (int i = 0; i < 4; i++) tiff[4 + i] = (char)(offset >> (8 * i));
    return tiff;
}

// A GIF screen of 1 x 1 without a colour table, then the trailer: no image.
static std::string GifWithoutImage() { return std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14); }

// The Software text of the TIFF ondulor-cli writes runs on past its end.
static std::string TiffWithUnterminatedText()
{
    std::string tiff = ReadFileBytes(Fixture("picture.tif"));
    const std::string software("velbrunn's software", 20);
    size_t text = tiff.find(software);
    if (text != std::string::npos) tiff[text + software.size() - 1] = '!';
    return tiff;
}

// The libraries' warnings are shown with -v only, each after the name of
// the file; the picture loads and is saved all the same.
TEST(CliMessages, LibraryWarningsShowOnlyWithVerbose)
{
    struct WarningCase {
        const char* name;
        std::string (*make)();
        const char* warning;    // the start of the line after the name
        const char* detail;     // and a piece of it
    };
    static const WarningCase cases[] = {
        { "text.tif", TiffWithUnterminatedText, "libtiff warning: TIFFFetchNormalTag: ", "Software" },
        { "phys.png", PngWithBadPhysCrc, "libpng warning: pHYs: CRC error", "" },
        { "cut.jpg", JpegCutAtTheEnd, "libjpeg warning: Premature end of JPEG file", "" },
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(InTest(c.name), c.make());
        CliResult quiet = RunCli({ c.name, "quiet.png" });
        EXPECT_EQ(quiet.exitCode, 0u);
        EXPECT_EQ(quiet.err, "");
        CliResult loud = RunCli({ "-v", c.name, "loud.png" });
        EXPECT_EQ(loud.exitCode, 0u);
        std::vector<std::string> lines = Lines(loud.err);
        ASSERT_EQ(lines.size(), 4u) << loud.err;
        EXPECT_EQ(lines[0].rfind(std::string(c.name) + ": " + c.warning, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.detail), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind(std::string("loaded ") + c.name + " ", 0), 0u) << lines[1];
        EXPECT_TRUE(ReadFileBytes(InTest("quiet.png")) == ReadFileBytes(InTest("loud.png")));
    }
}

// A damaged PNG, JPEG, TIFF or GIF: "Cannot open file.", then the file's name
// and the library's error on one line; with -v the same two lines end the
// text. Nothing is written.
TEST(CliMessages, DamagedFileGivesTheLibrarysErrorAfterCannotOpen)
{
    struct DamageCase {
        const char* name;
        std::string (*make)();
        const char* why;  // a piece of the reason
    };
    static const DamageCase cases[] = {
        { "header.png", PngWithBadIhdrCrc, "libpng error: IHDR: CRC error" },
        { "data.png", PngWithBadData, "libpng error: IDAT: " },
        { "cut.png", PngCutInItsData, "libpng error: " },
        { "text.png", Text, "libpng error: " },
        { "text.jpg", Text, "libjpeg error: Not a JPEG file: starts with 0x74 0x68" },
        { "precision.jpg", JpegOfPrecision7, "libjpeg error: Unsupported JPEG data precision 7" },
        { "magic.tif", TiffWithBadMagic, "libtiff error: " },
        { "directory.tif", TiffWithoutDirectory, "libtiff error: " },
        { "text.gif", Text, "GIF reader error: Image is not a GIF." },
        { "empty.gif", GifWithoutImage, "GIF reader error: Expected ',' got ; at 0x00000e in image 1" },
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(InTest(c.name), c.make());
        CliResult quiet = RunCli({ c.name, "out.png" });
        EXPECT_EQ(quiet.exitCode, 1u);
        EXPECT_TRUE(SaysFailure(quiet.err, "Cannot open file.", c.name, c.why));
        EXPECT_EQ(quiet.out, "");
        CliResult loud = RunCli({ "-v", c.name, "out.png" });
        EXPECT_EQ(loud.exitCode, 1u);
        std::vector<std::string> lines = Lines(loud.err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2] + "\n" + lines.back() + "\n", quiet.err);
        EXPECT_FALSE(FileExists(InTest("out.png")));
    }
}

// ---------------------------------------------------------------- several inputs

// Empties the folder waved in the test's folder, making it if need be.
static std::string EmptyWaved()
{
    std::string waved = InTest("waved");
    CreateDirectoryA(waved.c_str(), NULL);
    for (const std::string& name : FolderFiles(waved)) {
        std::string path = waved + "/" + name;
        if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
    }
    return waved;
}

// Every input is saved in the folder under its own name with the extension
// of -f (PNG without it), as the very file the single form writes for it.
TEST(CliBatch, EachInputIsSavedAsTheSingleFormSavesIt)
{
    struct FormatCase {
        Args format;
        const char* extension;
        const char* magic;
        Args settings;  // given to both forms
    };
    static const FormatCase cases[] = {
        { {}, ".png", "\x89PNG" },
        { { "-f", "bmp" }, ".bmp", "BM" },
        { { "-f", "gif" }, ".gif", "GIF8" },
        { { "-f", "GIF" }, ".gif", "GIF8", { "-t", "#00FF00" } },
        { { "-f", "JPG" }, ".jpg", "\xFF\xD8\xFF" },
        { { "--format=jpeg" }, ".jpeg", "\xFF\xD8\xFF" },
        { { "-f", ".jfif" }, ".jfif", "\xFF\xD8\xFF" },
        { { "-ftif" }, ".tif", "II*" },
        { { "--format", "TIFF" }, ".tiff", "II*" },
    };
    static const char* inputs[][2] = {
        { "picture.png", "a.png" }, { "picture.bmp", "b.bmp" }, { "picture.jpg", "c.jpg" },
        { "picture.tif", "d.tif" }, { "picture.gif", "e.gif" },
    };
    static const Args wave = { "-a", "3", "-p", "45", "-q", "80" };
    for (const auto& input : inputs) CopyFixture(input[0], input[1]);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.extension);
        std::string waved = EmptyWaved();
        Args args = wave;
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.insert(args.end(), c.format.begin(), c.format.end());
        args.push_back("-o");
        args.push_back("waved");
        std::vector<std::string> expected;
        for (const auto& input : inputs) {
            args.push_back(input[1]);
            expected.push_back(std::string(1, input[1][0]) + c.extension);
        }
        CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(FolderFiles(waved), expected);
        for (const auto& input : inputs) {
            std::string name = std::string(1, input[1][0]) + c.extension;
            std::string batchFile = ReadFileBytes(waved + "/" + name);
            EXPECT_EQ(batchFile.substr(0, strlen(c.magic)), c.magic) << name;
            Args single = wave;
            single.insert(single.end(), c.settings.begin(), c.settings.end());
            single.push_back(input[1]);
            single.push_back(std::string("single") + c.extension);
            ASSERT_EQ(RunCli(single).exitCode, 0u);
            EXPECT_TRUE(ReadFileBytes(InTest((std::string("single") + c.extension).c_str())) == batchFile) << name;
        }
    }
}

// An input that fails does not stop the others; each failure is reported
// in its turn and the status is the highest of them.
TEST(CliBatch, AFailureDoesNotStopTheOthers)
{
    struct FailureCase {
        Args inputs;
        const char* blocked;  // a folder made in the place of this output, or NULL
        DWORD exitCode;
        std::vector<std::string> written;  // what the folder holds after
        const char* err;
    };
    static const FailureCase cases[] = {
        { { "a.png", "header.png", "b.bmp" }, NULL, 1, { "a.png", "b.png" },
          "Cannot open file.\nheader.png: libpng error: IHDR: CRC error\n" },
        { { "a.png", "missing.png", "c.jpg" }, "c.png", 2, { "a.png", "c.png" },
          "Cannot open file.\nmissing.png: no such file\nCannot save file.\nwaved\\c.png: is a folder\n" },
        { { "c.jpg", "missing.png", "a.png" }, "c.png", 2, { "a.png", "c.png" },
          "Cannot save file.\nwaved\\c.png: is a folder\nCannot open file.\nmissing.png: no such file\n" },
        { { "a.png", "*.gif", "b.bmp" }, NULL, 1, { "a.png", "b.png" },
          "Cannot open file.\n*.gif: no file matches\n" },
        { { "header.png", "missing.png" }, NULL, 1, {},
          "Cannot open file.\nheader.png: libpng error: IHDR: CRC error\n"
          "Cannot open file.\nmissing.png: no such file\n" },
    };
    CopyFixture("picture.png", "a.png");
    CopyFixture("picture.bmp", "b.bmp");
    CopyFixture("picture.jpg", "c.jpg");
    WriteFileBytes(InTest("header.png"), PngWithBadIhdrCrc());
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.inputs));
        std::string waved = EmptyWaved();
        if (c.blocked) {
            ASSERT_TRUE(CreateDirectoryA((waved + "/" + c.blocked).c_str(), NULL));
        }
        Args args = { "-o", "waved" };
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(FolderFiles(waved), c.written);
        if (c.blocked) {
            EXPECT_TRUE(GetFileAttributesA((waved + "/" + c.blocked).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        }
    }
}

// A pattern stands for the files it matches, folders left out, in the order
// of their names, and keeps its folder; -v ends with the count.
TEST(CliBatch, PatternsStandForTheFilesTheyMatch)
{
    CopyFixture("picture.png", "b.png");
    CopyFixture("picture.png", "a.png");
    CopyFixture("picture.bmp", "c.bmp");
    ASSERT_TRUE(CreateDirectoryA(InTest("folder.png").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(InTest("in").c_str(), NULL));
    CopyFixture("picture.gif", "in/d.gif");
    std::string waved = EmptyWaved();
    CliResult run = RunCli({ "-v", "-o", "waved", "*.png", "in/?.gif", "c.*" });
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(FolderFiles(waved), std::vector<std::string>({ "a.png", "b.png", "c.png", "d.png" }));
    std::vector<std::string> loaded, saved;
    std::vector<std::string> lines = Lines(run.err);
    for (const std::string& line : lines) {
        if (line.rfind("loaded ", 0) == 0) loaded.push_back(line.substr(7, line.find(' ', 7) - 7));
        if (line.rfind("saved ", 0) == 0) saved.push_back(line.substr(6, line.find(' ', 6) - 6));
    }
    EXPECT_EQ(loaded, std::vector<std::string>({ "a.png", "b.png", "in/d.gif", "c.bmp" }));
    EXPECT_EQ(saved, std::vector<std::string>({ "waved\\a.png", "waved\\b.png", "waved\\d.png", "waved\\c.png" }));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "4 of 4 pictures saved");
}

// ---------------------------------------------------------------- pictures side by side

// An environment variable that ondulor-cli inherits, for one scope.
struct ScopedVariable {
    const char* name;
    ScopedVariable(const char* variable, const char* value) : name(variable) { SetEnvironmentVariableA(name, value); }
    ~ScopedVariable() { SetEnvironmentVariableA(name, NULL); }
};

// What -v says with every time made "in T s".
static std::string WithoutTimes(const std::string& err)
{
    return std::regex_replace(err, std::regex(kSeconds), " in T s");
}

// A picture of width x height in the format of path's extension, made by
// the program's savers, every pixel its own colour.
static void MakeSizedPicture(const std::string& path, int width, int height)
{
    HBITMAP bitmap = testdib::MakePicture(width, height, 24, [](int x, int y) {
        return (DWORD)(((x * 7 + y * 3) & 0xFF) << 16 | ((x * y) & 0xFF) << 8 | ((x ^ y) & 0xFF));
    });
    ASSERT_NE(bitmap, nullptr);
    BOOL saved = FALSE;
    if (path.size() > 4 && path.substr(path.size() - 4) == ".png") saved = SavePngFile(path.c_str(), bitmap, 72.0f);
    if (path.size() > 4 && path.substr(path.size() - 4) == ".jpg")
        saved = SaveJpegFile(path.c_str(), bitmap, 90, FALSE, 72.0f);
    if (path.size() > 4 && path.substr(path.size() - 4) == ".bmp") saved = SaveBmpFile(path.c_str(), bitmap, 96.0f);
    DeleteObject(bitmap);
    ASSERT_TRUE(saved) << path;
}

// Many pictures at once, of several sizes and formats, three with the
// libraries' warnings and one that fails in the middle: every file is the
// single call's, byte for byte, and what -v says is what the single calls
// say one after the other, in input order, whatever the number of threads.
TEST(CliBatch, SideBySideEachPictureIsAndSaysWhatItsSingleCallDoes)
{
    static const char* inputs[] = {
        "big.png", "a.png", "phys.png", "wide.jpg", "broken.png", "cut.jpg",
        "d.tif",   "text.tif", "e.gif", "tall.bmp", "b.bmp",
    };
    MakeSizedPicture(InTest("big.png"), 900, 700);
    MakeSizedPicture(InTest("wide.jpg"), 1200, 300);
    MakeSizedPicture(InTest("tall.bmp"), 300, 1000);
    CopyFixture("picture.png", "a.png");
    CopyFixture("picture.bmp", "b.bmp");
    CopyFixture("picture.tif", "d.tif");
    CopyFixture("picture.gif", "e.gif");
    WriteFileBytes(InTest("phys.png"), PngWithBadPhysCrc());
    WriteFileBytes(InTest("cut.jpg"), JpegCutAtTheEnd());
    WriteFileBytes(InTest("text.tif"), TiffWithUnterminatedText());
    WriteFileBytes(InTest("broken.png"), Text());
    static const Args wave = { "-v", "-a", "7", "-w", "50" };

    // 1. Each alone, into the folder the batch writes to.
    std::string waved = EmptyWaved();
    std::string said;
    std::vector<std::string> files;
    for (const char* input : inputs) {
        std::string name = std::string(input).substr(0, strlen(input) - 4) + ".png";
        Args single = wave;
        single.push_back(input);
        single.push_back("waved\\" + name);
        CliResult run = RunCli(single);
        EXPECT_EQ(run.exitCode, std::string(input) == "broken.png" ? 1u : 0u) << input << run.err;
        said += WithoutTimes(run.err);
        files.push_back(ReadFileBytes(waved + "/" + name));
    }
    ASSERT_NE(said.find("phys.png: libpng warning"), std::string::npos) << said;
    ASSERT_NE(said.find("Cannot open file.\nbroken.png: libpng error"), std::string::npos) << said;
    std::vector<std::string> names = FolderFiles(waved);

    // 2. All at once, on one thread, on several and on more than there are pictures.
    for (const char* threads : { "1", "3", "16" }) {
        SCOPED_TRACE(std::string(threads) + " threads");
        ScopedVariable workers("ONDULOR_WORKERS", threads);
        EmptyWaved();
        Args args = wave;
        args.push_back("-o");
        args.push_back("waved");
        args.insert(args.end(), std::begin(inputs), std::end(inputs));
        CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(WithoutTimes(run.err), said + "10 of 11 pictures saved\n");
        ASSERT_EQ(FolderFiles(waved), names);
        for (size_t i = 0; i < sizeof inputs / sizeof inputs[0]; i++) {
            if (std::string(inputs[i]) == "broken.png") continue;
            std::string name = std::string(inputs[i]).substr(0, strlen(inputs[i]) - 4) + ".png";
            EXPECT_TRUE(ReadFileBytes(waved + "/" + name) == files[i]) << name;
        }
    }
}

// The pictures in flight fit the memory budget together (ONDULOR_BATCH_BUDGET,
// in MiB, which also has the count said): each of these takes about 20 MB
// (the picture and the loader's copy, 4 MB each, the waved picture 1000 x
// 1500 and its composite, 6 MB each). One larger than the budget runs alone.
// The files are the same however many run at once.
TEST(CliBatch, TheMemoryBudgetBoundsThePicturesAtOnce)
{
    struct BudgetCase {
        const char* mebibytes;
        int most;
    };
    static const BudgetCase cases[] = { { "1", 1 }, { "0", 1 }, { "40", 2 }, { "70", 3 }, { "1000", 6 } };
    Args args = { "-o", "waved" };
    for (int i = 0; i < 8; i++) {
        std::string name = "large" + std::to_string(i) + ".bmp";
        MakeLargeBmp(InTest(name.c_str()), 1000, 1000);
        args.push_back(name);
    }
    ScopedVariable workers("ONDULOR_WORKERS", "6");
    std::vector<std::string> first;
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(std::string(c.mebibytes) + " MiB");
        ScopedVariable budget("ONDULOR_BATCH_BUDGET", c.mebibytes);
        std::string waved = EmptyWaved();
        CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(run.err, match, std::regex("at most ([0-9]+) pictures at once\n"))) << run.err;
        int most = atoi(match[1].str().c_str());
        EXPECT_GE(most, 1);
        EXPECT_LE(most, c.most);
        if (c.most == 1) {
            EXPECT_EQ(most, 1);
        }
        std::vector<std::string> files;
        for (const std::string& name : FolderFiles(waved)) files.push_back(ReadFileBytes(waved + "/" + name));
        ASSERT_EQ(files.size(), 8u);
        if (first.empty()) first = files;
        EXPECT_TRUE(files == first);
    }
}
