// ondulor-cli writes, byte for byte, the file that the program itself saves
// after the same open, the same entries in the Wave Setting dialog and the
// same Save As.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "road/road.h"
#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/cli/cli_support.h"
#include "tests/support/modal.h"

typedef std::vector<std::string> Args;

// ---------------------------------------------------------------- modal answers

// Every modal dialog of a save is answered as soon as it shows: the
// colour-loss question with Yes, the colour chooser and anything else with OK
// (the chooser then returns the colour it started on).
static int s_questions, s_otherDialogs;

static void AnswerYesOrOk(HWND dialog, const ModalSeen& seen)
{
    if (seen.yesNo) {
        s_questions++;
        PressButton(dialog, IDYES);
    } else {
        s_otherDialogs++;
        PressButton(dialog, IDOK);
    }
}

class CliShell : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartAnsweringModals());
        AnswerUnexpectedWith(AnswerYesOrOk);
        char name[] = "ondulor";
        char* argv[] = { name, NULL };
        ASSERT_EQ(StartOndulor(GetModuleHandleA(NULL), SW_SHOWNORMAL, 1, argv), 0);
    }
    static void TearDownTestSuite()
    {
        if (g_hMainWnd) DestroyWindow(g_hMainWnd);
        StopAnsweringModals();
        ForgetModals();
    }
};

// ---------------------------------------------------------------- the dialog

enum Unit { UNTOUCHED, PERCENT, PIXELS };

struct Field {
    const char* text;  // NULL: left as the open filled it
    Unit unit;
};

// What the user does in the program between Open and Save As.
struct DialogEntries {
    bool vertical;
    Field amplitude, wavelength;
    const char* phase;
    COLORREF background;  // COLOR_NONE, or chosen with Background Color
    bool smooth;          // Smooth edges ticked
};

static void Notify(int id, WORD notification)
{
    SendMessageA(g_hWaveDlg, WM_COMMAND, MAKEWPARAM(id, notification), (LPARAM)GetDlgItem(g_hWaveDlg, id));
}

static void Type(int id, const char* text)
{
    // Setting an edit's text sends EN_CHANGE, as typing does.
    SetDlgItemTextA(g_hWaveDlg, id, text);
}

static void ChooseUnit(int comboId, Unit unit)
{
    if (unit == UNTOUCHED) return;
    SendDlgItemMessageA(g_hWaveDlg, comboId, CB_SETCURSEL, unit == PERCENT ? 0 : 1, 0);
    Notify(comboId, CBN_SELENDOK);
}

static void EnterSettings(const DialogEntries& entries)
{
    if (entries.vertical) {
        CheckRadioButton(g_hWaveDlg, IDC_HORIZONTAL, IDC_VERTICAL, IDC_VERTICAL);
        Notify(IDC_VERTICAL, BN_CLICKED);
    }
    ChooseUnit(IDC_AMPLITUDE_UNIT, entries.amplitude.unit);
    ChooseUnit(IDC_WAVELENGTH_UNIT, entries.wavelength.unit);
    if (entries.amplitude.text) Type(IDC_AMPLITUDE, entries.amplitude.text);
    if (entries.wavelength.text) Type(IDC_WAVELENGTH, entries.wavelength.text);
    if (entries.phase) Type(IDC_PHASE, entries.phase);
    if (entries.smooth) {
        CheckDlgButton(g_hWaveDlg, IDC_SMOOTH, BST_CHECKED);
        Notify(IDC_SMOOTH, BN_CLICKED);
    }
    if (entries.background != COLOR_NONE) {
        // What Background Color leaves behind once its chooser is answered.
        g_background = entries.background;
        RenderWave();
    }
    PumpMessages();
}

// ---------------------------------------------------------------- the cases

struct SameFileCase {
    const char* input;
    const char* output;      // its extension picks the format
    Args cli;                // the same settings for ondulor-cli
    DialogEntries program;
    COLORREF chosen;         // the colour picked when the program asks for the
                             // GIF's transparent colour; COLOR_NONE: not asked
};

static const COLORREF NONE = COLOR_NONE;

static const SameFileCase s_cases[] = {
    // Open and save straight away: the defaults the program sets on opening.
    { "picture.png", "out.png", {}, { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE }, NONE },
    { "picture.bmp", "out.bmp", {}, { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE }, NONE },
    // Vertical alone re-reads 25 % and 100 % against the width and the height.
    { "picture.jpg", "out.tif", { "-V" }, { true, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE }, NONE },
    { "picture.png", "out.bmp", { "-V", "-a", "10%", "-w", "30", "-p", "45" },
      { true, { "10", UNTOUCHED }, { "30", PIXELS }, "45", NONE }, NONE },
    { "picture.png", "out.png", { "-a", "3.5", "-w", "37.5%", "-p", "-20.25" },
      { false, { "3.5", PIXELS }, { "37.5", UNTOUCHED }, "-20.25", NONE }, NONE },
    { "picture.tif", "out.png", { "-w", "0", "-p", "400" },
      { false, { NULL, UNTOUCHED }, { "0", UNTOUCHED }, "400", NONE }, NONE },
    { "picture.png", "out.tif", { "-V", "-a", "-6", "-w", "-50%" },
      { true, { "-6", PIXELS }, { "-50", UNTOUCHED }, NULL, NONE }, NONE },
    // JPEG is flattened over white, or over the background colour.
    { "picture.png", "out.jpg", {}, { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE }, NONE },
    { "picture.bmp", "out.jpg", { "-a", "3", "-w", "25%", "-p", "-20" },
      { false, { "3", PIXELS }, { "25", UNTOUCHED }, "-20", NONE }, NONE },
    { "picture.png", "out.jpeg", { "-b", "#336699" },
      { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, RGB(0x33, 0x66, 0x99) }, NONE },
    // A background colour gives the other formats a 24-bit composite.
    { "picture.tif", "out.png", { "-a", "0", "-b", "#FFEE00" },
      { false, { "0", UNTOUCHED }, { NULL, UNTOUCHED }, NULL, RGB(0xFF, 0xEE, 0x00) }, NONE },
    { "picture.gif", "out.bmp", { "-V", "-b", "#000080" },
      { true, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, RGB(0, 0, 0x80) }, NONE },
    // GIF with transparent pixels: the program asks for the colour.
    { "picture.png", "out.gif", {}, { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE },
      RGB(255, 255, 255) },
    { "picture.png", "out.gif", { "-t", "#FF00FF", "-p", "90" },
      { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, "90", NONE }, RGB(255, 0, 255) },
    { "picture.gif", "out.gif", {}, { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE },
      RGB(0x12, 0x34, 0x56) },
    { "picture.gif", "out.gif", { "-t", "#00FF00", "-V", "-a", "2" },
      { true, { "2", PIXELS }, { NULL, UNTOUCHED }, NULL, NONE }, RGB(0, 255, 0) },
    // An opaque GIF is saved with the colour the program holds, unasked.
    { "picture.bmp", "out.gif", { "-a", "0" }, { false, { "0", UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE }, NONE },
    { "picture.gif", "out.gif", { "-b", "#000080" },
      { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, RGB(0, 0, 0x80) }, NONE },
    { "picture.gif", "out.png", {}, { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE }, NONE },
    // Smooth edges, in every format: partial alpha kept, flattened over
    // white or a background colour, and cut by the GIF's transparency.
    { "picture.png", "out.png", { "-s" }, { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE, true },
      NONE },
    { "picture.png", "out.tif", { "--smooth", "-V", "-a", "10%", "-w", "30", "-p", "45" },
      { true, { "10", UNTOUCHED }, { "30", PIXELS }, "45", NONE, true }, NONE },
    { "picture.bmp", "out.bmp", { "-s", "-a", "3", "-w", "25%" },
      { false, { "3", PIXELS }, { "25", UNTOUCHED }, NULL, NONE, true }, NONE },
    { "picture.png", "out.jpg", { "-s" }, { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE, true },
      NONE },
    { "picture.png", "out.bmp", { "-s", "-b", "#336699" },
      { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, RGB(0x33, 0x66, 0x99), true }, NONE },
    { "picture.png", "out.gif", { "-s", "-t", "#FF00FF" },
      { false, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE, true }, RGB(255, 0, 255) },
    { "picture.gif", "out.gif", { "-s", "-V" }, { true, { NULL, UNTOUCHED }, { NULL, UNTOUCHED }, NULL, NONE, true },
      RGB(0x12, 0x34, 0x56) },
};

TEST_F(CliShell, WritesTheFileTheProgramSaves)
{
    for (const SameFileCase& c : s_cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output + " " + testing::PrintToString(c.cli));
        std::string input = Fixture(c.input);
        std::string fromCli = InTest((std::string("cli-") + c.output).c_str());
        std::string fromProgram = InTest((std::string("program-") + c.output).c_str());

        // The program: a fresh run holds no transparent colour before it
        // opens a picture; Open, the dialog, Save As.
        g_transparent = COLOR_NONE;
        ASSERT_TRUE(OpenPicture(input.c_str()));
        EnterSettings(c.program);
        bool gif = GetImageFormat(c.output) == FORMAT_GIF;
        if (c.chosen != COLOR_NONE) g_transparent = c.chosen;  // what the chooser starts on and returns
        int questions = s_questions, others = s_otherDialogs;
        EXPECT_TRUE(SavePicture(fromProgram.c_str()));
        EXPECT_EQ(s_questions - questions, gif ? 1 : 0);
        EXPECT_EQ(s_otherDialogs - others, c.chosen != COLOR_NONE ? 1 : 0);

        // ondulor-cli with the same settings.
        Args args = c.cli;
        args.push_back(input);
        args.push_back(fromCli);
        CliResult run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0u) << run.err;

        std::string expected = ReadFileBytes(fromProgram), written = ReadFileBytes(fromCli);
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(written == expected) << written.size() << " bytes against " << expected.size();
    }
}
