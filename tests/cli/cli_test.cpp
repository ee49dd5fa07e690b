// ondulor-cli.exe run for real: its options, units, exit codes and outputs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>
#include <string>
#include <vector>

#include "road/road.h"
#include "imaging/imaging.h"
#include "tests/cli/cli_support.h"
#include "tests/support/test_dib.h"

typedef std::vector<std::string> Args;

// Takes the arguments by value, so the constant case tables stay as they are while the copy grows.
// The order matters: the program reads the first operand as INPUT and the second as OUTPUT.
static Args With(Args args, const std::string& input, const std::string& output)
{
    args.push_back(input);
    args.push_back(output);
    return args;
}

// The last line of a usage error. It has no newline here; the comparison adds it.
static const char s_hint[] = "Try 'ondulor-cli --help' for more information.";

// ---------------------------------------------------------------- usage

struct UsageCase {
    Args args;              // the input and output are appended unless operands is false
    bool operands;
    const char* reason;     // a piece of the one-line reason
};

// Operands without the appended pair run in the test's folder, which holds
// picture.png, picture.jpg, the empty folder waved and the file note.txt.
TEST(CliUsage, BadArgumentsAreUsageErrorsAndTouchNothing)
{
    static const UsageCase cases[] = {
        { { "-x" }, true, "unknown option '-x'" },
        { { "--amplitud=5" }, true, "unknown option '--amplitud=5'" },
        { { "--vertical=1" }, true, "'--vertical=1' takes no value" },
        { { "--smooth=yes" }, true, "'--smooth=yes' takes no value" },
        { { "--progressive=yes" }, true, "takes no value" },
        { { "--strip=all" }, true, "'--strip=all' takes no value" },
        { { "-a", "abc" }, true, "invalid amplitude 'abc'" },
        { { "-a", "" }, true, "invalid amplitude ''" },
        { { "-a", "10px" }, true, "invalid amplitude '10px'" },
        { { "-a", "1,5" }, true, "invalid amplitude '1,5'" },
        { { "-a", " 5" }, true, "invalid amplitude ' 5'" },
        { { "-a", "5 " }, true, "invalid amplitude '5 '" },
        { { "-a", "5%%" }, true, "invalid amplitude '5%%'" },
        { { "-a", "%" }, true, "invalid amplitude '%'" },
        { { "-a", "." }, true, "invalid amplitude '.'" },
        { { "-a", "1e" }, true, "invalid amplitude '1e'" },
        { { "-a", "0x10" }, true, "invalid amplitude '0x10'" },
        { { "-a", "inf" }, true, "invalid amplitude 'inf'" },
        { { "-a", "nan" }, true, "invalid amplitude 'nan'" },
        { { "-a", "1e999" }, true, "invalid amplitude '1e999'" },
        { { "-w", "half" }, true, "invalid wavelength 'half'" },
        { { "--wavelength=" }, true, "invalid wavelength ''" },
        { { "-p", "90%" }, true, "invalid phase '90%'" },
        { { "-p", "-" }, true, "invalid phase '-'" },
        { { "-b", "red" }, true, "invalid background color 'red'" },
        { { "-b", "#12345" }, true, "invalid background color '#12345'" },
        { { "-b", "#1234567" }, true, "invalid background color '#1234567'" },
        { { "-b", "123456" }, true, "invalid background color '123456'" },
        { { "-t", "#GG0000" }, true, "invalid transparent color '#GG0000'" },
        { { "-q", "0" }, true, "invalid quality '0'" },
        { { "-q", "101" }, true, "invalid quality '101'" },
        { { "-q", "50.5" }, true, "invalid quality '50.5'" },
        { { "-q", "-5" }, true, "invalid quality '-5'" },
        { { "-q", "99999999999" }, true, "invalid quality '99999999999'" },
        { { "-q", " 50" }, true, "invalid quality ' 50'" },
        { { "-q", "+50" }, true, "invalid quality '+50'" },
        { {}, false, "missing INPUT and OUTPUT" },
        { { "in.png" }, false, "missing OUTPUT" },
        { { "in.png", "out.png", "extra.png" }, false,
          "too many arguments: 'extra.png' (several inputs need --output-dir FOLDER)" },
        { { "in.png", "out.png", "-a" }, false, "option '-a' needs a value" },
        { { "in.png", "out.png", "--phase" }, false, "option '--phase' needs a value" },
        // The single form takes its format from OUTPUT alone, and OUTPUT
        // must name one; only a GIF has a transparent colour.
        { { "picture.png", "out.webp" }, false,
          "unknown format of OUTPUT 'out.webp' (its extension must be bmp, gif, jpg, jpeg, jpe, jfif, png, tif or tiff)" },
        { { "picture.png", "out" }, false, "unknown format of OUTPUT 'out' (" },
        { { "picture.png", "out." }, false, "unknown format of OUTPUT 'out.' (" },
        { { "picture.png", "out.jpeg.bak" }, false, "unknown format of OUTPUT 'out.jpeg.bak' (" },
        { { "-t", "#FF00FF", "picture.png", "-" }, false, "unknown format of OUTPUT '-' (" },
        { { "-t", "#FF00FF" }, true, "--transparent goes with a GIF output; '" },
        { { "-t", "#FF00FF", "picture.png", "out.JPG" }, false,
          "--transparent goes with a GIF output; 'out.JPG' is saved as JPEG" },
        { { "--transparent=#FF00FF", "picture.png", "out.bmp" }, false, "'out.bmp' is saved as BMP" },
        { { "-f", "png" }, true, "--format goes with --output-dir" },
        { { "--format=jpg" }, true, "--format goes with --output-dir" },
        { { "-v", "--verbose=yes" }, true, "'--verbose=yes' takes no value" },
        // Several inputs into a folder.
        { { "picture.png", "-o" }, false, "option '-o' needs a value" },
        { { "picture.png", "--output-dir" }, false, "option '--output-dir' needs a value" },
        { { "-o", "waved" }, false, "missing INPUT" },
        { { "-o", "no-such-folder", "picture.png" }, false, "output folder 'no-such-folder' does not exist" },
        { { "--output-dir=", "picture.png" }, false, "output folder '' does not exist" },
        { { "-o", "note.txt", "picture.png" }, false, "'note.txt' is not a folder" },
        { { "-o", "waved", "-t", "#FF00FF", "picture.png" }, false,
          "--transparent goes with a GIF output; the files of -o are saved as PNG" },
        { { "-o", "waved", "-f", "tif", "-t#FF00FF", "picture.png" }, false, "the files of -o are saved as TIFF" },
        { { "-o", "waved", "-f", "webp", "picture.png" }, false,
          "unknown format 'webp' (bmp, gif, jpg, jpeg, jpe, jfif, png, tif or tiff)" },
        { { "-o", "waved", "-f", "", "picture.png" }, false, "unknown format ''" },
        { { "-o", "waved", "-f", ".", "picture.png" }, false, "unknown format '.'" },
        { { "-o", "waved", "-f", "png.", "picture.png" }, false, "unknown format 'png.'" },
        { { "-o", "waved", "-fjpg", "-f", "tga", "picture.png" }, false, "unknown format 'tga'" },
        // Two inputs that would be saved as one file, whatever folder and
        // extension each comes from, in any case; or an input saved over itself.
        { { "-o", "waved", "picture.png", "picture.jpg" }, false,
          "'picture.png' and 'picture.jpg' would both be saved as 'waved\\picture.png'" },
        { { "-o", "waved", "-f", "gif", "picture.png", "waved/../PICTURE.jpg" }, false,
          "'picture.png' and 'waved/../PICTURE.jpg' would both be saved as 'waved\\picture.gif'" },
        { { "-o", "waved", "picture.png", "Z:/elsewhere/picture.bmp" }, false, "would both be saved as" },
        { { "-o", "waved", "picture.png", "picture.png" }, false, "would both be saved as" },
        { { "-o", "waved", "picture.*" }, false,
          "'picture.jpg' and 'picture.png' would both be saved as 'waved\\picture.png'" },
        { { "-o", ".", "picture.png" }, false, "'picture.png' would be saved over itself" },
        { { "-o", "./", "-f", "JPG", "note.txt", "picture.jpg" }, false,
          "'picture.jpg' would be saved over itself" },
        // Animations: 2 to 360 frames, 20 to 10000 ms, 0 to 65535 plays, as
        // GIF or PNG, the timing only with frames.
        { { "--frames", "1" }, true, "invalid number of frames '1'" },
        { { "--frames=361" }, true, "invalid number of frames '361'" },
        { { "--frames", "0" }, true, "invalid number of frames '0'" },
        { { "--frames", "two" }, true, "invalid number of frames 'two'" },
        { { "--frames", "24 " }, true, "invalid number of frames '24 '" },
        { { "--frames", "24", "--delay", "19" }, true, "invalid delay '19'" },
        { { "--frames", "24", "--delay", "5" }, true, "invalid delay '5'" },
        { { "--frames", "24", "--delay=10001" }, true, "invalid delay '10001'" },
        { { "--frames", "24", "--delay", "50.5" }, true, "invalid delay '50.5'" },
        { { "--frames", "24", "--loop", "-1" }, true, "invalid loop count '-1'" },
        { { "--frames", "24", "--loop", "65536" }, true, "invalid loop count '65536'" },
        { { "--delay", "50" }, true, "--delay goes with --frames" },
        { { "--loop=2" }, true, "--loop goes with --frames" },
        { { "--frames", "24", "picture.png", "out.jpg" }, false,
          "an animation is saved as .gif, .png or .apng, not as 'out.jpg'" },
        { { "--frames", "24", "picture.png", "out.apng.bmp" }, false, "not as 'out.apng.bmp'" },
        { { "--frames", "24", "-o", "waved", "-f", "tif", "picture.png" }, false,
          "an animation is saved as gif, png or apng, not 'tif'" },
        { { "--frames", "24", "-o", "waved", "picture.png", "picture.jpg" }, false, "would both be saved as" },
        { { "-o", "waved", "-f", "apng", "picture.png" }, false, "apng is an animation: it goes with --frames" },
    };
    std::string input = Fixture("picture.png");
    CopyFixture("picture.png", "picture.png");
    CopyFixture("picture.jpg", "picture.jpg");
    std::string picture = ReadFileBytes(InTest("picture.png"));
    std::string waved = InTest("waved");
    ASSERT_TRUE(CreateDirectoryA(waved.c_str(), NULL));
    WriteFileBytes(InTest("note.txt"), "a note");
    for (const UsageCase& c : cases) {
        std::string output = InTest("out.png");
        Args args = c.operands ? With(c.args, input, output) : c.args;
        std::string shown;
        for (const std::string& a : args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 64u);
        // One line of reason, then the hint.
        size_t lineEnd = run.err.find('\n');
        ASSERT_NE(lineEnd, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(0, 13), "ondulor-cli: ");
        EXPECT_NE(run.err.substr(0, lineEnd).find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(lineEnd + 1), std::string(s_hint) + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(FileExists(output));
        EXPECT_FALSE(FileExists(InTest("out.bmp")));
        EXPECT_TRUE(FolderFiles(waved).empty());
        EXPECT_EQ(FolderFiles(TestFolder()),
                  std::vector<std::string>({ "note.txt", "picture.jpg", "picture.png", "waved" }));
        EXPECT_TRUE(ReadFileBytes(InTest("picture.png")) == picture);
    }
}

TEST(CliUsage, HelpAndVersionGoToStandardOutput)
{
    static const Args helps[] = {
        { "--help" }, { "-h" }, { "-a", "5", "-h", "in.png" }, { "-o", "no-such-folder", "-vh" },
    };
    for (const Args& args : helps) {
        CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.out.rfind("Usage: ondulor-cli [OPTIONS] INPUT OUTPUT\n"
                                "       ondulor-cli [OPTIONS] INPUT... -o FOLDER [-f EXT]\n", 0), 0u) << run.out;
        static const char* options[] = { "--amplitude=N[%]", "-s, --smooth", "--progressive", "--strip",
                                         "--output-dir=FOLDER", "--format=EXT", "--verbose" };
        for (const char* option : options) {
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        }
        EXPECT_EQ(run.err, "");
    }
    CliResult version = RunCli({ "--version" });
    EXPECT_EQ(version.exitCode, 0u);
    EXPECT_EQ(version.out, "ondulor-cli 0.3\n");
}

// Different spellings of the same settings write the same file.
TEST(CliUsage, SpellingsOfOneSettingAgree)
{
    struct Spelling {
        Args baseline, variant;
    };
    // Each pair must come to the same numbers before the wave is made. ".5e1" and "500E-2" are
    // both 5, and 25% of 20 rows is 5 as well. A phase of -90 and one of 270 lie a full turn
    // apart. In "-sVa4" two switches are bundled with an option that takes the rest, 4, as its
    // value.
    static const Spelling cases[] = {
        { { "-a", "5" }, { "-a5" } },
        { { "-a", "5" }, { "--amplitude=5" } },
        { { "-a", "5" }, { "--amplitude", "5" } },
        { { "-a", "5" }, { "-a", "+5" } },
        { { "-a", "5" }, { "-a", "5." } },
        { { "-a", "5" }, { "-a", ".5e1" } },
        { { "-a", "5" }, { "-a", "500E-2" } },
        { { "-a", "5" }, { "-a", "25%" } },           // 25 % of the 20-pixel height
        { { "-a", "5" }, { "-a", "1", "-a", "5" } },  // the last one counts
        { { "-V", "-a", "4" }, { "-Va4" } },
        { { "-V", "-a", "4" }, { "--vertical", "-a", "10%" } },  // 10 % of the 40-pixel width
        { { "-s" }, { "--smooth" } },
        { { "-s", "-V", "-a", "4" }, { "-sVa4" } },
        { { "-p", "30" }, { "--phase=30.000" } },
        { { "-p", "-90" }, { "-p", "270" } },
        { { "-b", "#336699" }, { "--background=#336699" } },
        { { "-b", "#aBcDeF" }, { "-b", "#ABCDEF" } },
    };
    std::string input = Fixture("picture.png");
    for (const Spelling& c : cases) {
        // Two names keep the second run from overwriting the first result before they are
        // compared.
        std::string a = InTest("a.png"), b = InTest("b.png");
        // Names the case by the first two arguments of its variant; the size is checked first
        // because spellings such as "-a5" consist of one argument.
        SCOPED_TRACE(c.variant[0] + (c.variant.size() > 1 ? " " + c.variant[1] : std::string()));
        // A run that fails ends the test here, so the comparison below sees only files from two
        // successful runs.
        ASSERT_EQ(RunCli(With(c.baseline, input, a)).exitCode, 0u);
        ASSERT_EQ(RunCli(With(c.variant, input, b)).exitCode, 0u);
        EXPECT_TRUE(ReadFileBytes(a) == ReadFileBytes(b));
        // Removed so that the next case cannot be compared with a file left over from this one.
        DeleteFileA(a.c_str());
        DeleteFileA(b.c_str());
    }
}

TEST(CliUsage, DoubleDashEndsTheOptionsAndDashIsAName)
{
    // "-" names a file like any other; as an input without an extension it
    // is read as a BMP.
    std::string folder = TestFolder();
    // Given bare, this name would be read as the option -x, which the usage table shows to be
    // unknown; behind "--" it has to be taken as the input.
    ASSERT_TRUE(CopyFileA(Fixture("picture.png").c_str(), (folder + "/-x.png").c_str(), FALSE));
    // The names are relative, because a full path would not begin with a dash and would prove
    // nothing. Amplitude 0 leaves the picture at its own size.
    CliResult run = RunCli({ "-a", "0", "--", "-x.png", "-.bmp" }, folder.c_str());
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    std::string written = ReadFileBytes(folder + "/-.bmp");
    // Makes sure that there are two bytes to compare with the BMP signature.
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(0, 2), "BM");
    // A bare "-" is refused as OUTPUT for want of an extension, so the BMP is written under a name
    // that has one and then renamed to serve as the input below.
    ASSERT_TRUE(MoveFileA((folder + "/-.bmp").c_str(), (folder + "/-").c_str()));

    // No "--" this time: a single dash has to count as an operand even while options are still
    // being read.
    CliResult back = RunCli({ "-", "back.png" }, folder.c_str());
    EXPECT_EQ(back.exitCode, 0u) << back.err;
    EXPECT_TRUE(FileExists(folder + "/back.png"));
}

// ---------------------------------------------------------------- units

// The test picture is 40 x 20: percentages of the height and of the width
// differ, so the output's size shows which reference each value took.
TEST(CliUnits, AmplitudeInPercentAndPixelsInBothDirections)
{
    struct SizeCase {
        Args args;
        int width, height;
    };
    // The picture grows by twice the amplitude along the direction of the shift: 7 pixels make 20
    // + 14 = 34 rows, or with -V 40 + 14 = 54 columns. The rows with 0.25 and 0.24 sit on either
    // side of the rounding point, since doubled they give 0.5 and 0.48.
    static const SizeCase cases[] = {
        { {}, 40, 30 },                          // 25 % of the height: 5 pixels, 10 more rows
        { { "-V" }, 60, 20 },                    // 25 % of the width: 10 pixels, 20 more columns
        { { "-a", "50%" }, 40, 40 },             // 10 pixels
        { { "-V", "-a", "50%" }, 80, 20 },       // 20 pixels
        { { "-a", "7" }, 40, 34 },               // pixels ignore the direction
        { { "-V", "-a", "7" }, 54, 20 },
        { { "-a", "0" }, 40, 20 },
        { { "-a", "0.25" }, 40, 21 },            // 2 x 0.25 rounds up to one row
        { { "-a", "0.24" }, 40, 20 },
        { { "-a", "-5" }, 40, 30 },              // the size follows the magnitude
        { { "-a", "-25%" }, 40, 30 },
        { { "-w", "7%", "-p", "33" }, 40, 30 },  // wavelength and phase keep the size
    };
    std::string input = Fixture("picture.png");
    for (const SizeCase& c : cases) {
        std::string output = InTest("out.png");
        SCOPED_TRACE(testing::PrintToString(c.args));
        CliResult run = RunCli(With(c.args, input, output));
        // Asserted rather than expected, because the checks that follow need the output file.
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        float dpi = 0;
        HBITMAP waved = LoadPngFile(output.c_str(), &dpi);
        ASSERT_NE(waved, nullptr);
        // Zero matches no case, so sizes that ReadPixels leaves unset fail the checks below.
        int width = 0, height = 0;
        ReadPixels(waved, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        DeleteObject(waved);
        // The cases share one output name, so a file left here could pass for the result of the
        // next run.
        DeleteFileA(output.c_str());
    }
}

// The wavelength's percent refers to the width, or to the height when
// vertical; 0 means 100 %. Each pair must write the same file, each
// contrast a different one.
TEST(CliUnits, WavelengthInPercentAndPixelsInBothDirections)
{
    struct PairCase {
        Args first, second;
        bool same;
    };
    // With 40 columns and 20 rows, 50% is 20 pixels across and 10 down. The contrast row gives the
    // pixel value of the wrong reference, so a mix-up of width and height fails twice. The row
    // with -100% shows that the sign of a wavelength is not dropped, and the last row that the
    // phase reaches the picture at all.
    static const PairCase cases[] = {
        { { "-w", "50%" }, { "-w", "20" }, true },
        { { "-w", "50%" }, { "-w", "10" }, false },
        { { "-V", "-w", "50%" }, { "-V", "-w", "10" }, true },
        { { "-V", "-w", "50%" }, { "-V", "-w", "20" }, false },
        { { "-w", "0" }, { "-w", "100%" }, true },
        { { "-w", "0%" }, { "-w", "40" }, true },
        { { "-V", "-w", "0" }, { "-V", "-w", "20" }, true },
        { { "-w", "-100%" }, { "-w", "100%" }, false },
        { { "-p", "0" }, { "-p", "90" }, false },
    };
    std::string input = Fixture("picture.png");
    for (const PairCase& c : cases) {
        std::string a = InTest("a.png"), b = InTest("b.png");
        SCOPED_TRACE(testing::PrintToString(c.first) + " vs " + testing::PrintToString(c.second));
        ASSERT_EQ(RunCli(With(c.first, input, a)).exitCode, 0u);
        ASSERT_EQ(RunCli(With(c.second, input, b)).exitCode, 0u);
        // Compares the outcome with the expected one, so a contrast pair fails when its two files
        // turn out equal.
        EXPECT_EQ(ReadFileBytes(a) == ReadFileBytes(b), c.same);
        DeleteFileA(a.c_str());
        DeleteFileA(b.c_str());
    }
}

// The pixels are the wave's for the same values in pixels and radians, whole
// pixels or smooth, the alpha survives and so does the resolution.
TEST(CliUnits, OutputIsTheWaveOfTheLoadedPicture)
{
    // The arguments as typed, beside the values they should come to: amplitude and wavelength in
    // pixels with the percentages already worked out, the phase still in degrees.
    struct WaveCase {
        Args args;
        double amplitude, wavelength, phaseDegrees;
        BOOL vertical;
        BOOL smooth;
    };
    // Across, 10% of 20 rows is 2 and 25% of 40 columns is 10. With -V the references swap, so the
    // same percentages give 10% of 40 = 4 and 25% of 20 = 5. The first row states the defaults:
    // 25% of the height, one wavelength over the full width and phase 0.
    static const WaveCase cases[] = {
        { {}, 5, 40, 0, FALSE, FALSE },
        { { "-V", "-a", "3", "-w", "16", "-p", "90" }, 3, 16, 90, TRUE, FALSE },
        { { "-a", "10%", "-w", "25%", "-p", "-45.5" }, 2, 10, -45.5, FALSE, FALSE },
        { { "-V", "-a", "10%", "-w", "25%" }, 4, 5, 0, TRUE, FALSE },
        { { "-s" }, 5, 40, 0, FALSE, TRUE },
        { { "--smooth", "-V", "-a", "10%", "-w", "25%", "-p", "30" }, 4, 5, 30, TRUE, TRUE },
    };
    std::string input = Fixture("picture.png");
    float dpi = 0;
    // Loaded once for all the cases; each one makes its expected picture from this bitmap, which
    // is deleted after the loop.
    HBITMAP source = LoadPngFile(input.c_str(), &dpi);
    ASSERT_NE(source, nullptr);
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string output = InTest("out.png");
        CliResult run = RunCli(With(c.args, input, output));
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        float outDpi = 0;
        HBITMAP written = LoadPngFile(output.c_str(), &outDpi);
        ASSERT_NE(written, nullptr);
        // The wave takes its phase in radians, so 90 degrees becomes about 1.5708.
        Wave wave = { c.amplitude, c.wavelength, c.phaseDegrees * 3.141592653589793 * (1.0 / 180), c.vertical,
                      c.smooth };
        // Made by the wave function itself in the test's process, so the check is about how
        // options become wave values, not about whether the wave formula is right.
        HBITMAP expected = WaveBitmapWith(source, &wave, NULL);
        ASSERT_NE(expected, nullptr);
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        std::vector<DWORD> got = ReadPixels(written, &w1, &h1), want = ReadPixels(expected, &w2, &h2);
        EXPECT_EQ(w1, w2);
        EXPECT_EQ(h1, h2);
        // The words hold alpha next to the colours, so one comparison covers both. It also fails
        // on a size mismatch that changes the number of pixels.
        EXPECT_TRUE(got == want);
        // The input carries 300 dpi, and both values have been read back from a PNG, so they
        // should agree to within float rounding.
        EXPECT_FLOAT_EQ(outDpi, dpi);
        DeleteObject(written);
        DeleteObject(expected);
        DeleteFileA(output.c_str());
    }
    DeleteObject(source);
}

// ---------------------------------------------------------------- exit codes

// "Cannot open file.", then the input's name and why: no file there, or
// the loader of its format does not take it.
TEST(CliExit, InputThatDoesNotLoadIsStatusOne)
{
    WriteFileBytes(InTest("text.png"), "this is not a picture\n");
    WriteFileBytes(InTest("empty.bmp"), "");
    ASSERT_TRUE(CreateDirectoryA(InTest("folder.png").c_str(), NULL));
    struct InputCase {
        const char* name;
        const char* why;
    };
    static const InputCase cases[] = {
        { "missing.png", "no such file" },
        { "no-such-folder/picture.png", "no such file" },
        { "folder.png", "is a folder" },
        { "text.png", "libpng error: " },
        { "empty.bmp", "cannot be read as a BMP picture" },
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = InTest("out.png");
        CliResult run = RunCli({ InTest(c.name), output });
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_TRUE(SaysFailure(run.err, "Cannot open file.", InTest(c.name), c.why));
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(FileExists(output));
    }
}

// A picture larger than the program opens says so, with its size and the
// limit, whatever its format: the headers of such pictures
// (tests/codecs/too_large_make_files.py), each sound in every other way.
TEST(CliExit, PictureLargerThanTheProgramOpensSaysItsSizeAndTheLimit)
{
    static const struct {
        const char* name;
        const char* why;
    } cases[] = {
        { "png-30000x30000.png", "30000 x 30000 pixels is larger than this program opens (at most 268 megapixels)" },
        { "jpeg-20000x20000.jpg", "20000 x 20000 pixels is larger than this program opens (at most 268 megapixels)" },
        { "gif-20000x20000.gif", "20000 x 20000 pixels is larger than this program opens (at most 268 megapixels)" },
        { "tiff-20000x20000.tif", "20000 x 20000 pixels is larger than this program opens (at most 268 megapixels)" },
        { "bmp-rle-20000x20000.bmp",
          "20000 x 20000 pixels is larger than this program opens (at most 268 megapixels)" },
        // A BMP's pixels are one block at the file's own depth.
        { "bmp-50000x50000.bmp",
          "50000 x 50000 pixels is larger than this program opens (at most 715 megapixels at 24 bits a pixel)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = std::string(ONDULOR_SOURCE_DIR) + "/tests/codecs/too_large/" + c.name;
        CliResult run = RunCli({ input, InTest("out.png") });
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.err, "Cannot open file.\n" + input + ": " + c.why + "\n");
        EXPECT_FALSE(FileExists(InTest("out.png")));
    }
}

// A waved picture wider than a GIF holds is refused in the same words as a
// still GIF and as an animation.
TEST(CliExit, PictureTooLargeForGifSaysSoAlsoAsAnAnimation)
{
    HBITMAP wide = testdib::MakePicture(65536, 1, 24, [](int x, int) { return (DWORD)x; });
    ASSERT_NE(wide, (HBITMAP)NULL);
    const std::string input = InTest("wide.png");
    ASSERT_TRUE(SavePngFile(input.c_str(), wide, 0));
    DeleteObject(wide);
    const std::string output = InTest("wide.gif");
    const std::string why = "GIF error: the picture is too large for GIF: 65536 x 1 pixels, where a GIF holds at "
                            "most 65535 x 65535";
    for (const Args& args : { Args{ "-a", "0" }, Args{ "-a", "0", "--frames=2" } }) {
        SCOPED_TRACE(testing::PrintToString(args));
        CliResult run = RunCli(With(args, input, output));
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.err, "Cannot save file.\n" + output + ": " + why + "\n");
        EXPECT_FALSE(FileExists(output));
    }
}

TEST(CliExit, OutputThatCannotBeWrittenIsStatusTwo)
{
    std::string input = Fixture("picture.png");
    // One output for each format, since the formats have savers of their own and the reason has to
    // come out the same for all of them.
    static const char* outputs[] = { "no-such-folder/out.png", "no-such-folder/out.jpg",
                                     "no-such-folder/out.gif", "no-such-folder/out.tif",
                                     "no-such-folder/out.bmp" };
    for (const char* name : outputs) {
        SCOPED_TRACE(name);
        CliResult run = RunCli({ input, InTest(name) });
        // Status 2 tells a failed output from a failed input, which is 1; the input here is a good
        // picture.
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_TRUE(SaysFailure(run.err, "Cannot save file.", InTest(name), "no such folder"));
    }
    // A folder in the output's place stays a folder.
    std::string folder = InTest("taken.png");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    CliResult run = RunCli({ input, folder });
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_TRUE(SaysFailure(run.err, "Cannot save file.", folder, "is a folder"));
    EXPECT_TRUE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    RemoveDirectoryA(folder.c_str());
}

// A wave too large to be made is a failure: the plain picture is not written
// in its place, and a file already at the output stays as it was.
TEST(CliExit, WaveThatCannotBeMadeIsStatusTwoAndKeepsTheOldFile)
{
    // These are finite numbers, so they pass the option check that refuses 1e999, and fail only
    // when the wave is made. An amplitude of 1e9 asks for about two thousand million extra rows.
    // The percentage gets as far, and the negative value shows that the limit looks at the
    // magnitude.
    static const Args cases[] = {
        { "-a", "1e9" }, { "-V", "-a", "1e9" }, { "-a", "1e300%" }, { "-a", "-1e9" },
    };
    std::string input = Fixture("picture.png");
    std::string output = InTest("kept.png");
    // Written once before the loop, so every later case also depends on the earlier ones having
    // left the file alone. It is no picture, and any saved output would differ from it.
    WriteFileBytes(output, "the old file");
    for (const Args& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        CliResult run = RunCli(With(args, input, output));
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_TRUE(SaysFailure(run.err, "Cannot save file.", output, "the waved picture is too large to be made"));
        EXPECT_EQ(ReadFileBytes(output), "the old file");
    }
}

// ---------------------------------------------------------------- formats

// Every format in and out: the output loads back with the waved size, and
// the resolution of the input travels to the outputs that can hold it.
TEST(CliFormats, EachFormatLoadsAndSaves)
{
    struct FormatCase {
        const char* input;
        float dpi;  // of the input, 0 for GIF
    };
    // Each resolution is the one Fixture saved the file with. A GIF has no field for it, so its 0
    // is also what the outputs made from it must report.
    static const FormatCase inputs[] = {
        { "picture.png", 300 }, { "picture.bmp", 96 }, { "picture.jpg", 72 },
        { "picture.tif", 150 }, { "picture.gif", 0 },
    };
    static const char* outputs[] = { "out.png", "out.bmp", "out.jpg", "out.tif", "out.gif" };
    for (const FormatCase& in : inputs) {
        for (const char* name : outputs) {
            SCOPED_TRACE(std::string(in.input) + " -> " + name);
            std::string output = InTest(name);
            // Amplitude 2 adds 4 rows to the 20, which gives the 24 expected below; the width
            // stays at 40.
            CliResult run = RunCli({ "-a", "2", Fixture(in.input), output });
            ASSERT_EQ(run.exitCode, 0u) << run.err;
            // Starts at a value that no case expects, so a loader that leaves it unset fails even
            // where 0 is wanted.
            float dpi = -1;
            HBITMAP written = LoadAnyPicture(output, &dpi);
            ASSERT_NE(written, nullptr);
            int width = 0, height = 0;
            ReadPixels(written, &width, &height);
            EXPECT_EQ(width, 40);
            EXPECT_EQ(height, 24);
            // The only output left out of the resolution check, as it cannot hold one.
            if (GetImageFormat(name) != FORMAT_GIF) {
                // The tolerance allows for rounding in the file. PNG and BMP keep whole pixels per
                // metre, so 96 dpi is stored as 3780 and reads back as about 96.01.
                EXPECT_NEAR(dpi, in.dpi, 0.5);
            }
            DeleteObject(written);
            DeleteFileA(output.c_str());
        }
    }
}

// A picture whose extension names another format than its content's
// signature opens by its content, as phones and browsers name them: the
// output is the one of the same file under its own name, and -v says what
// the file is before it loads. Saving follows the output's extension.
TEST(CliFormats, ContentOpensWhenTheExtensionLies)
{
    static const struct {
        const char* fixture;
        const char* name;
        const char* format;  // the content's; NULL: the extension says the same
    } cases[] = {
        { "picture.png", "holiday.jpg", "PNG" },
        { "picture.jpg", "download.png", "JPEG" },
        { "picture.png", "animated.apng", "PNG" },
        { "picture.png", "picture.dat", "PNG" },
        { "picture.gif", "still.tif", "GIF" },
        { "picture.tif", "scan.bmp", "TIFF" },
        { "picture.bmp", "drawing.gif", "BMP" },
        { "picture.jpg", "photo.JPEG", NULL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = CopyFixture(c.fixture, c.name);
        CliResult truth = RunCli({ "-a", "2", Fixture(c.fixture), InTest("truth.png") });
        ASSERT_EQ(truth.exitCode, 0u) << truth.err;
        CliResult run = RunCli({ "-v", "-a", "2", input, InTest("lie.png") });
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        const std::string first = run.err.substr(0, run.err.find('\n'));
        if (c.format) {
            EXPECT_EQ(first, input + " is a " + c.format + " picture; opened as " + c.format);
        } else {
            EXPECT_EQ(first.rfind("loaded ", 0), 0u) << first;
        }
        EXPECT_TRUE(ReadFileBytes(InTest("lie.png")) == ReadFileBytes(InTest("truth.png")));
        // The output's extension alone chooses the saver.
        CliResult out = RunCli({ "-a", "2", input, InTest("out.jpg.bmp") });
        ASSERT_EQ(out.exitCode, 0u) << out.err;
        EXPECT_EQ(ReadFileBytes(InTest("out.jpg.bmp")).substr(0, 2), "BM");
        DeleteFileA(input.c_str());
    }
}

// JPEG: quality and progression reach the file, alpha does not (the picture
// is flattened over white, or over the background colour).
TEST(CliFormats, JpegQualityProgressionAndFlattening)
{
    struct JpegCase {
        Args args;
        BYTE frameMarker;   // 0xC0 baseline, 0xC2 progressive
        bool allOnes;       // quality 100: every quantization entry is 1
    };
    // The first two rows give no -q and still expect tables full of ones, which pins the default
    // quality at 100. Quality and progression are also tried together, to show that neither
    // switches the other off.
    static const JpegCase cases[] = {
        { {}, 0xC0, true },
        { { "--progressive" }, 0xC2, true },
        { { "-q", "50" }, 0xC0, false },
        { { "-q", "1", "--progressive" }, 0xC2, false },
    };
    std::string input = Fixture("picture.png");
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string output = InTest("out.jpg");
        ASSERT_EQ(RunCli(With(c.args, input, output)).exitCode, 0u);
        std::string bytes = ReadFileBytes(output);
        size_t sof = std::string::npos;
        bool ones = true, sawTable = false;
        // Walks the header segments, starting behind the two-byte start marker. Each has 0xFF, a
        // marker byte and a big-endian length, so four bytes must be there to read; anything other
        // than 0xFF where a segment should begin ends the walk.
        for (size_t i = 2; i + 4 < bytes.size() && (BYTE)bytes[i] == 0xFF;) {
            BYTE marker = (BYTE)bytes[i + 1];
            size_t length = ((BYTE)bytes[i + 2] << 8) | (BYTE)bytes[i + 3];
            // Other frame types are not recorded, so a file using one fails the assertion after
            // the loop.
            if (marker == 0xC0 || marker == 0xC2) sof = i;
            if (marker == 0xDB) {
                sawTable = true;
                // Skips the marker, the length and the byte that describes the table, five bytes
                // in all. A table of 64 one-byte entries has length 67, so k runs from i + 5 to i
                // + 68.
                for (size_t k = i + 5; k < i + 2 + length && k < bytes.size(); k++) {
                    if ((BYTE)bytes[k] != 1) ones = false;
                }
            }
            // Compressed data follows the scan header without segment lengths, so the walk cannot
            // go on from here.
            if (marker == 0xDA) break;
            // The length counts its own two bytes but not the two of the marker, hence the extra
            // 2.
            i += 2 + length;
        }
        ASSERT_NE(sof, std::string::npos);
        EXPECT_EQ((BYTE)bytes[sof + 1], c.frameMarker);
        // Without this check a file in which no table was found would pass as quality 100, because
        // ones starts out true.
        EXPECT_TRUE(sawTable);
        EXPECT_EQ(ones, c.allOnes);
        DeleteFileA(output.c_str());
    }
}

// The background colour flattens every output; without one the alpha stays.
TEST(CliFormats, BackgroundColourFlattensTheOutput)
{
    std::string input = Fixture("picture.png");
    static const char* outputs[] = { "out.png", "out.tif", "out.bmp" };
    for (const char* name : outputs) {
        SCOPED_TRACE(name);
        std::string plain = InTest("plain.png"), output = InTest(name);
        // Saved without -b as a control: it shows that the input brings transparency along, so a
        // flat result is owed to the option.
        ASSERT_EQ(RunCli({ input, plain }).exitCode, 0u);
        ASSERT_EQ(RunCli({ "-b", "#336699", input, output }).exitCode, 0u);
        HBITMAP kept = LoadAnyPicture(plain), flat = LoadAnyPicture(output);
        ASSERT_TRUE(kept && flat);
        EXPECT_FALSE(IsBitmapOpaque(kept));
        std::vector<DWORD> pixels = ReadPixels(flat);
        // The default amplitude of 5 pixels adds 10 rows to the 20. The check also guards the
        // access to the first pixel, as ReadPixels returns an empty vector on failure.
        ASSERT_EQ(pixels.size(), 40u * 30u);
        // Row 0, column 0 lies below the moved picture: pure background.
        EXPECT_EQ(pixels[0] & 0x00FFFFFF, 0x00336699u);
        DeleteObject(kept);
        DeleteObject(flat);
    }
}

// GIF marks its transparent pixels with the input GIF's colour, or -t's, or white.
TEST(CliFormats, GifTransparentColour)
{
    struct GifCase {
        const char* input;
        Args args;
        COLORREF reported;
    };
    // The second row proves that -t wins over the colour the input GIF brings along, and the
    // fourth that it works without one. The BMP has no alpha of its own, so its transparent pixels
    // can come only from the margins of the wave.
    static const GifCase cases[] = {
        { "picture.gif", {}, RGB(0x12, 0x34, 0x56) },
        { "picture.gif", { "-t", "#00FF00" }, RGB(0, 255, 0) },
        { "picture.png", {}, RGB(255, 255, 255) },
        { "picture.png", { "--transparent=#0A0B0C" }, RGB(0x0A, 0x0B, 0x0C) },
        { "picture.bmp", {}, RGB(255, 255, 255) },
    };
    for (const GifCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + testing::PrintToString(c.args));
        std::string output = InTest("out.gif");
        ASSERT_EQ(RunCli(With(c.args, Fixture(c.input), output)).exitCode, 0u);
        // A COLORREF made by RGB has a zero top byte, so this start value equals no expected
        // colour and shows up a loader that reports nothing.
        COLORREF reported = 0xDEADBEEF;
        HBITMAP written = LoadAnyPicture(output, NULL, &reported);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(reported, c.reported);
        EXPECT_FALSE(IsBitmapOpaque(written));  // the wave's margins are transparent
        DeleteObject(written);
        DeleteFileA(output.c_str());
    }
}

// The output's extension alone picks its format, in any case (the usage
// errors above refuse any other).
TEST(CliFormats, OutputExtensionPicksTheFormat)
{
    struct NameCase {
        const char* name;
        const char* magic;
    };
    // Each magic is how a file of that format begins: "II" marks a little-endian TIFF, and FF D8
    // FF is the start of a JPEG with its first marker. The mixed case of the names shows that it
    // plays no part in the choice.
    static const NameCase cases[] = {
        { "out.BMP", "BM" }, { "out.JPG", "\xFF\xD8\xFF" }, { "out.jfif", "\xFF\xD8\xFF" },
        { "out.Png", "\x89PNG" }, { "out.TIFF", "II" }, { "out.gif", "GIF8" },
    };
    std::string input = Fixture("picture.png");
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = InTest(c.name);
        ASSERT_EQ(RunCli({ input, output }).exitCode, 0u);
        // strlen gives the number of bytes to compare, which works because none of these strings
        // contains a zero byte.
        EXPECT_EQ(ReadFileBytes(output).substr(0, strlen(c.magic)), c.magic);
        DeleteFileA(output.c_str());
    }
}

// ---------------------------------------------------------------- animations

// A 16-bit or 32-bit number of an animation file, little- or big-endian.
static unsigned Little16(const std::string& bytes, size_t at)
{
    // The casts keep bytes from 0x80 up from turning negative where char is signed. The low byte
    // comes first, so 2C 01 is 300. The caller has to make sure that both bytes exist.
    return (unsigned char)bytes[at] | (unsigned char)bytes[at + 1] << 8;
}

static unsigned Big32(const std::string& bytes, size_t at)
{
    // The first byte is widened to unsigned before the shift, since one of 0x80 or more would not
    // fit a signed int after moving up 24 bits. As above, the caller checks the range.
    return (unsigned)(unsigned char)bytes[at] << 24 | (unsigned char)bytes[at + 1] << 16 |
           (unsigned char)bytes[at + 2] << 8 | (unsigned char)bytes[at + 3];
}

// What an animation file says of itself: its frames, the delay of its first
// frame in milliseconds and how often it plays.
struct AnimationFacts {
    // A loop of 0 stands for playing without end, in both kinds of file.
    unsigned frames, delay, loop;
};

// Finds the blocks by searching for their signatures instead of parsing the file, which is enough
// for the small files made here. Whatever does not start as a GIF is read as an animated PNG.
static AnimationFacts FactsOf(const std::string& file)
{
    // Values whose block is not found stay 0; a frame count of 0 matches no case, so a still
    // picture fails.
    AnimationFacts facts = { 0, 0, 0 };
    if (file.compare(0, 4, "GIF8") == 0) {
        size_t loop = file.find("NETSCAPE2.0");
        if (loop != std::string::npos && loop + 16 < file.size())
            facts.loop = Little16(file, loop + 14);
        // A graphic control block stands before each frame, so counting them counts the frames.
        // Behind its three signature bytes comes one byte of flags, then the delay.
        for (size_t at = file.find("\x21\xF9\x04"); at != std::string::npos && at + 6 < file.size();
             at = file.find("\x21\xF9\x04", at + 1)) {
            // The count is tested before it goes up, so only the first frame sets the delay. GIF
            // counts in hundredths of a second: a stored 4 becomes 40 ms.
            if (facts.frames++ == 0)
                facts.delay = Little16(file, at + 4) * 10;
        }
    } else {
        // Both positions point at the chunk's four-letter type, and the data begins 4 bytes
        // further on: in acTL the number of frames, then the number of plays.
        size_t actl = file.find("acTL"), fctl = file.find("fcTL");
        if (actl != std::string::npos && actl + 12 <= file.size()) {
            facts.frames = Big32(file, actl + 4);
            facts.loop = Big32(file, actl + 8);
        }
        // The delay in fcTL is a fraction of a second, its numerator 24 bytes from the type and
        // its denominator at 26. A fraction of 1234/1000 becomes 1234 ms.
        if (fctl != std::string::npos && fctl + 28 <= file.size())
            facts.delay = (unsigned)((unsigned char)file[fctl + 24] << 8 | (unsigned char)file[fctl + 25]) * 1000 /
                          ((unsigned char)file[fctl + 26] << 8 | (unsigned char)file[fctl + 27]);
    }
    return facts;
}

// The single and the batch form write what SaveWaveAnimation writes for the
// wave the options give, with the frames, delay and loop count asked for;
// the defaults are 50 ms, for ever.
TEST(CliAnimation, FramesDelayAndLoopInBothForms)
{
    struct AnimationCase {
        Args args;
        const char* output;  // single form; otherwise -o waved with its -f in args
        unsigned frames;
        int delay;           // asked for, in ms
        unsigned keptDelay;  // as the file keeps it: a GIF in hundredths of a second
        unsigned loop;
        // Amplitude and its percent flag, wavelength and its percent flag, the phase in degrees,
        // then vertical. These are the options of args as the program should understand them, so
        // the two have to change together.
        WaveEntries entries;
        COLORREF background;
        // Rows that leave this out get FALSE, because missing members of an initializer are set to
        // zero.
        BOOL smooth;
    };
    // The 35 ms row shows a delay that a GIF cannot hold: 3.5 hundredths are kept as 4, hence 40.
    // Animated PNGs keep 40 and 1234 ms exactly. Rows without an output name must end in the
    // extension, as the loop takes it from their last argument.
    static const AnimationCase cases[] = {
        { { "--frames", "6" }, "out.gif", 6, 50, 50, 0, { 25, TRUE, 100, TRUE, 0, FALSE }, COLOR_NONE },
        { { "--frames=5", "--delay=40", "--loop=3", "-p", "90", "-V" }, "out.apng", 5, 40, 40, 3,
          { 25, TRUE, 100, TRUE, 90, TRUE }, COLOR_NONE },
        { { "--frames", "4", "--delay", "1234", "-b", "#204060" }, "out.png", 4, 1234, 1234, 0,
          { 25, TRUE, 100, TRUE, 0, FALSE }, RGB(0x20, 0x40, 0x60) },
        { { "--frames", "3", "--delay", "35", "-f", "gif" }, NULL, 3, 35, 40, 0,
          { 25, TRUE, 100, TRUE, 0, FALSE }, COLOR_NONE },
        { { "--frames", "3", "--loop", "1", "-a", "3", "-f", "apng" }, NULL, 3, 50, 50, 1,
          { 3, FALSE, 100, TRUE, 0, FALSE }, COLOR_NONE },
        { { "--frames", "2", "-f", "png" }, NULL, 2, 50, 50, 0, { 25, TRUE, 100, TRUE, 0, FALSE }, COLOR_NONE },
        { { "--frames", "3", "-s", "-p", "45" }, "out.png", 3, 50, 50, 0, { 25, TRUE, 100, TRUE, 45, FALSE },
          COLOR_NONE, TRUE },
    };
    // The batch form names its output after the input, so picture.png becomes picture with the new
    // extension in the folder waved.
    std::string input = CopyFixture("picture.png", "picture.png");
    std::string waved = InTest("waved");
    CreateDirectoryA(waved.c_str(), NULL);
    float dpi = 0;
    HBITMAP source = LoadPngFile(input.c_str(), &dpi);
    ASSERT_NE(source, nullptr);
    BITMAP bm;
    // Percentages refer to the size of the picture before it is waved, so the size is taken from
    // the source.
    ASSERT_EQ(GetObjectA(source, sizeof bm, &bm), (int)sizeof bm);
    for (const AnimationCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Args args = c.args;
        std::string output;
        if (c.output) {
            output = InTest(c.output);
            args = With(args, input, output);
        } else {
            // A reference into args, used up on the next line. The insert after it may move the
            // strings elsewhere, so it must come last.
            const std::string& extension = args.back();
            // Joined with a backslash, the way the program itself names the files of -o.
            output = waved + "\\picture." + extension;
            // Options and operands may be mixed, so the folder and the input can follow the
            // arguments of the row.
            args.insert(args.end(), { "-o", waved, input });
        }
        CliResult run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        std::string file = ReadFileBytes(output);
        // The facts are checked against plain numbers first. The comparison below uses the
        // program's own saver, so a mistake inside that saver would be the same on both sides.
        AnimationFacts facts = FactsOf(file);
        EXPECT_EQ(facts.frames, c.frames);
        EXPECT_EQ(facts.delay, c.keptDelay);
        EXPECT_EQ(facts.loop, c.loop);

        // The search goes from the end because the test folder's name contains a dot as well,
        // between the suite and the test.
        std::string expected = InTest("expected") + output.substr(output.rfind('.'));
        // Turns the entries into pixels: 25% of 20 rows is 5, or with vertical 25% of 40 columns
        // is 10.
        Wave wave = WaveFromEntries(&c.entries, bm.bmWidth, bm.bmHeight);
        // Smoothing is not among the entries, so it is set on the finished wave.
        wave.smooth = c.smooth;
        SaveSettings settings = ProgramSaveSettings(dpi, COLOR_NONE);
        // Takes the delay as asked for, not as kept, so that any rounding to the file's units is
        // done by the saver.
        AnimationSettings animation = { (int)c.frames, c.delay, (int)c.loop };
        ASSERT_TRUE(SaveWaveAnimation(GetAnimationFormat(output.c_str()), expected.c_str(), source, &wave,
                                      c.background, &settings, &animation));
        // Byte equality covers what the facts leave out, such as the pixels, the background and
        // the delays of later frames.
        EXPECT_TRUE(ReadFileBytes(expected) == file) << "not the file the program saves";
        DeleteFileA(expected.c_str());
        DeleteFileA(output.c_str());
    }
    DeleteObject(source);
}
