// Ondulor's entry point and the state of the one open picture.
#include "shell/shell.h"

#include <commctrl.h>
#include <stdlib.h>
#include <string.h>

#include "imaging/imaging.h"
#include "road/road.h"
#include "shell/res/resource.h"

// --- Application state ----------------------------------------------------
HINSTANCE g_hInstance;
HWND g_hMainWnd;
HWND g_hCanvasWnd;
HWND g_hWaveDlg;
HACCEL g_hAccel;
char g_textBuffer[1024];
char g_openFilter[1024];
char g_saveFilter[1024];
char g_animationFilter[256];
int g_gifBestFilterIndex;
char g_fileName[PATH_BUFFER_SIZE];
int g_format;
HBITMAP g_hbmSource;
HBITMAP g_hbmWaved;
HBITMAP g_hbmSpare;
int g_sourceWidth, g_sourceHeight;
int g_wavedWidth, g_wavedHeight;
float g_dpi;
ColourProfile g_profile;
// The wave is one record; the names of its settings are its fields.
static Wave s_wave;
double& g_amplitude = s_wave.amplitude;
double& g_wavelength = s_wave.wavelength;
double& g_phase = s_wave.phase;
BOOL& g_vertical = s_wave.vertical;
BOOL& g_smooth = s_wave.smooth;
BOOL g_amplitudeInPercent;
BOOL g_wavelengthInPercent;
BOOL g_updatingDialog;
int g_zoom;
BOOL g_zoomFits;
int g_scrollX, g_scrollY;
COLORREF g_background;
COLORREF g_transparent;
COLORREF g_customColors[16];
AnimationSettings g_animation;
HBITMAP g_hbmFrame;
int g_playFrames;
long long g_playSlot;
BOOL g_waveTooLarge;
int g_wheelRestX, g_wheelRestY, g_wheelRestZoom;
HFONT g_hWaveDlgFont;

void ResetApplicationState()
{
    g_hInstance = NULL;
    g_hMainWnd = NULL;
    g_hCanvasWnd = NULL;
    g_hWaveDlg = NULL;
    g_hAccel = NULL;
    g_textBuffer[0] = '\0';
    g_openFilter[0] = '\0';
    g_saveFilter[0] = '\0';
    g_animationFilter[0] = '\0';
    g_gifBestFilterIndex = 0;
    g_fileName[0] = '\0';
    g_format = FORMAT_BMP;
    g_hbmSource = NULL;
    g_hbmWaved = NULL;
    g_hbmSpare = NULL;
    g_sourceWidth = g_sourceHeight = 0;
    g_wavedWidth = g_wavedHeight = 0;
    g_dpi = 0;
    FreeColourProfile(&g_profile);
    Wave none;
    ZeroMemory(&none, sizeof none);  // every setting 0, FALSE
    SetCurrentWave(&none, FALSE, FALSE);
    g_updatingDialog = FALSE;
    ResetView();
    g_background = COLOR_NONE;
    g_transparent = COLOR_NONE;
    for (COLORREF& colour : g_customColors)
        colour = 0x00FFFFFF;  // white
    g_animation.frames = ANIMATION_FRAMES_DEFAULT;
    g_animation.delay = ANIMATION_DELAY_DEFAULT;
    g_animation.loopCount = 0;  // for ever
    g_hbmFrame = NULL;
    g_playFrames = 0;
    g_playSlot = 0;
    g_waveTooLarge = FALSE;
    g_hWaveDlgFont = NULL;
}

void ResetView()
{
    g_zoom = 100;
    g_zoomFits = FALSE;
    g_scrollX = g_scrollY = -1;
    g_wheelRestX = g_wheelRestY = g_wheelRestZoom = 0;
}

// The state holds its start values before anything runs.
static const bool s_stateReady = (ResetApplicationState(), true);

void ReleaseSpareWave()
{
    if (g_hbmSpare != NULL)
        DeleteObject(g_hbmSpare);
    g_hbmSpare = NULL;
}

// The size of a bitmap, or 0 x 0.
static void BitmapSize(HBITMAP bitmap, int* width, int* height)
{
    BITMAP info;
    ZeroMemory(&info, sizeof info);
    GetObjectA(bitmap, sizeof info, &info);
    *width = info.bmWidth;
    *height = info.bmHeight;
}

// The wave's state is read and written here and nowhere else, the record
// whole, so that a new setting of the wave needs nothing of the shell but
// the dialog.
Wave CurrentWave()
{
    return s_wave;
}

WaveEntries CurrentWaveEntries()
{
    Wave wave = CurrentWave();
    return WaveToEntries(&wave, g_amplitudeInPercent, g_wavelengthInPercent, g_sourceWidth, g_sourceHeight);
}

void SetCurrentWave(const Wave* wave, BOOL amplitudeInPercent, BOOL wavelengthInPercent)
{
    s_wave = *wave;
    g_amplitudeInPercent = amplitudeInPercent;
    g_wavelengthInPercent = wavelengthInPercent;
}

void RenderWave()
{
    RenderWaveHolding(NULL);
}

void RenderWaveHolding(const ViewAnchor* anchor)
{
    // 1. Nothing to wave before a picture is open, nor while long work
    //    reads the pictures. A new wave ends the play.
    if (g_hbmSource == NULL || IsLongWorkRunning())
        return;
    const Wave wave = CurrentWave();
    StopPlayForWave(&wave);

    // 2. The wait cursor while the wave runs.
    HCURSOR previous = SetCursor(LoadCursorA(NULL, IDC_WAIT));

    // 3. A spare of another size than this wave's is of no use: its memory
    //    goes back before the wave asks for its own.
    int width = 0, height = 0, spareWidth = 0, spareHeight = 0;
    if (g_hbmSpare != NULL) {
        BitmapSize(g_hbmSpare, &spareWidth, &spareHeight);
        if (!WavedSize(g_sourceWidth, g_sourceHeight, wave.amplitude, wave.vertical, &width, &height) ||
            width != spareWidth || height != spareHeight)
            ReleaseSpareWave();
    }

    // 4. Wave the untouched source with the current settings, into the
    //    spare when there is one. The shown picture lives on meanwhile.
    HBITMAP waved = WaveBitmapWith(g_hbmSource, &wave, g_hbmSpare);

    // 5. Whether the dialog's wave could be made; the dialog says so when not.
    g_waveTooLarge = (waved == NULL);
    ShowWaveTooLarge(g_hWaveDlg);

    // 6. Put the new picture in place, keep the view (or, while the picture
    //    is fitted to the window, fit this one) and repaint. The one it
    //    replaces is kept as the spare when it has the new one's size and
    //    both fit comfortably; otherwise it is released. A failed wave
    //    leaves the previous picture, the spare and the scroll state as they were.
    if (waved != NULL) {
        if (waved == g_hbmSpare)
            g_hbmSpare = NULL;
        HBITMAP replaced = g_hbmWaved;
        const int wasWidth = g_wavedWidth, wasHeight = g_wavedHeight;
        g_hbmWaved = waved;
        BitmapSize(g_hbmWaved, &g_wavedWidth, &g_wavedHeight);
        if (replaced != NULL) {
            int replacedWidth = 0, replacedHeight = 0;
            BitmapSize(replaced, &replacedWidth, &replacedHeight);
            unsigned long long bytes = (unsigned long long)g_wavedWidth * (unsigned long long)g_wavedHeight * 4;
            ReleaseSpareWave();
            if (replacedWidth == g_wavedWidth && replacedHeight == g_wavedHeight && bytes <= kMaxSpareBytes)
                g_hbmSpare = replaced;
            else
                DeleteObject(replaced);
        }
        if (g_zoomFits)
            g_zoom = CanvasFitZoom(g_hCanvasWnd);
        KeepCanvasView(g_hCanvasWnd, wasWidth, wasHeight, anchor);
        InvalidateRect(g_hCanvasWnd, NULL, TRUE);
    }

    // 7. The cursor from before.
    SetCursor(previous);
}

HBITMAP CreateBackgroundBitmap()
{
    return MakeBackgroundBitmap(g_wavedWidth, g_wavedHeight, g_background, CanvasCheckerSquare(g_hCanvasWnd));
}

// A filter of a save dialog: the format it saves and the string that names
// it, with a %s where its patterns go. The patterns are the format's
// extensions in the format table, and for an animation its animation's too.
struct SaveFilter {
    ImageFormat format;
    UINT nameId;
};

// The Save As dialog's filters, in the order it lists them. Each names its
// format, so that the list need not follow the format table and a format
// may have more than one filter: GIF with best colours comes after every
// format's own (g_gifBestFilterIndex is its place).
static constexpr SaveFilter SAVE_AS_FILTERS[] = {
    {FORMAT_BMP, IDS_BMP_FILTER_NAME}, {FORMAT_GIF, IDS_GIF_FILTER_NAME}, {FORMAT_JPEG, IDS_JPEG_FILTER_NAME},
    {FORMAT_PNG, IDS_PNG_FILTER_NAME}, {FORMAT_TIFF, IDS_TIFF_FILTER_NAME}, {FORMAT_GIF, IDS_GIF_BEST_FILTER_NAME},
};

// The Save Animation dialog's filters: the formats that hold an animation.
static constexpr SaveFilter ANIMATION_FILTERS[] = {
    {FORMAT_GIF, IDS_ANIM_GIF_FILTER_NAME},
    {FORMAT_PNG, IDS_ANIM_PNG_FILTER_NAME},
};

// Every format can be saved by Save As.
static constexpr bool EveryFormatHasASaveAsFilter()
{
    for (int format = 0; format < FORMAT_COUNT; format++) {
        bool found = false;
        for (const SaveFilter& filter : SAVE_AS_FILTERS)
            found = found || filter.format == format;
        if (!found)
            return false;
    }
    return true;
}
static_assert(EveryFormatHasASaveAsFilter(), "SAVE_AS_FILTERS names every ImageFormat");

// The place, from 1 as the file dialogs count, of the first of count
// filters that saves the format; 1 when none does.
static int FilterIndexOf(const SaveFilter* filters, int count, ImageFormat format)
{
    for (int i = 0; i < count; i++) {
        if (filters[i].format == format)
            return i + 1;
    }
    return 1;
}

int SaveAsFilterIndex(ImageFormat format)
{
    return FilterIndexOf(SAVE_AS_FILTERS, ARRAYSIZE(SAVE_AS_FILTERS), format);
}

int AnimationFilterIndex(ImageFormat format)
{
    return FilterIndexOf(ANIMATION_FILTERS, ARRAYSIZE(ANIMATION_FILTERS), format);
}

// Loads a text of the string table into the one shared buffer; the next call
// overwrites it.
char* LoadResString(UINT id)
{
    g_textBuffer[0] = '\0';
    LoadStringA(g_hInstance, id, g_textBuffer, sizeof g_textBuffer);
    return g_textBuffer;
}

// A filter list in the common dialogs' form: each text right behind the NUL
// of the one before, and one more NUL at the end.
struct FilterList {
    char* list;
    int size, used;
};

static void StartFilterList(FilterList* filter, char* list, int size)
{
    filter->list = list;
    filter->size = size;
    filter->used = 0;
    list[0] = list[1] = '\0';
}

// Adds a text; one that does not fit is left out rather than run past the
// buffer, and so is every later one.
static void AddFilterText(FilterList* filter, const char* text)
{
    int length = lstrlenA(text);
    if (filter->used + length + 2 > filter->size) {
        filter->used = filter->size;
        return;
    }
    memcpy(filter->list + filter->used, text, length + 1);
    filter->used += length + 1;
    filter->list[filter->used] = '\0';
}

// Adds a filter: its name, the string nameId with the patterns in place of
// its %s, and the patterns.
static void AddFilter(FilterList* filter, UINT nameId, const char* patterns)
{
    char name[1024];
    wsprintfA(name, LoadResString(nameId), patterns);
    AddFilterText(filter, name);
    AddFilterText(filter, patterns);
}

// "*.jpg;*.jpeg;*.jpe;*.jfif": the patterns of count extensions (unused
// places NULL), put after those already in patterns (size bytes in all).
static void AppendPatterns(char* patterns, int size, const char* const* extensions, int count)
{
    for (int i = 0; i < count; i++) {
        const char* extension = extensions[i];
        if (!extension) continue;
        int used = lstrlenA(patterns);
        if (used + 2 + lstrlenA(extension) + 1 > size) return;
        wsprintfA(patterns + used, "%s*%s", used ? ";" : "", extension);
    }
}

// Adds each of count save filters, with its format's patterns; an
// animation's filters have the patterns of its animation's extensions too.
static void AddSaveFilters(FilterList* filter, const SaveFilter* filters, int count, BOOL animation)
{
    for (int i = 0; i < count; i++) {
        const PictureFormat& format = kPictureFormats[filters[i].format];
        char patterns[256] = "";
        AppendPatterns(patterns, sizeof patterns, format.extensions, ARRAYSIZE(format.extensions));
        if (animation)
            AppendPatterns(patterns, sizeof patterns, format.animationExtensions,
                           ARRAYSIZE(format.animationExtensions));
        AddFilter(filter, filters[i].nameId, patterns);
    }
}

// The Open dialog's filters: every picture the format table opens, then all
// files; the Save As filters; and the Save Animation dialog's.
static void BuildFilters()
{
    FilterList filter;
    char patterns[256] = "";
    for (const PictureFormat& format : kPictureFormats)
        AppendPatterns(patterns, sizeof patterns, format.extensions, ARRAYSIZE(format.extensions));
    StartFilterList(&filter, g_openFilter, sizeof g_openFilter);
    AddFilter(&filter, IDS_OPEN_FILTER_NAME, patterns);
    AddFilterText(&filter, LoadResString(IDS_ALL_FILES_NAME));
    AddFilterText(&filter, LoadResString(IDS_ALL_FILES_PATTERN));

    StartFilterList(&filter, g_saveFilter, sizeof g_saveFilter);
    AddSaveFilters(&filter, SAVE_AS_FILTERS, ARRAYSIZE(SAVE_AS_FILTERS), FALSE);
    for (int i = 0; i < (int)ARRAYSIZE(SAVE_AS_FILTERS); i++) {
        if (SAVE_AS_FILTERS[i].nameId == IDS_GIF_BEST_FILTER_NAME)
            g_gifBestFilterIndex = i + 1;
    }

    StartFilterList(&filter, g_animationFilter, sizeof g_animationFilter);
    AddSaveFilters(&filter, ANIMATION_FILTERS, ARRAYSIZE(ANIMATION_FILTERS), TRUE);
}

// Registers one of the two window classes; they differ in procedure, menu and name.
static BOOL RegisterOndulorClass(WNDPROC procedure, LPCSTR menu, const char* name)
{
    WNDCLASSEXA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.style = 0;
    wc.lpfnWndProc = procedure;
    wc.hInstance = g_hInstance;
    wc.hIcon = LoadIconA(g_hInstance, MAKEINTRESOURCEA(IDI_ONDULOR));
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszMenuName = menu;
    wc.lpszClassName = name;
    wc.hIconSm = (HICON)LoadImageA(g_hInstance, MAKEINTRESOURCEA(IDI_ONDULOR), IMAGE_ICON,
                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                   LR_DEFAULTCOLOR);
    return RegisterClassExA(&wc) != 0;
}

int StartOndulor(HINSTANCE instance, int showCommand, int argc, char** argv)
{
    // 1. The instance, the common controls, no resolution yet, and the
    //    libraries' messages kept for the file messages.
    g_hInstance = instance;
    InitCommonControls();
    g_dpi = 0;
    FreeColourProfile(&g_profile);
    ListenToCodecs();

    // 2. The filter lists of the Open and Save As dialogs.
    BuildFilters();

    // 3. and 4. The main window class and the canvas class.
    if (!RegisterOndulorClass(MainWndProc, MAKEINTRESOURCEA(IDM_MAIN), MAIN_CLASS_NAME))
        return 1;
    if (!RegisterOndulorClass(CanvasWndProc, NULL, CANVAS_CLASS_NAME))
        return 1;

    // 5. The main window; its WM_CREATE makes the canvas. Its first size is
    //    640 x 480 at 96 dots per inch, and as much larger as the screen's
    //    resolution is; a window that comes up on a monitor of another DPI
    //    than the system's is sized for its own.
    UINT dpi = ScreenDpi();
    g_hMainWnd = CreateWindowExA(0, MAIN_CLASS_NAME, LoadResString(IDS_TITLE),
                                 WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, 0,
                                 ScaleForDpi(640, dpi), ScaleForDpi(480, dpi), NULL, NULL, g_hInstance,
                                 NULL);
    if (g_hMainWnd == NULL)
        return 2;
    if (WindowDpi(g_hMainWnd) != dpi) {
        dpi = WindowDpi(g_hMainWnd);
        SetWindowPos(g_hMainWnd, NULL, 0, 0, ScaleForDpi(640, dpi), ScaleForDpi(480, dpi),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // 6. The Wave Setting dialog, hidden until a picture is open.
    g_hWaveDlg = CreateDialogParamA(g_hInstance, MAKEINTRESOURCEA(IDD_WAVESETTING), g_hMainWnd,
                                    WaveSettingDlgProc, 0);
    if (g_hWaveDlg == NULL) {
        DestroyWindow(g_hMainWnd);
        return 3;
    }

    // 7. The picture named first on the command line; the others are ignored.
    //    The canvas takes its place over the client area first, so that the
    //    picture is measured against it.
    SendMessageA(g_hMainWnd, WM_SIZE, SIZE_RESTORED, 0);
    if (argc > 1 && argv != NULL && argv[1] != NULL)
        OpenPicture(argv[1]);

    // 8. Show the main window.
    ShowWindow(g_hMainWnd, showCommand);
    UpdateWindow(g_hMainWnd);

    // 9. The keyboard shortcuts.
    g_hAccel = LoadAcceleratorsA(g_hInstance, MAKEINTRESOURCEA(IDA_MAIN));
    return 0;
}

// Whether a key is one that an edit field acts on for its text: cut, copy,
// paste, undo and select all (with their Insert and Delete forms), deleting,
// and moving the caret, which Shift and Ctrl only widen.
static BOOL IsEditKey(WPARAM key, BOOL control, BOOL shift, BOOL alt)
{
    static const struct {
        WORD key;
        BYTE control, shift;  // 1 held, 0 not, 2 either
    } EDIT_KEYS[] = {
        {'C', 1, 0},       {'V', 1, 0},       {'X', 1, 0},       {'Z', 1, 0},      {'A', 1, 0},
        {VK_INSERT, 1, 0}, {VK_INSERT, 0, 1}, {VK_DELETE, 0, 1}, {VK_DELETE, 2, 0}, {VK_BACK, 2, 2},
        {VK_LEFT, 2, 2},   {VK_RIGHT, 2, 2},  {VK_UP, 2, 2},     {VK_DOWN, 2, 2},   {VK_HOME, 2, 2},
        {VK_END, 2, 2},
    };
    if (alt)
        return FALSE;
    for (const auto& edit : EDIT_KEYS) {
        if (edit.key == key && (edit.control == 2 || edit.control == (control ? 1 : 0)) &&
            (edit.shift == 2 || edit.shift == (shift ? 1 : 0)))
            return TRUE;
    }
    return FALSE;
}

// Offers a key pressed in the Wave Setting dialog to the main window's
// accelerators, so that they work wherever the focus is, except for the keys
// that an edit field with the focus needs for its text. The table's entries
// are virtual-key entries, which key-down messages match. TRUE when the key
// became a command (or was taken by the accelerators).
static BOOL TranslateWaveDlgAccelerator(MSG* msg)
{
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
        return FALSE;
    if (g_hWaveDlg == NULL || g_hAccel == NULL || (msg->hwnd != g_hWaveDlg && !IsChild(g_hWaveDlg, msg->hwnd)))
        return FALSE;
    LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, (LPARAM)msg);
    if ((code & DLGC_HASSETSEL) &&
        IsEditKey(msg->wParam, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_MENU) < 0))
        return FALSE;
    return TranslateAcceleratorA(g_hMainWnd, g_hAccel, msg);
}

void ProcessLoopMessage(MSG* msg)
{
    if (RouteWaveDlgWheel(msg))
        return;
    if (TranslateWaveDlgAccelerator(msg))
        return;
    if (IsDialogMessageA(g_hWaveDlg, msg))
        return;
    if (TranslateAcceleratorA(g_hMainWnd, g_hAccel, msg))
        return;
    TranslateMessage(msg);
    DispatchMessageA(msg);
}

int RunMessageLoop()
{
    MSG msg;
    for (;;) {
        BOOL result = GetMessageA(&msg, NULL, 0, 0);
        if (result == 0)
            return (int)msg.wParam;
        if (result == -1)
            return -1;
        ProcessLoopMessage(&msg);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    // The command line comes from the runtime's split into arguments.
    int code = StartOndulor(instance, showCommand, __argc, __argv);
    if (code != 0)
        return code;
    return RunMessageLoop();
}
