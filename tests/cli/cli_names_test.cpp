// ondulor-cli.exe with file names in any script and paths whose UTF-8 is
// longer than 260 bytes: every loader and every saver under such names, and
// its errors. This program, like ondulor-cli, runs with UTF-8 as its ANSI code
// page; the files on disk are checked with the wide functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/codecs.h"
#include "tests/cli/cli_support.h"
#include "tests/support/names.h"

namespace {

bool ExistsWide(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A fresh folder of this name inside the test's folder.
std::string FreshFolder(const std::string& name)
{
    std::string folder = TestFolder() + "/" + name;
    CreateDirectoryW(Wide(folder).c_str(), NULL);
    for (const std::wstring& file : WideNamesIn(folder))
        DeleteFileW((Wide(folder) + L"/" + file).c_str());
    return folder;
}

const char* const kExtensions[] = { ".png", ".bmp", ".jpg", ".tif", ".gif" };

TEST(CliNames, EveryFormatReadsAndWritesUnderTheName)
{
    for (const NameCase& c : NameCases()) {
        SCOPED_TRACE(c.label);
        std::string folder = FreshFolder(c.folder);
        std::vector<std::wstring> expected;
        for (int i = 0; i < 5; i++) {
            // Each format in, and the next one out, so that every loader and
            // every saver meets the name.
            const char* in = kExtensions[i];
            const char* out = kExtensions[(i + 1) % 5];
            SCOPED_TRACE(std::string(in) + " -> " + out);
            std::string input = folder + "/" + c.stem + in;
            std::string output = folder + "/" + c.stem + "-out" + out;
            ASSERT_TRUE(CopyFileW(Wide(Fixture((std::string("picture") + in).c_str())).c_str(),
                                  Wide(input).c_str(), FALSE));
            CliResult run = RunCli({ "-a", "2", input, output });
            ASSERT_EQ(run.exitCode, 0u) << run.err;
            ASSERT_TRUE(ExistsWide(output)) << "not under its own name";
            HBITMAP written = LoadAnyPicture(output);
            ASSERT_NE(written, nullptr);
            int width = 0, height = 0;
            ReadPixels(written, &width, &height);
            EXPECT_EQ(width, 40);
            EXPECT_EQ(height, 24);
            DeleteObject(written);
            expected.push_back(Wide(c.stem + in));
            expected.push_back(Wide(c.stem + "-out" + out));
        }
        // Nothing else beside them: no temporary file left over.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(WideNamesIn(folder), expected);
    }
}

TEST(CliNames, ErrorsUnderSuchNamesAreReportedAndTouchNothing)
{
    for (const NameCase& c : NameCases()) {
        SCOPED_TRACE(c.label);
        std::string folder = FreshFolder(c.folder);
        std::string input = folder + "/" + c.stem + ".png";
        ASSERT_TRUE(CopyFileW(Wide(Fixture("picture.png")).c_str(), Wide(input).c_str(), FALSE));

        // An input that is not there.
        CliResult run = RunCli({ folder + "/" + c.stem + "-missing.png", folder + "/" + c.stem + "-out.png" });
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(run.err.find("Cannot open file."), std::string::npos) << run.err;

        // An output in a folder that is not there.
        run = RunCli({ input, folder + "/" + c.stem + "-none/" + c.stem + ".png" });
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_NE(run.err.find("Cannot save file."), std::string::npos) << run.err;

        // A file already under the output's name is replaced whole by a
        // good run and kept by a failed one.
        std::string output = folder + "/" + c.stem + "-old.bmp";
        WriteFileBytes(output, "the old file");
        run = RunCli({ "-a", "1e9", input, output });
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(ReadFileBytes(output), "the old file");
        run = RunCli({ input, output });
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(ReadFileBytes(output).substr(0, 2), "BM");

        // A usage error quotes the name whole.
        run = RunCli({ input, output, input });
        EXPECT_EQ(run.exitCode, 64u);
        EXPECT_NE(run.err.find("too many arguments: '" + input + "'"), std::string::npos) << run.err;

        EXPECT_EQ(WideNamesIn(folder), std::vector<std::wstring>({ Wide(c.stem + "-old.bmp"), Wide(c.stem + ".png") }));
    }
}

}  // namespace
