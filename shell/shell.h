// Ondulor's application shell: the state of the one open picture, and the
// procedures and commands of its windows.
//
// Everything here lives on the one UI thread. The state is a set of plain
// globals; the window, dialog and hook procedures only dispatch to small
// handlers, and every change that the picture on screen depends on ends in
// RenderWave, the one refresh path.
#pragma once
#include <windows.h>

#include "codecs/codecs.h"
#include "codecs/pathsize.h"
#include "imaging/imaging.h"
#include "road/road.h"

// What the canvas's view holds on to while the picture or the zoom changes
// (shell/canvas.h).
struct ViewAnchor;

// The zoom's bounds, in percent: Zoom In stops at ZOOM_MAX, Zoom Out at
// ZOOM_MIN, by menu, key and wheel alike.
static const int ZOOM_MIN = 10;
static const int ZOOM_MAX = 800;

static const char MAIN_CLASS_NAME[] = "Ondulor Wnd Class";
static const char CANVAS_CLASS_NAME[] = "Ondulor Canvas Wnd Class";

// --- Application state --------------------------------------------------
extern HINSTANCE g_hInstance;        // every resource is loaded from it
extern HWND g_hMainWnd;              // the main window
extern HWND g_hCanvasWnd;            // the canvas child window
extern HWND g_hWaveDlg;              // the modeless Wave Setting dialog
extern HACCEL g_hAccel;              // accelerator table 1
extern char g_textBuffer[1024];      // where LoadResString puts its text
extern char g_openFilter[1024];      // filter list of the Open dialog
extern char g_saveFilter[1024];      // filter list of the Save As dialog
extern char g_animationFilter[256];  // filter list of the Save Animation file dialog
extern int g_gifBestFilterIndex;     // the Save As filter of GIF with best colours,
                                     // counted from 1; after every format's own
extern char g_fileName[PATH_BUFFER_SIZE]; // the picture opened last; "" before any
extern int g_format;                 // its ImageFormat
extern HBITMAP g_hbmSource;          // the picture as loaded; never altered
extern HBITMAP g_hbmWaved;           // the waved picture, shown and saved
extern HBITMAP g_hbmSpare;           // the waved picture before it, its memory kept
                                     // for the next wave of its size; or NULL
extern int g_sourceWidth, g_sourceHeight;
extern int g_wavedWidth, g_wavedHeight;
extern float g_dpi;                  // resolution handed from loader to saver
extern ColourProfile g_profile;      // the open picture's colour profile, handed on alike; empty for none
// The wave's settings, the fields of one Wave record that CurrentWave and
// SetCurrentWave read and write whole.
extern double& g_amplitude;          // pixels
extern double& g_wavelength;         // pixels, never 0 after a dialog read
extern double& g_phase;              // radians
extern BOOL& g_vertical;             // FALSE horizontal, TRUE vertical
extern BOOL& g_smooth;               // TRUE: each pixel the area it covers; FALSE: whole pixels
extern BOOL g_amplitudeInPercent;    // units the dialog shows
extern BOOL g_wavelengthInPercent;
extern BOOL g_updatingDialog;        // TRUE while WriteWaveSetting fills it
extern int g_zoom;                   // percent, ZOOM_MIN..ZOOM_MAX
extern BOOL g_zoomFits;              // TRUE: the zoom follows the canvas, the whole
                                     // waved picture fitted into it (Fit to Window)
extern int g_scrollX, g_scrollY;     // zoomed pixels; -1 = no bar, centred
extern COLORREF g_background;        // COLOR_NONE = checkerboard, keep alpha
extern COLORREF g_transparent;       // GIF transparent colour or COLOR_NONE
extern COLORREF g_customColors[16];  // the colour chooser's custom colours
extern AnimationSettings g_animation; // the frames, delay and repeats asked for last
extern HBITMAP g_hbmFrame;           // while View > Play plays: the frame the canvas
                                     // shows in place of g_hbmWaved; NULL for the still
extern int g_playFrames;             // the frames the play has shown, frame 0 included
extern long long g_playSlot;         // the time slot of the frame on show: the play's
                                     // milliseconds / the time per frame
extern BOOL g_waveTooLarge;          // TRUE while the wave the dialog holds cannot be
                                     // made for this picture: the canvas shows the
                                     // last one that could; set by RenderWave only
// What is left of the wheel's turns, less than one step: scrolling across and
// down (in parts of WHEEL_DELTA x lines per notch), zooming (of WHEEL_DELTA).
extern int g_wheelRestX, g_wheelRestY, g_wheelRestZoom;
extern HFONT g_hWaveDlgFont;         // the dialog's font made for a change of
                                     // DPI; NULL while it has its template's

// --- Start-up and state (startup.cpp) -----------------------------------
// Puts every piece of the state above to the value the program starts with;
// it holds those values before anything runs. Releases nothing.
void ResetApplicationState();
// Waves the loaded picture with the current settings into g_hbmWaved, keeps
// the canvas's view where it was (KeepCanvasView) and repaints it: the one
// refresh path. The picture it replaces becomes g_hbmSpare when the two are
// small enough to be held together (kMaxSpareBytes each), and the next wave
// of that size is written into it; a wave of another size releases it first.
// A wave that cannot be made (too large for the picture, or no memory for it)
// leaves the picture before it and sets g_waveTooLarge, which the dialog
// shows until a wave can be made again.
void RenderWave();
// The same, the view held by anchor (NULL: the client's middle), as a turn
// of Ctrl+wheel zooms about the point under the pointer.
void RenderWaveHolding(const ViewAnchor* anchor);
// The wave the state holds (g_amplitude to g_smooth), as the transform takes
// it. These three are the only readers and writer of the wave's state.
Wave CurrentWave();
// The same as the Wave Setting dialog shows it: the lengths in the units it
// shows them in (g_amplitudeInPercent, g_wavelengthInPercent) against the
// loaded picture, the phase in degrees.
WaveEntries CurrentWaveEntries();
// Makes wave the state's wave, its lengths shown in percent or in pixels as
// the two flags say.
void SetCurrentWave(const Wave* wave, BOOL amplitudeInPercent, BOOL wavelengthInPercent);
// Releases g_hbmSpare, when there is one.
void ReleaseSpareWave();
// The largest waved picture kept as a spare.
static const unsigned long long kMaxSpareBytes = 256ull << 20;
// The background of the whole waved picture: the checkerboard of the
// canvas's screen, or g_background at 24 bits.
HBITMAP CreateBackgroundBitmap();
char* LoadResString(UINT id);
// The place, from 1, of the format's first filter in the Save As dialog's
// list (g_saveFilter) and in the Save Animation dialog's (g_animationFilter);
// 1 for a format that has none there.
int SaveAsFilterIndex(ImageFormat format);
int AnimationFilterIndex(ImageFormat format);
// The view starts afresh: 100 %, centred on both axes, no part of a turn of
// the wheel left over.
void ResetView();
// Registers the classes, creates the windows, opens argv[1] if given, shows
// the main window and loads the accelerators. 0 when all is up, otherwise the
// exit code of the failure (1, 2 or 3).
int StartOndulor(HINSTANCE instance, int showCommand, int argc, char** argv);
// One message through the dialog, the accelerators and the window; the
// accelerators come first for the dialog's keys too, but for those that its
// focused edit field needs for its text.
void ProcessLoopMessage(MSG* msg);
// Runs until the quit message; returns its code, or -1 when GetMessageA fails.
int RunMessageLoop();

// --- Screen resolution (dpi.cpp) ----------------------------------------
// The dots per inch of the screen where the window is: the monitor's on
// Windows 10 and later, the whole screen's before.
UINT WindowDpi(HWND window);
// The system's dots per inch, which new windows start with.
UINT ScreenDpi();
// A length given for 96 dots per inch, at dpi: length x dpi / 96.
int ScaleForDpi(int length, UINT dpi);
// Tells Windows not to rescale the dialog itself when it moves to a screen of
// another DPI: its WM_DPICHANGED handler does.
void KeepDialogDpiLayout(HWND dialog);

// --- Main window (mainwnd.cpp) ------------------------------------------
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Carries out a Zoom command; Ctrl+wheel's holds the view at its anchor.
void OnZoom(int command, const ViewAnchor* anchor);

// --- Canvas (canvas.cpp, canvaspaint.cpp, canvasview.cpp) ---------------
LRESULT CALLBACK CanvasWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintCanvas(HWND window, HDC dc, const RECT* paintRect);
// The side of a checkerboard square in picture pixels on the window's screen.
int CanvasCheckerSquare(HWND window);
void UpdateCanvasScrollBars(HWND window);
// The canvas's client area as it is without scroll bars.
SIZE CanvasRoom(HWND window);
// The largest zoom from ZOOM_MIN to ZOOM_MAX % at which the whole waved
// picture fits the canvas without scroll bars (ZOOM_MIN when none does);
// g_zoom before a picture.
int CanvasFitZoom(HWND window);
void OnCanvasHScroll(HWND window, WPARAM wParam, LPARAM lParam);
void OnCanvasVScroll(HWND window, WPARAM wParam, LPARAM lParam);
// Sets both scroll bars after the waved picture or the zoom changed, the view
// staying put: the picture point under the client's middle stays there (a
// centred axis stays centred), or, with an anchor (Ctrl+wheel's, made before
// its zoom), the one under the anchor's point; clamped to what the bars
// reach. wasWidth x wasHeight is the waved picture the bars were set for:
// with it and the zoom unchanged, the scroll position stays as it was.
// UpdateCanvasScrollBars, which a resize calls, sets each axis from its
// middle instead.
void KeepCanvasView(HWND window, int wasWidth, int wasHeight, const ViewAnchor* anchor);
// Hands a wheel message to the canvas when the pointer is over the canvas;
// TRUE when it did.
BOOL ForwardWheelOverCanvas(UINT message, WPARAM wParam, LPARAM lParam);

// --- Wave Setting dialog (wavedlg.cpp) ----------------------------------
INT_PTR CALLBACK WaveSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ReadWaveSetting(HWND dialog);
void WriteWaveSetting(HWND dialog);
double GetDlgItemDouble(HWND dialog, int id);
void SetDlgItemDouble(HWND dialog, int id, double value);
// Shows the dialog's line that says the wave is too large while
// g_waveTooLarge holds, and hides it otherwise.
void ShowWaveTooLarge(HWND dialog);
// Sends a wheel message for the dialog or one of its controls to the canvas
// when the pointer is over the canvas; TRUE when it did.
BOOL RouteWaveDlgWheel(const MSG* msg);

// --- Save Animation dialog (animdlg.cpp) --------------------------------
// The modal dialog that asks for an animation's frames, time per frame and
// repeats; lParam is the AnimationSettings it starts from and, on OK, fills.
INT_PTR CALLBACK AnimationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// --- View > Play (play.cpp) ---------------------------------------------
// Posted to the main window by the play's work thread when a frame is due.
static const UINT WM_PLAYFRAME = WM_APP + 1;
// View > Play: starts the wave in motion from the still wave on show, frame
// k at g_phase + k x 360 degrees / g_animation.frames, each shown for
// g_animation.delay ms, or stops it.
void OnPlay();
BOOL IsPlaying();
// Ends the play, waits for its work thread and shows the still wave again.
// Called before anything changes g_hbmSource, at every file command and at exit.
void StopPlay();
// Stops the play when it plays another wave than this one.
void StopPlayForWave(const Wave* wave);
// Shows the frame that WM_PLAYFRAME announced.
void OnPlayFrame();

// --- Long work (longwork.cpp) -------------------------------------------
// Posted to the main window by a long work's thread when it has ended.
static const UINT WM_LONGWORKDONE = WM_APP + 2;
// One load or save; runs on the work thread, with the thread's CodecProgress
// set, and must not touch the shell's state. Returns its success.
typedef BOOL (*LongWorkProc)(void* context);
extern HWND g_hProgressDlg;          // the progress window while one shows, or NULL
// Runs proc(context) on a work thread while this thread goes on with the
// program's messages, and returns its result with its last error
// (ERROR_CANCELLED after Cancel). After about half a second a progress window
// says what is done to path (textId's text with the file's name) and offers
// Cancel. The Wave Setting dialog is held meanwhile.
BOOL RunLongWork(UINT textId, const char* path, LongWorkProc proc, void* context);
// Whether long work is under way: commands that would change the picture
// or start other work are unavailable then.
BOOL IsLongWorkRunning();
// Asks the work under way, if any, to stop.
void CancelLongWork();
// For WM_CLOSE: while work runs, asks it to stop and closes the window once
// it has (TRUE); FALSE when nothing runs and the window may close now.
BOOL AskLongWorkToStopForClose();
// For WM_LONGWORKDONE seen outside the long work's own loop.
void OnLongWorkDone();

// --- File commands (filecmds.cpp) ---------------------------------------
// Keeps the first error the picture libraries report during each open and
// save, for the second line of "Cannot open file." and "Cannot save file.":
// the codecs' message sink of the calling thread and of the work it hands
// to the worker pool: the UI thread's, set at start-up, and the long work's
// thread's, set as it starts.
void ListenToCodecs();
BOOL OnFileOpen();
// Opens path with the loader its extension names; a file that does not load
// shows "Cannot open file." with the file's name and the reason.
BOOL OpenPicture(const char* path);
// Makes a newly loaded picture (owned from here on) the open one, as
// OpenPicture does after its loader: the wave, the view and the dialog start
// afresh and the title names path, or "Untitled" for "" (a picture without a
// file). A NULL picture, or one that cannot be copied, shows "Cannot open
// file." and changes nothing. previous is the cursor put back when done.
// profile (NULL: none) is the picture's colour profile, which becomes
// g_profile or, when the open fails, is freed; either way it is left empty.
BOOL OpenLoadedPicture(HBITMAP picture, ImageFormat format, float dpi, COLORREF transparent,
                       ColourProfile* profile, const char* path, HCURSOR previous);
// On the work thread of an open or a paste, after the load: FALSE with
// ERROR_CANCELLED when a cancel came meanwhile; otherwise TRUE with *copy the
// first waved picture, a plain copy of picture (NULL when none could be made,
// for the open to refuse as it does a picture it cannot show).
BOOL CopyLoadedPicture(HBITMAP picture, HBITMAP* copy);
// OpenLoadedPicture with the first waved picture made already (by the work
// that loaded it): copy, owned from here on too, is a plain copy of picture,
// or NULL when none could be made.
BOOL OpenLoadedPictureWithCopy(HBITMAP picture, HBITMAP copy, ImageFormat format, float dpi, COLORREF transparent,
                               ColourProfile* profile, const char* path, HCURSOR previous);
// While g_waveTooLarge holds, says so and returns TRUE: Save As, Save
// Animation and Copy write nothing then.
BOOL RefuseWaveTooLarge();
BOOL OnFileSaveAs();
// Saves the waved picture in the format path's extension names; a failure
// shows "Cannot save file." with the file's name and the reason.
BOOL SavePicture(const char* path);
// SavePicture with the way a GIF's colours are chosen (GIF_COLOURS_BEST for
// the Save As type "GIF, best colours"); SavePicture is fast colours.
BOOL SavePictureWith(const char* path, GifColours colours);
// File > Save Animation: the dialog, the file dialog, then SaveAnimation.
BOOL OnFileSaveAnimation();
// Saves the wave in motion with g_animation's frames, delay and repeats, in
// the animation format that the path's extension names.
BOOL SaveAnimation(const char* path);
void RemoveExtension(char* path);
void SetFileName(const char* path);
void UpdateTitle();
BOOL PickColor(COLORREF* colour, const char* title);
UINT_PTR CALLBACK ChooseColorHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void OnDropFiles(HDROP drop);

// --- Clipboard (clipboard.cpp) ------------------------------------------
// Puts the waved picture on the clipboard as "PNG" and CF_DIBV5, alpha and
// all, and as a 24-bit CF_DIB over the background colour or white.
BOOL OnEditCopy();
// Opens the first picture the clipboard holds, in the order of
// ClipboardHasPicture, as a picture without a file (a copied file keeps its
// name); "Cannot open file." when its data does not load.
BOOL OnEditPaste();
// Whether the clipboard holds "PNG", CF_DIBV5, CF_DIB or CF_HDROP.
BOOL ClipboardHasPicture();
