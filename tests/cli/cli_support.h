// Running the real ondulor-cli.exe from a test, and the pictures it works on.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/files.h"

struct CliResult {
    DWORD exitCode;    // STILL_ACTIVE when the program had to be stopped
    std::string out;   // what it wrote on standard output, lines ending in "\n"
    std::string err;   // and on standard error
};

// Runs ondulor-cli.exe with these arguments in the folder workDir (the test's
// own folder when NULL) and waits at most 60 seconds for it.
CliResult RunCli(const std::vector<std::string>& args, const char* workDir = NULL);

// A fresh empty folder for the running test, under the build tree; "Z:/..." form.
std::string TestFolder();

// name inside TestFolder().
std::string InTest(const char* name);

// A copy of a fixture (see Fixture) under another name in TestFolder().
std::string CopyFixture(const char* fixture, const char* name);

// A failure as ondulor-cli reports it without -v: exactly message ("Cannot
// open file." or "Cannot save file.") on one line, then "NAME: REASON" on
// the next, the reason containing why.
testing::AssertionResult SaysFailure(const std::string& err, const char* message, const std::string& name,
                                     const std::string& why = "");

// The names in a folder, files and folders, sorted.
std::vector<std::string> FolderFiles(const std::string& folder);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The test picture: 40 x 20 pixels, every pixel a colour of its own. With
// alpha, some pixels are transparent and some half transparent.
HBITMAP MakeTestPicture(bool withAlpha);

// The fixtures, made once per test program from the test picture by the
// program's savers: picture.png (32-bit, 300 dpi), picture.bmp (24-bit,
// 96 dpi), picture.jpg (72 dpi), picture.tif (32-bit, 150 dpi) and
// picture.gif (transparent colour 0x123456). Returns the path of one.
std::string Fixture(const char* name);

// Any picture through the loader its extension names (NULL on failure).
HBITMAP LoadAnyPicture(const std::string& path, float* dpi = NULL, COLORREF* transparent = NULL);

// All pixels as 32-bit B, G, R, A words, bottom row first; width and height out.
std::vector<DWORD> ReadPixels(HBITMAP bitmap, int* width = NULL, int* height = NULL);
