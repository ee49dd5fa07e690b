// Pictures under names in any script, and under paths whose UTF-8 is longer
// than 260 bytes: opened from the command line, the Open dialog and a drop,
// named in the title, and written by Save As in every format. The program
// works with the ANSI functions in UTF-8; the files on disk are checked with
// the wide functions, so a name that came out as other characters would show.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "codecs/codecs.h"
#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"
#include "tests/support/names.h"

namespace {

class NamesTest : public ShellTest {};

std::wstring WideWindowText(HWND window)
{
    wchar_t text[2048] = L"";
    GetWindowTextW(window, text, 2048);
    return text;
}

std::string FolderOf(const NameCase& c)
{
    std::string folder = TestFolder() + c.folder;
    CreateDirectoryW(Wide(folder).c_str(), NULL);
    return folder + "\\";
}

void EmptyFolder(const std::string& folder)
{
    for (const std::wstring& name : WideNamesIn(folder))
        DeleteFileW((Wide(folder) + name).c_str());
}

struct FormatCase {
    const char* extension;
    int format;
    int width;  // a width of its own, to tell which file was opened
};

const FormatCase kFormats[] = {
    {".bmp", FORMAT_BMP, 21}, {".gif", FORMAT_GIF, 22}, {".jpg", FORMAT_JPEG, 23},
    {".png", FORMAT_PNG, 24}, {".tif", FORMAT_TIFF, 25},
};

// An opaque picture written by the program's own saver.
void WritePicture(const std::string& path, const FormatCase& f)
{
    HBITMAP picture = MakePicture(f.width, 10, 24, [](int x, int y) { return 0xFF000000u | (x * 9 << 16) | (y * 20); });
    BOOL ok = FALSE;
    switch (f.format) {
    case FORMAT_BMP: ok = SaveBmpFile(path.c_str(), picture, 0); break;
    case FORMAT_GIF: ok = SaveGifFile(path.c_str(), picture, COLOR_NONE); break;
    case FORMAT_JPEG: ok = SaveJpegFile(path.c_str(), picture, 90, FALSE, 0); break;
    case FORMAT_PNG: ok = SavePngFile(path.c_str(), picture, 0); break;
    case FORMAT_TIFF: ok = SaveTiffFile(path.c_str(), picture, 0); break;
    }
    DeleteObject(picture);
    ASSERT_TRUE(ok) << path;
    ASSERT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES) << "not under its own name";
}

// A drop as the shell makes it: the names in UTF-16.
HDROP MakeWideDrop(const std::string& file)
{
    std::wstring name = Wide(file);
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + (name.size() + 2) * sizeof(wchar_t));
    DROPFILES* drop = (DROPFILES*)GlobalLock(memory);
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    memcpy(drop + 1, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    return (HDROP)memory;
}

// The program has this picture open and says so in its title.
void ExpectOpened(const std::string& path, const std::string& name, int width)
{
    EXPECT_STREQ(g_fileName, path.c_str());
    EXPECT_EQ(g_sourceWidth, width);
    EXPECT_EQ(WideWindowText(g_hMainWnd), Wide(name + " - Ondulor by Velbrunn"));
    EXPECT_TRUE(IsWindowVisible(g_hWaveDlg));
}

TEST_F(NamesTest, OpensFromTheCommandLineTheOpenDialogAndADrop)
{
    std::string other = SolidBmp("other.bmp", 9, 9, 0x777777);
    for (const NameCase& c : NameCases()) {
        std::string folder = FolderOf(c);
        for (const FormatCase& f : kFormats) {
            std::string name = c.stem + f.extension;
            std::string path = folder + name;
            SCOPED_TRACE(std::string(c.label) + " " + f.extension);
            ASSERT_NO_FATAL_FAILURE(WritePicture(path, f));

            // The command line.
            StopProgram();
            ASSERT_EQ(StartProgram({path}), 0);
            ExpectOpened(path, name, f.width);

            // The Open dialog, the name typed into it.
            ASSERT_TRUE(OpenPicture(other.c_str()));
            ExpectModal(ChooseFile(path));
            Command(IDM_OPEN);
            ExpectOpened(path, name, f.width);

            // A drop.
            ASSERT_TRUE(OpenPicture(other.c_str()));
            SendMessageA(g_hMainWnd, WM_DROPFILES, (WPARAM)MakeWideDrop(path), 0);
            Pump();
            ExpectOpened(path, name, f.width);
        }
        EmptyFolder(folder);
    }
}

TEST_F(NamesTest, SaveAsWritesEveryFormatUnderTheName)
{
    ASSERT_EQ(StartProgram(), 0);
    for (const NameCase& c : NameCases()) {
        SCOPED_TRACE(c.label);
        std::string folder = FolderOf(c);
        EmptyFolder(folder);
        std::string opened = folder + c.stem + ".png";
        ASSERT_NO_FATAL_FAILURE(WritePicture(opened, kFormats[3]));
        ASSERT_TRUE(OpenPicture(opened.c_str()));
        std::wstring title = WideWindowText(g_hMainWnd);

        std::vector<std::wstring> expected = {Wide(c.stem + ".png")};
        for (const FormatCase& f : kFormats) {
            SCOPED_TRACE(f.extension);
            std::string path = folder + c.stem + "-saved" + f.extension;
            std::string proposed;
            ExpectModal(ChooseFile(path, &proposed));
            if (f.format == FORMAT_GIF) {
                ExpectModal(Press(IDYES));  // the colour-loss question
                ExpectModal(ChooseColour(RGB(1, 2, 3)));  // the waved picture has transparent parts
            }
            Command(IDM_SAVEAS);
            EXPECT_EQ(Wide(proposed), Wide(c.stem));
            EXPECT_EQ(PendingAnswers(), 0u);

            // Under its own name, and it loads again as what was saved.
            EXPECT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES) << "not under its name";
            float dpi = 0;
            COLORREF transparent = COLOR_NONE;
            HBITMAP back = NULL;
            switch (f.format) {
            case FORMAT_BMP: back = LoadBmpFile(path.c_str(), &dpi); break;
            case FORMAT_GIF: back = LoadGifFile(path.c_str(), &transparent); break;
            case FORMAT_JPEG: back = LoadJpegFile(path.c_str(), &dpi); break;
            case FORMAT_PNG: back = LoadPngFile(path.c_str(), &dpi); break;
            case FORMAT_TIFF: back = LoadTiffFile(path.c_str(), &dpi); break;
            }
            ASSERT_NE(back, (HBITMAP)NULL);
            BITMAP info;
            GetObjectA(back, sizeof info, &info);
            EXPECT_EQ(info.bmWidth, g_wavedWidth);
            EXPECT_EQ(info.bmHeight, g_wavedHeight);
            DeleteObject(back);
            expected.push_back(Wide(path.substr(folder.size())));
        }
        // Nothing else beside them: no temporary file left over.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(WideNamesIn(folder), expected);
        EXPECT_EQ(WideWindowText(g_hMainWnd), title);
        EmptyFolder(folder);
    }
}

TEST_F(NamesTest, ANameThatDoesNotOpenIsReportedInTheRunsLanguage)
{
    ASSERT_EQ(StartProgram(), 0);
    std::string missing = TestFolder() + NameCases()[0].stem + "-missing.png";
    std::string other = SolidBmp("kept.bmp", 9, 9, 0x777777);
    ASSERT_TRUE(OpenPicture(other.c_str()));
    // The text comes through LoadStringA and MessageBoxA in UTF-8, and must
    // show as the characters of the string table, with the file's name.
    std::wstring shown;
    ExpectModal([&](HWND dialog, const ModalSeen&) {
        shown = WideWindowText(GetDlgItem(dialog, 0xFFFF));
        PressButton(dialog, IDOK);
    });
    SendMessageA(g_hMainWnd, WM_DROPFILES, (WPARAM)MakeWideDrop(missing), 0);
    Pump();
    EXPECT_EQ(shown, Wide(Localized(StringText(IDS_CANNOT_OPEN)) + "\n" + NameCases()[0].stem + "-missing.png: " +
                          Localized(StringText(IDS_REASON_NO_FILE))));
    EXPECT_STREQ(g_fileName, other.c_str());

    // A dropped name longer than Windows allows, and one longer than any
    // path buffer: the same message, and the picture stays.
    for (int count : {300, 400}) {
        ExpectModal(Press(IDOK));
        SendMessageA(g_hMainWnd, WM_DROPFILES, (WPARAM)MakeWideDrop(TestFolder() + Repeat("\xE9\x95\xB7", count)), 0);
        Pump();
        EXPECT_EQ(PendingAnswers(), 0u) << count;
        EXPECT_STREQ(g_fileName, other.c_str()) << count;
    }
}

}  // namespace
