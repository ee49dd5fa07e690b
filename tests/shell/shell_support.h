// The program's real windows inside a test: start them, pump their messages,
// answer their modal dialogs, capture the canvas, make pictures to open.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/modal.h"
#include "tests/support/test_dib.h"
#include "tests/support/texts.h"

// --- Language ---------------------------------------------------------------
// The text the program shows in this run's language, in the ANSI code page
// (the Japanese one is given in UTF-8).
std::string Localized(const char* english, const char* japaneseUtf8);
std::string Localized(const ResourceText& text);

// --- The program ------------------------------------------------------------
// Opens the program's windows as WinMain does, with these command-line
// arguments (after the program name). Returns StartOndulor's code.
int StartProgram(const std::vector<std::string>& args = {});
// Destroys the windows, unregisters the classes and puts every piece of the
// shell's state back to what a fresh process has.
void StopProgram();
// Runs every pending message through the program's own loop step.
void Pump();
// Whether the loop has seen the quit message, and its code.
bool QuitReceived(int* code = NULL);
// Pumps until done() holds, waiting for messages in between; false when
// timeoutMs milliseconds pass first.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
// Pumps every message that comes for this many milliseconds.
void PumpFor(int milliseconds);
// Sends a menu or accelerator command to the main window.
void Command(int id);
// An HDROP as the shell makes it, with these files, for WM_DROPFILES.
HDROP MakeDrop(const std::vector<std::string>& files);
// Types text into a control of the Wave Setting dialog the way an edit does:
// the text changes and EN_CHANGE follows.
void SetDialogText(int id, const char* text);
std::string DialogText(int id);
std::string ComboText(int id);  // the selected item's text

// --- Menus ------------------------------------------------------------------
struct MenuState {
    bool checked;
    bool grayed;
};
// The state of a command's item after WM_INITMENUPOPUP for its popup.
MenuState ItemState(int command);

// --- Canvas -----------------------------------------------------------------
struct Capture {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;  // 0x00RRGGBB, top row first
    DWORD At(int x, int y) const { return pixels[(size_t)y * width + x] & 0xFFFFFF; }
};
// width x height of window as PrintWindow draws it with flags, over
// background (0x00RRGGBB) wherever it draws nothing.
Capture PrintCapture(HWND window, int width, int height, UINT flags, DWORD background);
// The canvas's client area as PrintWindow draws it.
Capture CaptureCanvas();
SIZE CanvasClientSize();
// Makes the canvas's client area exactly width x height.
void SetCanvasClientSize(int width, int height);
DWORD Rgb(COLORREF colour);  // COLORREF -> 0x00RRGGBB
DWORD ButtonFace();

// --- Pictures ----------------------------------------------------------------
// A new bottom-up DIB section; colour(x, y) gives 0xAARRGGBB with y counted
// from the top row.
using testdib::MakePicture;
// A folder of this test program's own, with backslashes ("Z:\...\").
std::string TestFolder();
// Saves bitmap with SaveBmpFile as name in the test folder; returns the path.
std::string SaveTestBmp(const char* name, HBITMAP bitmap);
// A w x h picture saved as BMP; 24 bits, every pixel `colour`.
std::string SolidBmp(const char* name, int width, int height, DWORD colour, int bits = 24);

// Every test gets a fresh program and ends with no dialog left unanswered.
class ShellTest : public ::testing::Test {
protected:
    void TearDown() override;
};
