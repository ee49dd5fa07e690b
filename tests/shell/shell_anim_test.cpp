// File > Save Animation: its grey state, the dialog of frames, time per frame
// and repeats with its refusals, the file dialog of animated GIF and PNG, and
// the files written: the very bytes SaveWaveAnimation writes for the wave on
// screen (smooth edges too), with the frames, delays and loop count read back
// from the file.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "road/road.h"
#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

class AnimTest : public ShellTest {
protected:
    void SetUp() override { ASSERT_EQ(StartProgram(), 0); }
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of the test's own, emptied; the names of what is in it.
std::string EmptyFolder(const char* name)
{
    std::string folder = TestFolder() + name + "\\";
    CreateDirectoryA(folder.c_str(), NULL);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder + found.cFileName).c_str());
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    return folder;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    return names;
}

// A picture with alpha, so that the waved one has transparent and partly
// transparent pixels as well as opaque ones, saved in the format its name
// gives and opened by the program.
std::string OpenTestPicture(const char* name)
{
    HBITMAP picture = MakePicture(30, 20, 32, [](int x, int y) {
        DWORD alpha = y < 4 ? 0x80u : 0xFFu;
        return (alpha << 24) | (x * 8 << 16) | (y * 12 << 8) | ((x * y) & 0xFF);
    });
    std::string path = TestFolder() + name;
    DeleteFileA(path.c_str());
    SaveSettings settings = ProgramSaveSettings(0, COLOR_NONE);
    EXPECT_TRUE(SavePictureFile(GetImageFormat(name), path.c_str(), picture, &settings)) << path;
    DeleteObject(picture);
    EXPECT_TRUE(OpenPicture(path.c_str()));
    Pump();
    return path;
}

// --- Answers --------------------------------------------------------------

// What the test types into the Save Animation dialog; NULL leaves a field as
// the dialog shows it.
struct Entries {
    const char* frames;
    const char* delay;
    const char* times;  // NULL: for ever; else the Number of times choice with this count
};

void TypeEntries(HWND dialog, const Entries& entries)
{
    if (entries.frames)
        SetDlgItemTextA(dialog, IDC_FRAMES, entries.frames);
    if (entries.delay)
        SetDlgItemTextA(dialog, IDC_DELAY, entries.delay);
    if (entries.times) {
        // As a click would: the choice, then its notification.
        CheckRadioButton(dialog, IDC_LOOP_FOREVER, IDC_LOOP_TIMES, IDC_LOOP_TIMES);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_LOOP_TIMES, BN_CLICKED),
                     (LPARAM)GetDlgItem(dialog, IDC_LOOP_TIMES));
        SetDlgItemTextA(dialog, IDC_LOOP_COUNT, entries.times);
    }
}

// The Save Animation dialog, checked to be the program's own, filled in and
// closed with OK.
ModalAnswer AnimationDialog(const Entries& entries, HWND* seenDialog = NULL)
{
    return [=](HWND dialog, const ModalSeen& seen) {
        EXPECT_EQ(seen.caption, Localized(CaptionText(IDD_ANIMATION)));
        EXPECT_EQ(seen.owner, g_hMainWnd);
        if (seenDialog)
            *seenDialog = dialog;
        TypeEntries(dialog, entries);
        PressButton(dialog, IDOK);
    };
}

// A message box with this text and icon, owned by owner (NULL: the
// animation dialog, which the test names in *dialog), answered with OK; then
// the Save Animation dialog behind it, when named, is cancelled.
ModalAnswer MessageThenCancel(const std::string& text, LPCSTR icon, HWND owner, const HWND* dialog = NULL)
{
    return [=](HWND box, const ModalSeen& seen) {
        EXPECT_EQ(seen.text, text);
        if (seen.text != text) {  // some other dialog: leave it without saving anything
            PressButton(box, IDCANCEL);
            return;
        }
        EXPECT_EQ(seen.icon, LoadIconA(NULL, icon));
        EXPECT_TRUE(seen.ok && !seen.yesNo);
        EXPECT_EQ(seen.owner, dialog ? *dialog : owner);
        PressButton(box, IDOK);
        if (dialog)
            PressButton(*dialog, IDCANCEL);
    };
}

ModalAnswer GifQuestion(int answer)
{
    return [answer](HWND dialog, const ModalSeen& seen) {
        EXPECT_EQ(seen.text, Localized(StringText(IDS_GIF_QUESTION)));
        EXPECT_TRUE(seen.yesNo);
        PressButton(dialog, answer);
    };
}

// --- The file read back ----------------------------------------------------

struct Animation {
    int frames = 0;
    std::vector<int> delays;  // as the file keeps them: GIF hundredths, PNG milliseconds
    int loop = -1;            // the loop count the file gives; -1 for none
    bool readable = false;
};

DWORD Big32(const std::string& b, size_t at)
{
    return ((DWORD)(BYTE)b[at] << 24) | ((BYTE)b[at + 1] << 16) | ((BYTE)b[at + 2] << 8) | (BYTE)b[at + 3];
}
int Little16(const std::string& b, size_t at) { return (BYTE)b[at] | ((BYTE)b[at + 1] << 8); }

// An animated GIF's frames, graphic control delays and NETSCAPE2.0 loop count.
Animation ReadGif(const std::string& b)
{
    Animation a;
    if (b.size() < 13 || b.compare(0, 6, "GIF89a") != 0)
        return a;
    size_t at = 13;
    if (b[10] & 0x80)
        at += 3u << ((b[10] & 7) + 1);
    auto skipSubBlocks = [&]() {
        while (at < b.size() && b[at] != 0)
            at += 1 + (BYTE)b[at];
        at++;
    };
    while (at < b.size()) {
        BYTE kind = (BYTE)b[at];
        if (kind == 0x3B) {
            a.readable = true;
            break;
        }
        if (kind == 0x21 && at + 2 < b.size()) {
            BYTE label = (BYTE)b[at + 1];
            at += 2;
            if (label == 0xF9 && at + 5 <= b.size())
                a.delays.push_back(Little16(b, at + 2));
            if (label == 0xFF && b.compare(at, 12, std::string("\x0bNETSCAPE2.0", 12)) == 0 && at + 16 <= b.size())
                a.loop = Little16(b, at + 14);
            skipSubBlocks();
        } else if (kind == 0x2C && at + 10 < b.size()) {
            a.frames++;
            BYTE packed = (BYTE)b[at + 9];
            at += 10;
            if (packed & 0x80)
                at += 3u << ((packed & 7) + 1);
            at++;  // the LZW code size
            skipSubBlocks();
        } else {
            break;
        }
    }
    return a;
}

// An animated PNG's acTL frame and play counts and its fcTL delays in
// milliseconds.
Animation ReadApng(const std::string& b)
{
    Animation a;
    if (b.size() < 8 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return a;
    for (size_t at = 8; at + 12 <= b.size();) {
        DWORD length = Big32(b, at);
        std::string type = b.substr(at + 4, 4);
        size_t data = at + 8;
        if (data + length + 4 > b.size())
            break;
        if (type == "acTL" && length == 8) {
            a.frames = (int)Big32(b, data);
            a.loop = (int)Big32(b, data + 4);
        } else if (type == "fcTL" && length == 26) {
            int numerator = (BYTE)b[data + 20] << 8 | (BYTE)b[data + 21];
            int denominator = (BYTE)b[data + 22] << 8 | (BYTE)b[data + 23];
            a.delays.push_back(numerator * 1000 / (denominator ? denominator : 100));
        } else if (type == "IEND") {
            a.readable = true;
            break;
        }
        at = data + length + 4;
    }
    return a;
}

// --- Tests -----------------------------------------------------------------

TEST_F(AnimTest, SaveAnimationIsGreyUntilAPictureIsOpen)
{
    EXPECT_TRUE(ItemState(IDM_SAVEANIMATION).grayed);
    // The command itself does nothing without a picture: no dialog comes.
    EXPECT_FALSE(OnFileSaveAnimation());
    Command(IDM_SAVEANIMATION);
    EXPECT_TRUE(SeenModals().empty());

    OpenTestPicture("grey.bmp");
    EXPECT_FALSE(ItemState(IDM_SAVEANIMATION).grayed);

    // A file that does not open leaves the picture, and the item, as they were.
    ExpectModal(Press(IDOK));
    EXPECT_FALSE(OpenPicture((TestFolder() + "no such file.png").c_str()));
    EXPECT_FALSE(ItemState(IDM_SAVEANIMATION).grayed);
}

TEST_F(AnimTest, DialogStartsOnTwentyFourFramesOfFiftyMillisecondsForEver)
{
    std::string folder = EmptyFolder("defaults");
    OpenTestPicture("defaults.bmp");
    bool countEnabledForEver = true, countEnabledTimes = false;
    ExpectModal([&](HWND dialog, const ModalSeen&) {
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_FRAMES)), "24");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_DELAY)), "50");
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_LOOP_FOREVER), (UINT)BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_LOOP_TIMES), (UINT)BST_UNCHECKED);
        // The number of times is greyed until it is chosen.
        countEnabledForEver = IsWindowEnabled(GetDlgItem(dialog, IDC_LOOP_COUNT)) != FALSE;
        TypeEntries(dialog, {NULL, NULL, "1"});
        countEnabledTimes = IsWindowEnabled(GetDlgItem(dialog, IDC_LOOP_COUNT)) != FALSE;
        // Cancel: nothing follows, nothing is written, nothing is kept.
        SetDlgItemTextA(dialog, IDC_FRAMES, "7");
        PressButton(dialog, IDCANCEL);
    });
    Command(IDM_SAVEANIMATION);
    EXPECT_EQ(SeenModals().size(), 1u);
    EXPECT_FALSE(countEnabledForEver);
    EXPECT_TRUE(countEnabledTimes);
    EXPECT_TRUE(FilesIn(folder).empty());
    EXPECT_EQ(g_animation.frames, ANIMATION_FRAMES_DEFAULT);
    EXPECT_EQ(g_animation.loopCount, 0);

    // OK, then a cancelled file dialog: still nothing written.
    ExpectModal(AnimationDialog({NULL, NULL, NULL}));
    ExpectModal(Press(IDCANCEL));
    EXPECT_FALSE(OnFileSaveAnimation());
    EXPECT_EQ(SeenModals().size(), 3u);
    EXPECT_TRUE(FilesIn(folder).empty());

    // A picture without a file (a pasted one) is proposed as "Untitled".
    g_fileName[0] = '\0';
    std::string proposed;
    ExpectModal(AnimationDialog({NULL, NULL, NULL}));
    ExpectModal([&](HWND dialog, const ModalSeen&) {
        proposed = FileDialogName(dialog);
        PressButton(dialog, IDCANCEL);
    });
    EXPECT_FALSE(OnFileSaveAnimation());
    EXPECT_EQ(proposed, Localized(StringText(IDS_UNTITLED)));
}

TEST_F(AnimTest, BadEntriesAreRefusedWithTheirMessageAndNothingIsWritten)
{
    static const struct {
        Entries entries;
        UINT message;
    } CASES[] = {
        {{"0", NULL, NULL}, IDS_BAD_FRAMES},
        {{"1", NULL, NULL}, IDS_BAD_FRAMES},
        {{"361", NULL, NULL}, IDS_BAD_FRAMES},
        {{"abc", NULL, NULL}, IDS_BAD_FRAMES},
        {{"", NULL, NULL}, IDS_BAD_FRAMES},
        {{"2.5", NULL, NULL}, IDS_BAD_FRAMES},
        {{"-24", NULL, NULL}, IDS_BAD_FRAMES},
        {{"24 frames", NULL, NULL}, IDS_BAD_FRAMES},
        {{"4294967320", NULL, NULL}, IDS_BAD_FRAMES},  // 24 more than 32 bits hold
        {{NULL, "5", NULL}, IDS_BAD_DELAY},
        {{NULL, "19", NULL}, IDS_BAD_DELAY},
        {{NULL, "10001", NULL}, IDS_BAD_DELAY},
        {{NULL, "50ms", NULL}, IDS_BAD_DELAY},
        {{NULL, NULL, "0"}, IDS_BAD_LOOP_COUNT},
        {{NULL, NULL, "65536"}, IDS_BAD_LOOP_COUNT},
        {{NULL, NULL, "twice"}, IDS_BAD_LOOP_COUNT},
        // The first bad field is the one reported.
        {{"0", "5", "0"}, IDS_BAD_FRAMES},
    };
    std::string folder = EmptyFolder("refused");
    OpenTestPicture("refused.bmp");
    for (const auto& c : CASES) {
        SCOPED_TRACE(testing::Message() << (c.entries.frames ? c.entries.frames : "-") << " / "
                                        << (c.entries.delay ? c.entries.delay : "-") << " / "
                                        << (c.entries.times ? c.entries.times : "-"));
        ForgetModals();
        HWND dialog = NULL;
        ExpectModal(AnimationDialog(c.entries, &dialog));
        ExpectModal(MessageThenCancel(Localized(StringText(c.message)), IDI_EXCLAMATION, NULL, &dialog));
        EXPECT_FALSE(OnFileSaveAnimation());
        // The dialog and its message, and no file dialog after them.
        EXPECT_EQ(SeenModals().size(), 2u);
        EXPECT_EQ(PendingAnswers(), 0u);
        EXPECT_EQ(g_animation.frames, ANIMATION_FRAMES_DEFAULT);
        EXPECT_EQ(g_animation.delay, ANIMATION_DELAY_DEFAULT);
        EXPECT_EQ(g_animation.loopCount, 0);
    }
    EXPECT_TRUE(FilesIn(folder).empty());
}

TEST_F(AnimTest, SavedFileIsTheWaveOnScreenWithTheFramesDelayAndRepeatsAsked)
{
    static const struct {
        const char* opened;  // the picture's name, whose format picks the proposed filter
        const char* saved;
        Entries entries;
        int frames, delay, loop;  // what the entries stand for
        COLORREF background;      // COLOR_NONE: none
        COLORREF transparent;     // GIF with transparent pixels: the colour chosen
        int filterIndex;          // proposed
        BOOL smooth;              // Smooth edges ticked
    } CASES[] = {
        {"gif-defaults.bmp", "defaults.gif", {NULL, NULL, NULL}, 24, 50, 0, COLOR_NONE, RGB(0, 255, 0), 1, FALSE},
        {"gif-background.bmp", "background.GIF", {"5", "70", "3"}, 5, 70, 3, RGB(20, 40, 60), COLOR_NONE, 1, TRUE},
        {"png.png", "alpha.png", {" 2 ", "10000", "65535"}, 2, 10000, 65535, COLOR_NONE, COLOR_NONE, 2, TRUE},
        {"apng.bmp", "background.apng", {"360", "20", NULL}, 360, 20, 0, RGB(250, 250, 0), COLOR_NONE, 1, FALSE},
    };
    std::string folder = EmptyFolder("saved");
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.saved);
        ForgetModals();
        std::string opened = OpenTestPicture(c.opened);
        // A wave of its own, so that frame 0 is not the default wave.
        SetDialogText(IDC_PHASE, "30");
        SetDialogText(IDC_AMPLITUDE, "15");
        if (c.smooth) {
            SendMessageA(GetDlgItem(g_hWaveDlg, IDC_SMOOTH), BM_CLICK, 0, 0);
            Pump();
            ASSERT_TRUE(g_smooth);
        }
        if (c.background != COLOR_NONE) {
            ExpectModal(ChooseColour(c.background));
            Command(IDM_BACKGROUNDCOLOR);
        }
        std::string path = folder + c.saved;
        std::string proposed;
        int filterIndex = 0;
        ExpectModal(AnimationDialog(c.entries));
        ExpectModal(ChooseFile(path, &proposed, &filterIndex));
        bool gif = GetAnimationFormat(c.saved) == FORMAT_GIF;
        if (gif)
            ExpectModal(GifQuestion(IDYES));
        if (c.transparent != COLOR_NONE)
            ExpectModal(ChooseColour(c.transparent));
        ASSERT_TRUE(OnFileSaveAnimation());
        EXPECT_EQ(PendingAnswers(), 0u);
        std::string name = c.opened;
        EXPECT_EQ(proposed, name.substr(0, name.rfind('.')));
        EXPECT_EQ(filterIndex, c.filterIndex);

        // The file read back.
        std::string bytes = ReadAll(path);
        Animation read = gif ? ReadGif(bytes) : ReadApng(bytes);
        ASSERT_TRUE(read.readable) << path;
        EXPECT_EQ(read.frames, c.frames);
        EXPECT_EQ(read.delays, std::vector<int>(c.frames, gif ? (c.delay + 5) / 10 : c.delay));
        // A GIF's count is of the plays after the first, none for one play.
        EXPECT_EQ(read.loop, gif ? (c.loop == 1 ? -1 : c.loop == 0 ? 0 : c.loop - 1) : c.loop);

        // Byte for byte what the road writes for the wave the dialog shows.
        WaveEntries entries = {15, TRUE, 100, TRUE, 30, FALSE};
        Wave wave = WaveFromEntries(&entries, 30, 20);
        wave.smooth = c.smooth;
        SaveSettings settings = ProgramSaveSettings(0, c.transparent);
        settings.colours = GIF_COLOURS_BEST;  // an animated GIF has best colours
        AnimationSettings animation = {c.frames, c.delay, c.loop};
        std::string expected = folder + "expected-" + c.saved;
        ASSERT_TRUE(SaveWaveAnimation(GetAnimationFormat(c.saved), expected.c_str(), g_hbmSource, &wave,
                                      c.background, &settings, &animation));
        EXPECT_TRUE(ReadAll(expected) == bytes) << "the program's file differs from SaveWaveAnimation's";
        DeleteFileA(expected.c_str());

        for (const ModalSeen& seen : UnexpectedModals())
            ADD_FAILURE() << "unexpected modal dialog \"" << seen.caption << "\": " << seen.text;
        // The next time, the dialog starts on what was asked.
        EXPECT_EQ(g_animation.frames, c.frames);
        EXPECT_EQ(g_animation.delay, c.delay);
        EXPECT_EQ(g_animation.loopCount, c.loop);
        StopProgram();
        ASSERT_EQ(StartProgram(), 0);
    }
}

TEST_F(AnimTest, NameWithoutExtensionTakesTheChosenTypes)
{
    static const struct {
        const char* opened;
        const char* saved;  // what the dialog makes of "typed"
    } CASES[] = {
        {"typed-gif.bmp", "typed.gif"},
        {"typed-png.png", "typed.png"},
    };
    std::string folder = EmptyFolder("typed");
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.opened);
        OpenTestPicture(c.opened);
        g_background = RGB(255, 255, 255);  // no colour to ask for
        ExpectModal(AnimationDialog({"2", NULL, NULL}));
        ExpectModal(ChooseFile(folder + "typed"));
        if (GetAnimationFormat(c.saved) == FORMAT_GIF)
            ExpectModal(GifQuestion(IDYES));
        EXPECT_TRUE(OnFileSaveAnimation());
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{c.saved});
        DeleteFileA((folder + c.saved).c_str());
    }
}

TEST_F(AnimTest, NothingIsWrittenWhenTheSaveIsCalledOff)
{
    std::string folder = EmptyFolder("called-off");
    OpenTestPicture("called-off.bmp");
    std::string cannotSave = Localized(StringText(IDS_CANNOT_SAVE));

    // A name of another format is refused with the formats an animation takes.
    ExpectModal(AnimationDialog({"3", NULL, NULL}));
    ExpectModal(ChooseFile(folder + "frames.bmp"));
    ExpectModal(MessageThenCancel(Localized(StringText(IDS_ANIM_TYPES)), IDI_HAND, g_hMainWnd));
    EXPECT_FALSE(OnFileSaveAnimation());

    // The GIF question answered No asks nothing more.
    ExpectModal(AnimationDialog({"3", NULL, NULL}));
    ExpectModal(ChooseFile(folder + "no.gif"));
    ExpectModal(GifQuestion(IDNO));
    EXPECT_FALSE(OnFileSaveAnimation());

    // The transparent colour cancelled: "Cannot save file." and no colour.
    g_transparent = RGB(1, 2, 3);
    std::string caption;
    ExpectModal(AnimationDialog({"3", NULL, NULL}));
    ExpectModal(ChooseFile(folder + "no-colour.gif"));
    ExpectModal(GifQuestion(IDYES));
    ExpectModal([&](HWND dialog, const ModalSeen& seen) {
        caption = seen.caption;
        PressButton(dialog, IDCANCEL);
    });
    ExpectModal(MessageThenCancel(cannotSave, IDI_HAND, g_hMainWnd));
    EXPECT_FALSE(OnFileSaveAnimation());
    EXPECT_EQ(caption, Localized(StringText(IDS_TRANSPARENT_TITLE)));
    EXPECT_EQ(g_transparent, COLOR_NONE);

    EXPECT_EQ(PendingAnswers(), 0u);
    EXPECT_TRUE(FilesIn(folder).empty());
}

TEST_F(AnimTest, FileDialogOffersAnimatedGifAndPng)
{
    std::vector<std::string> texts;
    for (const char* text = g_animationFilter; *text != '\0'; text += strlen(text) + 1)
        texts.push_back(text);
    char gif[256], png[256];
    wsprintfA(gif, Localized(StringText(IDS_ANIM_GIF_FILTER_NAME)).c_str(), "*.gif");
    wsprintfA(png, Localized(StringText(IDS_ANIM_PNG_FILTER_NAME)).c_str(), "*.png;*.apng");
    std::vector<std::string> expected = {gif, "*.gif", png, "*.png;*.apng"};
    EXPECT_EQ(texts, expected);
    // Each pattern's extensions are the ones saved in that format.
    EXPECT_EQ(GetAnimationFormat("x.gif"), FORMAT_GIF);
    EXPECT_EQ(GetAnimationFormat("x.png"), FORMAT_PNG);
    EXPECT_EQ(GetAnimationFormat("x.apng"), FORMAT_PNG);
}

}  // namespace
