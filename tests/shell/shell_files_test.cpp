// The file commands: formats by content and extension, the Open and Save As
// dialogs, what is written for each format and background, the GIF
// questions, dropped files.
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "road/road.h"
#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

class FilesTest : public ShellTest {
protected:
    void SetUp() override { ASSERT_EQ(StartProgram(), 0); }
};

std::string CannotOpenText() { return Localized(StringText(IDS_CANNOT_OPEN)); }
std::string CannotSaveText() { return Localized(StringText(IDS_CANNOT_SAVE)); }

// Answers a message box with OK after checking it is an error whose first
// line is `first`, and whose second line, when `why` is given, is `why`.
ModalAnswer ErrorBox(const std::string& first, const std::string& why = "")
{
    return [first, why](HWND dialog, const ModalSeen& seen) {
        if (why.empty())
            EXPECT_EQ(seen.text.substr(0, seen.text.find('\n')), first);
        else
            EXPECT_EQ(seen.text, first + "\n" + why);
        EXPECT_EQ(seen.icon, LoadIconA(NULL, IDI_HAND));
        EXPECT_TRUE(seen.ok && !seen.yesNo);
        EXPECT_EQ(seen.owner, g_hMainWnd);
        PressButton(dialog, IDOK);
    };
}

// The GIF question, answered Yes or No.
ModalAnswer GifQuestion(int answer)
{
    return [answer](HWND dialog, const ModalSeen& seen) {
        EXPECT_EQ(seen.text, Localized(StringText(IDS_GIF_QUESTION)));
        EXPECT_EQ(seen.icon, LoadIconA(NULL, IDI_EXCLAMATION));
        EXPECT_TRUE(seen.yesNo);
        PressButton(dialog, answer);
    };
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DWORD Get32(const std::string& bytes, size_t at)
{
    return (BYTE)bytes[at] | ((BYTE)bytes[at + 1] << 8) | ((BYTE)bytes[at + 2] << 16) | ((DWORD)(BYTE)bytes[at + 3] << 24);
}

WORD Get16(const std::string& bytes, size_t at) { return (WORD)((BYTE)bytes[at] | ((BYTE)bytes[at + 1] << 8)); }

// A small opaque picture in each format, written by the program's own savers.
std::string WriteInFormat(const std::string& name, int format)
{
    HBITMAP picture = MakePicture(24, 16, 24, [](int x, int y) { return 0xFF000000u | (x * 10 << 16) | (y * 15); });
    std::string path = TestFolder() + name;
    DeleteFileA(path.c_str());
    SaveSettings settings = ProgramSaveSettings(0, COLOR_NONE);
    settings.quality = 90;
    BOOL ok = SavePictureFile((ImageFormat)format, path.c_str(), picture, &settings);
    EXPECT_TRUE(ok) << path;
    DeleteObject(picture);
    return path;
}

// The content's signature chooses the loader, else the extension; Save As
// then offers the extension's format (the content's where the extension
// names none). A file whose signature names no format goes to its
// extension's loader and fails there.
TEST_F(FilesTest, TheContentOrElseTheExtensionChoosesTheLoader)
{
    CreateDirectoryA((TestFolder() + "folder.png").c_str(), NULL);
    static const struct {
        const char* name;
        int content;  // FORMAT_COUNT: a text
        bool opens;
        int format;   // g_format once open
    } CASES[] = {
        {"upper.JPG", FORMAT_JPEG, true, FORMAT_JPEG},
        {"backup.jpeg.bak", FORMAT_BMP, true, FORMAT_BMP},
        {"backup2.jpeg.bak", FORMAT_JPEG, true, FORMAT_JPEG},
        {"folder.png\\picture", FORMAT_BMP, true, FORMAT_BMP},
        {"moving.Gif", FORMAT_GIF, true, FORMAT_GIF},
        {"scan.tiff", FORMAT_TIFF, true, FORMAT_TIFF},
        {"scan2.TIF", FORMAT_TIFF, true, FORMAT_TIFF},
        {"photo.jfif", FORMAT_JPEG, true, FORMAT_JPEG},
        {"drawing.png", FORMAT_PNG, true, FORMAT_PNG},
        // Extensions that lie, as phones and browsers name their pictures.
        {"disguised.bmp", FORMAT_PNG, true, FORMAT_BMP},
        {"holiday.jpg", FORMAT_PNG, true, FORMAT_JPEG},
        {"download.png", FORMAT_JPEG, true, FORMAT_PNG},
        {"animated.apng", FORMAT_PNG, true, FORMAT_PNG},
        {"still.tif", FORMAT_GIF, true, FORMAT_TIFF},
        {"scan.gif", FORMAT_TIFF, true, FORMAT_GIF},
        {"drawing.jpg", FORMAT_BMP, true, FORMAT_JPEG},
        {"notes.png", FORMAT_COUNT, false, 0},
    };
    std::string previous;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        std::string path = TestFolder() + c.name;
        if (c.content == FORMAT_COUNT) {
            std::ofstream(path, std::ios::binary) << "BMW and GIF8 are not pictures\n";
        } else {
            const std::string written = WriteInFormat("content.tmp", c.content);
            DeleteFileA(path.c_str());
            ASSERT_TRUE(MoveFileA(written.c_str(), path.c_str()));
        }
        if (!c.opens)
            ExpectModal(ErrorBox(CannotOpenText()));
        EXPECT_EQ(OpenPicture(path.c_str()), c.opens);
        Pump();
        EXPECT_EQ(PendingAnswers(), 0u);
        if (c.opens) {
            EXPECT_EQ(g_format, c.format);
            EXPECT_EQ(g_sourceWidth, 24);
            EXPECT_STREQ(g_fileName, path.c_str());
            previous = path;
        } else {
            // A failed open keeps the picture before it.
            EXPECT_STREQ(g_fileName, previous.c_str());
        }
    }
}

// The texts of a filter list: name and patterns by turns, up to the double NUL.
std::vector<std::string> FilterTexts(const char* list)
{
    std::vector<std::string> texts;
    for (const char* text = list; *text != '\0'; text += strlen(text) + 1)
        texts.push_back(text);
    return texts;
}

TEST_F(FilesTest, PicturesFilterListsEveryExtensionThatOpens)
{
    // The Open dialog's first filter, in this run's language.
    std::vector<std::string> texts = FilterTexts(g_openFilter);
    ASSERT_EQ(texts.size(), 4u);
    const std::string& name = texts[0];
    const std::string& patterns = texts[1];
    EXPECT_NE(name.find("(" + patterns + ")"), std::string::npos) << name;
    static const struct {
        const char* pattern;
        int format;
    } OPENED[] = {
        {"*.bmp", FORMAT_BMP},   {"*.gif", FORMAT_GIF},  {"*.jpg", FORMAT_JPEG},
        {"*.jpeg", FORMAT_JPEG}, {"*.jpe", FORMAT_JPEG}, {"*.jfif", FORMAT_JPEG},
        {"*.png", FORMAT_PNG},   {"*.tif", FORMAT_TIFF}, {"*.tiff", FORMAT_TIFF},
    };
    std::string listed = ";" + patterns + ";";
    for (const auto& o : OPENED) {
        EXPECT_NE(listed.find(std::string(";") + o.pattern + ";"), std::string::npos) << o.pattern;
        EXPECT_EQ(GetImageFormat(o.pattern + 1), o.format) << o.pattern;
    }
    EXPECT_EQ(texts[3], "*.*");
}

// Both dialogs' filter lists, whole, as the program's users know them.
TEST_F(FilesTest, FilterListsNameEveryFormatsPatterns)
{
    static const char* const ALL = "*.bmp;*.gif;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.tif;*.tiff";
    std::vector<std::string> open = {
        Localized((std::string("Pictures (") + ALL + ")").c_str(), (std::string("画像 (") + ALL + ")").c_str()),
        ALL,
        Localized("All Files (*.*)", "すべてのファイル (*.*)"),
        "*.*",
    };
    EXPECT_EQ(FilterTexts(g_openFilter), open);
    std::vector<std::string> save = {
        "BMP (*.bmp)", "*.bmp", "GIF (*.gif)", "*.gif", "JPEG (*.jpg;*.jpeg;*.jpe;*.jfif)", "*.jpg;*.jpeg;*.jpe;*.jfif",
        "PNG (*.png)", "*.png", "TIFF (*.tif;*.tiff)", "*.tif;*.tiff",
        Localized("GIF, best colours (*.gif)", "GIF（高画質）(*.gif)"), "*.gif",
    };
    EXPECT_EQ(FilterTexts(g_saveFilter), save);
    EXPECT_EQ(g_gifBestFilterIndex, 6);
}

// A name ending in .gif saved with the type "GIF, best colours" chosen gets
// them; with any other type, the plain GIF. The question and the
// transparent colour's chooser come as for every GIF.
TEST_F(FilesTest, SaveAsTypeGifBestColoursChoosesTheColours)
{
    // More colours than a GIF holds, and a see-through corner.
    HBITMAP picture = MakePicture(48, 40, 32, [](int x, int y) {
        DWORD alpha = (x < 6 && y < 6) ? 0u : 0xFFu;
        return (alpha << 24) | ((x * 5) << 16) | ((y * 6) << 8) | (((x + y) * 3) & 0xFF);
    });
    ASSERT_TRUE(OpenLoadedPicture(picture, FORMAT_PNG, 0, COLOR_NONE, NULL, "", GetCursor()));
    static const struct {
        const char* name;
        int filterIndex;  // 0: the best-colours type
        GifColours colours;
    } CASES[] = {
        {"typed-best.gif", 0, GIF_COLOURS_BEST},
        {"typed-plain.gif", 2, GIF_COLOURS_FAST},
        {"typed-png.gif", 4, GIF_COLOURS_FAST},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const int index = c.filterIndex ? c.filterIndex : g_gifBestFilterIndex;
        std::string path = TestFolder() + c.name;
        DeleteFileA(path.c_str());
        std::string type;
        ExpectModal(ChooseFileOfType(path, index, &type));
        ExpectModal(GifQuestion(IDYES));
        ExpectModal(ChooseColour(RGB(1, 2, 3)));
        Command(IDM_SAVEAS);
        EXPECT_EQ(g_transparent, RGB(1, 2, 3));
        if (c.filterIndex == 0) {
            EXPECT_EQ(type, Localized("GIF, best colours (*.gif)", "GIF（高画質）(*.gif)"));
        }

        std::string expected = TestFolder() + "expected-" + c.name;
        SaveSettings settings = ProgramSaveSettings(0, RGB(1, 2, 3));
        settings.colours = c.colours;
        ASSERT_TRUE(SavePictureFile(FORMAT_GIF, expected.c_str(), g_hbmWaved, &settings));
        EXPECT_TRUE(ReadAll(path) == ReadAll(expected)) << "not the GIF SavePictureFile writes with these colours";
        DeleteFileA(expected.c_str());
    }
}

TEST_F(FilesTest, RemoveExtensionCutsOnlyTheFileNamesExtension)
{
    static const struct {
        const char* path;
        const char* result;
    } CASES[] = {
        {"C:\\pictures\\photo.png", "C:\\pictures\\photo"},
        {"C:\\pictures\\backup.jpeg.bak", "C:\\pictures\\backup.jpeg"},
        {"C:\\dir.d\\name", "C:\\dir.d\\name"},
        {"C:/pictures/photo.png", "C:/pictures/photo"},
        {"C:photo.png", "C:photo"},
        {"photo.png", "photo.png"},
        {"C:\\pictures\\", "C:\\pictures\\"},
        {"", ""},
    };
    for (const auto& c : CASES) {
        char buffer[260];
        strcpy(buffer, c.path);
        RemoveExtension(buffer);
        EXPECT_STREQ(buffer, c.result) << c.path;
    }
}

TEST_F(FilesTest, SaveAsProposesTheOpenedFileAndItsFilter)
{
    static const struct {
        const char* name;
        int format;
        int filterIndex;
    } CASES[] = {
        {"proposal.bmp", FORMAT_BMP, 1}, {"proposal.gif", FORMAT_GIF, 2}, {"proposal.jpg", FORMAT_JPEG, 3},
        {"proposal.tif", FORMAT_TIFF, 5}, {"proposal.png", FORMAT_PNG, 4},
    };
    std::string path;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        path = WriteInFormat(c.name, c.format);
        ASSERT_TRUE(OpenPicture(path.c_str()));
        std::string proposed;
        int index = 0;
        ExpectModal([&](HWND dialog, const ModalSeen&) {
            proposed = FileDialogName(dialog);
            index = FileDialogFilterIndex(dialog);
            PressButton(dialog, IDCANCEL);
        });
        EXPECT_FALSE(OnFileSaveAs());
        EXPECT_EQ(proposed, "proposal");
        EXPECT_EQ(index, c.filterIndex);
    }

    // Saved under a new name: the title and the next proposal stay with the opened file.
    std::string copy = TestFolder() + "proposal-copy.bmp";
    DeleteFileA(copy.c_str());
    std::string title = WindowText(g_hMainWnd);
    EXPECT_EQ(title, "proposal.png - Ondulor by Velbrunn");
    ExpectModal(ChooseFile(copy));
    Command(IDM_SAVEAS);
    EXPECT_TRUE(FileExists(copy));
    EXPECT_EQ(ReadAll(copy).substr(0, 2), "BM");
    EXPECT_EQ(WindowText(g_hMainWnd), title);
    EXPECT_STREQ(g_fileName, path.c_str());
    EXPECT_EQ(g_format, FORMAT_PNG);
    std::string proposed;
    int index = 0;
    ExpectModal([&](HWND dialog, const ModalSeen&) {
        proposed = FileDialogName(dialog);
        index = FileDialogFilterIndex(dialog);
        PressButton(dialog, IDCANCEL);
    });
    Command(IDM_SAVEAS);
    EXPECT_EQ(proposed, "proposal");
    EXPECT_EQ(index, 4);
}

TEST_F(FilesTest, OpenDialogStartsOnTheCurrentFile)
{
    std::string first = SolidBmp("current.bmp", 10, 10, 0x808080);
    std::string second = SolidBmp("next.bmp", 12, 10, 0x404040);
    ASSERT_TRUE(OpenPicture(first.c_str()));
    std::string proposed;
    ExpectModal(ChooseFile(second, &proposed));
    Command(IDM_OPEN);
    EXPECT_EQ(proposed, "current.bmp");
    EXPECT_STREQ(g_fileName, second.c_str());
    EXPECT_EQ(g_sourceWidth, 12);
    // A cancelled Open changes nothing.
    ExpectModal(Press(IDCANCEL));
    EXPECT_FALSE(OnFileOpen());
    EXPECT_STREQ(g_fileName, second.c_str());
}

// A 2 x 2 picture: transparent, opaque red / half-transparent blue, opaque green.
HBITMAP AlphaPicture()
{
    static const DWORD PIXELS[2][2] = {{0x00000000, 0xFFFF0000}, {0x800000FF, 0xFF00FF00}};
    return MakePicture(2, 2, 32, [](int x, int y) { return PIXELS[y][x]; });
}

// The pixel bytes of a saved BMP, bottom row first, and its depth.
std::string BmpPixels(const std::string& path, int* bits)
{
    std::string file = ReadAll(path);
    if (file.size() < 54)
        return "";
    *bits = Get16(file, 28);
    return file.substr(Get32(file, 10));
}

TEST_F(FilesTest, SavedPictureKeepsItsAlphaUnlessThereIsABackground)
{
    std::string source = TestFolder() + "alpha.bmp";
    HBITMAP picture = AlphaPicture();
    ASSERT_TRUE(SaveBmpFile(source.c_str(), picture, 300));
    DeleteObject(picture);
    ASSERT_TRUE(OpenPicture(source.c_str()));
    SetDialogText(IDC_AMPLITUDE, "0");

    // No background: 32 bits, the alpha as it was; the resolution travels.
    std::string plain = TestFolder() + "alpha-plain.bmp";
    ASSERT_TRUE(SavePicture(plain.c_str()));
    int bits = 0;
    std::string pixels = BmpPixels(plain, &bits);
    EXPECT_EQ(bits, 32);
    // Bottom row first: blue 50 % (B, G, R, A), green; then transparent, red.
    EXPECT_EQ(pixels, std::string("\xFF\x00\x00\x80\x00\xFF\x00\xFF"
                                  "\x00\x00\x00\x00\x00\x00\xFF\xFF", 16));
    EXPECT_EQ(Get32(ReadAll(plain), 38), 11811u);  // 300 dpi in pixels per metre

    // An unknown extension writes a BMP under that name.
    std::string odd = TestFolder() + "alpha.xyz";
    ASSERT_TRUE(SavePicture(odd.c_str()));
    EXPECT_EQ(ReadAll(odd), ReadAll(plain));

    // Over white: 24 bits, the alpha blended in.
    Command(IDM_TRANSPARENT);
    std::string flat = TestFolder() + "alpha-white.bmp";
    ASSERT_TRUE(SavePicture(flat.c_str()));
    pixels = BmpPixels(flat, &bits);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(pixels, std::string("\xFF\x7F\x7F\x00\xFF\x00\x00\x00"
                                  "\xFF\xFF\xFF\x00\x00\xFF\x00\x00", 16));

    // JPEG has no alpha: over white for the save, and no background after it.
    Command(IDM_TRANSPARENT);
    std::string jpeg = TestFolder() + "alpha.jpg";
    ASSERT_TRUE(SavePicture(jpeg.c_str()));
    EXPECT_EQ(g_background, COLOR_NONE);
    float dpi = 0;
    HBITMAP loaded = LoadJpegFile(jpeg.c_str(), &dpi);
    ASSERT_NE(loaded, (HBITMAP)NULL);
    EXPECT_FLOAT_EQ(dpi, 300);
    DeleteObject(loaded);
}

TEST_F(FilesTest, GifSaveAsksFirstAndTransparencyNeedsAColour)
{
    // Flat, the waved picture is as opaque as the picture.
    ASSERT_TRUE(OpenPicture(SolidBmp("opaque.bmp", 8, 8, 0x336699).c_str()));
    SetDialogText(IDC_AMPLITUDE, "0");
    std::string gif = TestFolder() + "opaque.gif";
    DeleteFileA(gif.c_str());

    // No: nothing is written and nothing more is said.
    ExpectModal(GifQuestion(IDNO));
    EXPECT_FALSE(SavePicture(gif.c_str()));
    EXPECT_FALSE(FileExists(gif));
    EXPECT_EQ(SeenModals().size(), 1u);

    // Yes, and an opaque picture is written at once.
    ExpectModal(GifQuestion(IDYES));
    EXPECT_TRUE(SavePicture(gif.c_str()));
    EXPECT_TRUE(FileExists(gif));
    EXPECT_EQ(SeenModals().size(), 2u);

    // A picture with transparent parts asks for the transparent colour.
    ASSERT_TRUE(OpenPicture(SolidBmp("clear.bmp", 8, 8, 0x00000000, 32).c_str()));
    std::string clear = TestFolder() + "clear.gif";
    DeleteFileA(clear.c_str());
    g_transparent = RGB(9, 9, 9);
    std::string caption;
    ExpectModal(GifQuestion(IDYES));
    ExpectModal([&](HWND dialog, const ModalSeen& seen) {
        caption = seen.caption;
        PressButton(dialog, IDCANCEL);
    });
    ExpectModal(ErrorBox(CannotSaveText()));
    EXPECT_FALSE(SavePicture(clear.c_str()));
    EXPECT_EQ(caption, Localized(StringText(IDS_TRANSPARENT_TITLE)));
    EXPECT_EQ(g_transparent, COLOR_NONE);
    EXPECT_FALSE(FileExists(clear));

    ExpectModal(GifQuestion(IDYES));
    ExpectModal(ChooseColour(RGB(1, 2, 3)));
    EXPECT_TRUE(SavePicture(clear.c_str()));
    EXPECT_EQ(g_transparent, RGB(1, 2, 3));
    COLORREF transparent = 0;
    HBITMAP loaded = LoadGifFile(clear.c_str(), &transparent);
    ASSERT_NE(loaded, (HBITMAP)NULL);
    EXPECT_EQ(transparent, RGB(1, 2, 3));
    DeleteObject(loaded);
}

TEST_F(FilesTest, OnlyAGifOpenSetsTheTransparentColourAndAGifHasNoResolution)
{
    // A GIF whose transparent colour is 1,2,3, one without any, and a file
    // named .gif that is no GIF.
    std::string clear = TestFolder() + "keyed.gif";
    HBITMAP picture = AlphaPicture();
    ASSERT_TRUE(SaveGifFile(clear.c_str(), picture, RGB(1, 2, 3)));
    DeleteObject(picture);
    std::string opaque = WriteInFormat("plain.gif", FORMAT_GIF);
    std::string broken = TestFolder() + "broken.gif";
    {
        std::ofstream out(broken, std::ios::binary);
        out << "GIF89a, but nothing more";
    }
    std::string bmp = TestFolder() + "resolved.bmp";
    picture = MakePicture(4, 4, 24, [](int, int) { return 0xFF808080u; });
    ASSERT_TRUE(SaveBmpFile(bmp.c_str(), picture, 300));
    DeleteObject(picture);

    ASSERT_TRUE(OpenPicture(bmp.c_str()));
    EXPECT_NEAR(g_dpi, 300, 0.01);  // 11811 pixels per metre
    ASSERT_TRUE(OpenPicture(clear.c_str()));
    EXPECT_EQ(g_transparent, RGB(1, 2, 3));
    EXPECT_EQ(g_dpi, 0);

    // Other formats keep the colour; so does a GIF that does not open.
    ASSERT_TRUE(OpenPicture(bmp.c_str()));
    EXPECT_EQ(g_transparent, RGB(1, 2, 3));
    ExpectModal(ErrorBox(CannotOpenText()));
    EXPECT_FALSE(OpenPicture(broken.c_str()));
    EXPECT_EQ(g_transparent, RGB(1, 2, 3));
    EXPECT_NEAR(g_dpi, 300, 0.01);  // 11811 pixels per metre

    // A GIF without a transparent colour clears it.
    ASSERT_TRUE(OpenPicture(opaque.c_str()));
    EXPECT_EQ(g_transparent, COLOR_NONE);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The system's message for an error, as it ends a line.
std::string SystemMessage(DWORD error)
{
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, text, sizeof text, NULL);
    std::string message = text;
    while (!message.empty() && strchr("\r\n ", message.back()))
        message.pop_back();
    return message;
}

// A file that does not open says which and why on a second line, in the
// program's words where the reason is its own and in the library's where the
// library gave one; the picture before stays. Each reason is the open's own:
// a file after one that libpng refused does not say what libpng said.
TEST_F(FilesTest, FailedOpenSaysWhy)
{
    std::string kept = SolidBmp("kept-open.bmp", 9, 7, 0x336699);
    ASSERT_TRUE(OpenPicture(kept.c_str()));
    std::string damaged = ReadAll(WriteInFormat("damaged.png", FORMAT_PNG));
    ASSERT_GT(damaged.size(), 29u);
    damaged[29] ^= 0x5A;  // the first byte of the header chunk's CRC
    WriteBytes(TestFolder() + "damaged.png", damaged);
    WriteBytes(TestFolder() + "words.bmp", "these are words, not a picture");
    WriteBytes(TestFolder() + "words.jpg", "these are words, not a picture");
    CreateDirectoryA((TestFolder() + "shelf.png").c_str(), NULL);
    DeleteFileA((TestFolder() + "missing.png").c_str());

    const struct {
        const char* name;
        std::string why;
    } CASES[] = {
        {"damaged.png", "libpng error: IHDR: CRC error"},
        {"words.bmp", Localized("cannot be read as a BMP picture", "BMP 画像として読み込めません")},
        {"words.jpg", "libjpeg error: Not a JPEG file: starts with 0x74 0x68"},
        {"missing.png", Localized(StringText(IDS_REASON_NO_FILE))},
        {"shelf.png", Localized(StringText(IDS_REASON_FOLDER))},
        // The loaders' own reason, in their words.
        {"png-30000x30000.png", "30000 x 30000 pixels is larger than this program opens (at most 268 megapixels)"},
    };
    CopyFileA((std::string(ONDULOR_SOURCE_DIR) + "/tests/codecs/too_large/png-30000x30000.png").c_str(),
              (TestFolder() + "png-30000x30000.png").c_str(), FALSE);
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        ExpectModal(ErrorBox(CannotOpenText(), c.name + std::string(": ") + c.why));
        EXPECT_FALSE(OpenPicture((TestFolder() + c.name).c_str()));
        Pump();
        EXPECT_EQ(PendingAnswers(), 0u);
        EXPECT_STREQ(g_fileName, kept.c_str());
        EXPECT_EQ(g_sourceWidth, 9);
    }
}

// A save that fails says which file and why, writes nothing and leaves the
// title and any file that was there.
TEST_F(FilesTest, FailedSaveSaysWhyAndLeavesTheTitle)
{
    ASSERT_TRUE(OpenPicture(SolidBmp("kept.bmp", 8, 8, 0x336699).c_str()));
    std::string title = WindowText(g_hMainWnd);
    const std::string locked[] = {TestFolder() + "locked.bmp", TestFolder() + "locked.png"};
    for (const std::string& path : locked) {
        WriteBytes(path, "the old bytes");
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    CreateDirectoryA((TestFolder() + "shelf.bmp").c_str(), NULL);

    const struct {
        const char* path;  // in the test folder
        bool animation;
        std::string why;
    } CASES[] = {
        {"no-such-folder\\out.bmp", false, "out.bmp: " + Localized(StringText(IDS_REASON_NO_FOLDER))},
        {"no-such-folder\\moving.png", true, "moving.png: " + Localized(StringText(IDS_REASON_NO_FOLDER))},
        {"shelf.bmp", false, "shelf.bmp: " + Localized(StringText(IDS_REASON_FOLDER))},
        {"locked.bmp", false, "locked.bmp: " + SystemMessage(ERROR_ACCESS_DENIED)},
        {"locked.png", true, "locked.png: " + SystemMessage(ERROR_ACCESS_DENIED)},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.path);
        std::string path = TestFolder() + c.path;
        ExpectModal(ErrorBox(CannotSaveText(), c.why));
        EXPECT_FALSE(c.animation ? SaveAnimation(path.c_str()) : SavePicture(path.c_str()));
        Pump();
        EXPECT_EQ(PendingAnswers(), 0u);
        EXPECT_EQ(WindowText(g_hMainWnd), title);
    }
    for (const std::string& path : locked) {
        EXPECT_EQ(ReadAll(path), "the old bytes") << path;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_FALSE(FileExists(TestFolder() + "no-such-folder"));
}

TEST_F(FilesTest, DropOpensTheFirstFileOnly)
{
    std::string a = SolidBmp("drop-a.bmp", 11, 7, 0xFF0000);
    std::string b = SolidBmp("drop-b.bmp", 13, 7, 0x00FF00);
    std::string c = SolidBmp("drop-c.bmp", 17, 7, 0x0000FF);
    SendMessageA(g_hMainWnd, WM_DROPFILES, (WPARAM)MakeDrop({a, b, c}), 0);
    Pump();
    EXPECT_EQ(WindowText(g_hMainWnd), "drop-a.bmp - Ondulor by Velbrunn");
    EXPECT_EQ(g_sourceWidth, 11);

    // A file that does not open keeps the picture there was.
    ExpectModal(ErrorBox(CannotOpenText()));
    SendMessageA(g_hMainWnd, WM_DROPFILES, (WPARAM)MakeDrop({TestFolder() + "missing.png", b}), 0);
    Pump();
    EXPECT_EQ(WindowText(g_hMainWnd), "drop-a.bmp - Ondulor by Velbrunn");
    EXPECT_EQ(g_sourceWidth, 11);

    // A drop without any file opens nothing.
    ExpectModal(ErrorBox(CannotOpenText()));
    SendMessageA(g_hMainWnd, WM_DROPFILES, (WPARAM)MakeDrop({}), 0);
    Pump();
    EXPECT_STREQ(g_fileName, a.c_str());
}

TEST_F(FilesTest, OpeningAgainResetsTheView)
{
    ASSERT_TRUE(OpenPicture(SolidBmp("before.bmp", 20, 40, 0x101010).c_str()));
    Command(IDM_ZOOM200);
    Command(IDM_TRANSPARENT);
    SendMessageA(GetDlgItem(g_hWaveDlg, IDC_VERTICAL), BM_CLICK, 0, 0);
    SetDialogText(IDC_PHASE, "45");
    Command(IDM_WAVESETTING);
    ASSERT_FALSE(IsWindowVisible(g_hWaveDlg));

    ASSERT_TRUE(OpenPicture(SolidBmp("after.bmp", 30, 60, 0x202020).c_str()));
    EXPECT_EQ(g_zoom, 100);
    EXPECT_EQ(g_background, COLOR_NONE);
    EXPECT_TRUE(IsWindowVisible(g_hWaveDlg));
    EXPECT_FALSE(g_vertical);
    EXPECT_EQ(IsDlgButtonChecked(g_hWaveDlg, IDC_HORIZONTAL), BST_CHECKED);
    EXPECT_EQ(DialogText(IDC_AMPLITUDE), "25.00");
    EXPECT_EQ(DialogText(IDC_PHASE), "0.00");
    EXPECT_DOUBLE_EQ(g_amplitude, 15);
    EXPECT_DOUBLE_EQ(g_wavelength, 30);
    EXPECT_EQ(g_wavedHeight, 90);
    EXPECT_EQ(WindowText(g_hMainWnd), "after.bmp - Ondulor by Velbrunn");
}

}  // namespace
