// The file commands: opening a picture into the shell's state, saving the
// waved picture, the colour chooser, the window title and dropped files.
#include "shell/shell.h"

#include <commdlg.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "codecs/messages.h"
#include "codecs/paths.h"
#include "codecs/progress.h"
#include "imaging/imaging.h"
#include "road/failures.h"
#include "road/road.h"
#include "shell/res/resource.h"

static_assert(sizeof(OPENFILENAMEA) == 88, "the full OPENFILENAMEA");
static_assert(sizeof(CHOOSECOLORA) == 36, "CHOOSECOLORA");

// Shows one of the program's messages over the main window.
static int ShowMessage(UINT id, UINT flags)
{
    return MessageBoxA(g_hMainWnd, LoadResString(id), NULL, flags);
}

// --- What the picture libraries said of the file at hand ----------------

// The first error of the open or save at hand, and whether one came.
static char s_codecError[1024];
static volatile LONG s_codecErrorTaken;

// The codecs' message sink: the first error of an open or save is kept for
// the second line of its message; the rest goes to standard error, as it
// does without a sink. The pool's threads of the same load may call it side
// by side; the kept error is read only after the load or save is done.
static void KeepFirstCodecError(CodecMessageKind kind, const char* text, void*)
{
    if (kind == CODEC_ERROR && InterlockedCompareExchange(&s_codecErrorTaken, 1, 0) == 0) {
        lstrcpynA(s_codecError, text, sizeof s_codecError);
        return;
    }
    fprintf(stderr, "%s\n", text);
}

void ListenToCodecs()
{
    static const CodecMessageTarget target = {KeepFirstCodecError, NULL};
    SetThreadCodecMessageSink(&target);
}

// An open or save begins: what the libraries said before is not its own.
static void BeginFileStep()
{
    InterlockedExchange(&s_codecErrorTaken, 0);
}

// The first error the libraries reported since BeginFileStep, or NULL.
static const char* FirstCodecError()
{
    return s_codecErrorTaken ? s_codecError : NULL;
}

// Shows "Cannot open file." or "Cannot save file." (id) with a second line
// that names the file and says why: in the program's words where the reason
// is its own, in the library's or the system's where they gave it.
static void ShowFileFailure(UINT id, const char* path, const FileFailure* failure)
{
    char reason[1024];
    const char* formatName = kPictureFormats[failure->format].name;
    switch (failure->reason) {
    case FAILURE_NO_FILE: lstrcpynA(reason, LoadResString(IDS_REASON_NO_FILE), sizeof reason); break;
    case FAILURE_FOLDER: lstrcpynA(reason, LoadResString(IDS_REASON_FOLDER), sizeof reason); break;
    case FAILURE_NO_FOLDER: lstrcpynA(reason, LoadResString(IDS_REASON_NO_FOLDER), sizeof reason); break;
    case FAILURE_LIBRARY: lstrcpynA(reason, failure->library, sizeof reason); break;
    case FAILURE_SYSTEM: lstrcpynA(reason, failure->system, sizeof reason); break;
    case FAILURE_NOT_READABLE: wsprintfA(reason, LoadResString(IDS_REASON_NOT_READABLE), formatName); break;
    case FAILURE_NOT_WRITTEN:
    default: wsprintfA(reason, LoadResString(IDS_REASON_NOT_WRITTEN), formatName); break;
    }
    char first[1024], lines[64], text[2 * 1024 + PATH_BUFFER_SIZE];
    lstrcpynA(first, LoadResString(id), sizeof first);
    lstrcpynA(lines, LoadResString(IDS_FAILURE_LINES), sizeof lines);
    _snprintf(text, sizeof text, lines, first, PathFileName(path), reason);
    text[sizeof text - 1] = '\0';
    MessageBoxA(g_hMainWnd, text, NULL, MB_ICONERROR);
}

// Says that the wave the dialog holds cannot be made, when it cannot, and
// then returns TRUE: what Save As, Save Animation and Copy would write is
// not what the dialog shows.
BOOL RefuseWaveTooLarge()
{
    if (!g_waveTooLarge)
        return FALSE;
    ShowMessage(IDS_WAVE_TOO_LARGE, MB_ICONERROR);
    return TRUE;
}

// A load on the work thread: what it reads and what it gives back.
struct OpenWork {
    ImageFormat format;
    const char* path;
    float dpi;
    COLORREF transparent;
    ColourProfile profile;
    HBITMAP picture;
    HBITMAP copy;  // the first waved picture, a plain copy of picture
};

// Reads the file's first bytes, loads it and copies it, all away from the
// window's thread: a file on a slow drive keeps the window answering too.
static BOOL OpenWorkProc(void* context)
{
    // 1. The loader that the content names by its signature, else the one
    //    the extension names.
    OpenWork* work = (OpenWork*)context;
    work->format = GetOpenFormat(work->path);

    // 2. The picture.
    work->picture = LoadPictureFileWithProfile(work->format, work->path, &work->dpi, &work->transparent,
                                               &work->profile);
    if (work->picture == NULL)
        return FALSE;

    // 3. The first waved picture, unless a cancel came as the load ended.
    return CopyLoadedPicture(work->picture, &work->copy);
}

// Whether the waved picture has no transparent pixel, found on the work
// thread: the check reads every pixel of an opaque picture. A cancel (a
// close of the window) that came meanwhile stops the save.
struct OpaqueWork {
    HBITMAP bitmap;
    BOOL opaque;
};

static BOOL OpaqueWorkProc(void* context)
{
    OpaqueWork* work = (OpaqueWork*)context;
    work->opaque = IsBitmapOpaque(work->bitmap);
    if (CodecCancelled(ThreadCodecProgress())) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    return TRUE;
}

// A save of one picture on the work thread, the composite the format takes
// made there too.
struct SaveWork {
    ImageFormat format;
    const char* path;
    HBITMAP waved;
    COLORREF background;
    const SaveSettings* settings;
};

static BOOL SaveWorkProc(void* context)
{
    // 1. Over the background colour (JPEG has no alpha: over white), or the
    //    waved picture itself with its alpha.
    const SaveWork* work = (const SaveWork*)context;
    HBITMAP bitmap = CompositeForSaving(work->waved, work->format, work->background);
    if (bitmap == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    // 2. Written, unless a cancel came during the composite.
    BOOL saved = FALSE;
    if (CodecCancelled(ThreadCodecProgress()))
        SetLastError(ERROR_CANCELLED);
    else
        saved = SavePictureFile(work->format, work->path, bitmap, work->settings);

    // 3. The composite lived for this save only.
    const DWORD error = GetLastError();
    if (bitmap != work->waved)
        DeleteObject(bitmap);
    SetLastError(error);
    return saved;
}

// A save of the wave in motion on the work thread.
struct AnimationWork {
    ImageFormat format;
    const char* path;
    HBITMAP source;
    Wave wave;
    COLORREF background;
    const SaveSettings* settings;
    AnimationSettings animation;
};

static BOOL AnimationWorkProc(void* context)
{
    const AnimationWork* work = (const AnimationWork*)context;
    return SaveWaveAnimation(work->format, work->path, work->source, &work->wave, work->background,
                             work->settings, &work->animation);
}

BOOL OnFileOpen()
{
    // 1. Start the dialog on the current file; a file command ends the play.
    StopPlay();
    char path[PATH_BUFFER_SIZE];
    lstrcpynA(path, g_fileName, sizeof path);

    // 2. The dialog: an existing picture file.
    OPENFILENAMEA ofn;
    ZeroMemory(&ofn, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = g_hMainWnd;
    ofn.lpstrFilter = g_openFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = "bmp";

    // 3. Open what was chosen; a cancel does nothing.
    if (!GetOpenFileNameA(&ofn))
        return FALSE;
    return OpenPicture(path);
}

BOOL OpenPicture(const char* path)
{
    // 1. The wait cursor while the file loads; the play ends first.
    StopPlay();
    HCURSOR previous = SetCursor(LoadCursorA(NULL, IDC_WAIT));

    // 2. The loader that the content names by its signature, else the one
    //    the extension names, on a work thread. Save As then offers the
    //    extension's format, or the content's where the extension names none.
    //    A cancelled open leaves the picture on screen as it was and says nothing.
    OpenWork work;
    work.format = FORMAT_BMP;
    work.path = path;
    work.dpi = 0;
    work.transparent = g_transparent;
    work.picture = NULL;
    work.copy = NULL;
    work.profile = ColourProfile();
    BeginFileStep();
    const BOOL loaded = RunLongWork(IDS_PROGRESS_OPENING, path, OpenWorkProc, &work);
    const DWORD error = loaded ? 0 : GetLastError();
    ImageFormat named = work.format;
    FindImageFormat(path, &named);
    if (!loaded) {
        SetCursor(previous);
        if (work.picture != NULL)
            DeleteObject(work.picture);
        if (work.copy != NULL)
            DeleteObject(work.copy);
        FreeColourProfile(&work.profile);

        // 3. A cancelled open says nothing; a file that does not load says
        //    why. Neither changes anything.
        if (error == ERROR_CANCELLED) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        FileFailure failure = WhyNotOpened(path, work.format, FirstCodecError());
        ShowFileFailure(IDS_CANNOT_OPEN, path, &failure);
        return FALSE;
    }

    // 4.-12. The loaded picture shown as the new source; one that cannot be
    //    copied fails as one that does not load.
    return OpenLoadedPictureWithCopy(work.picture, work.copy, named, work.dpi, work.transparent, &work.profile,
                                     path, previous);
}

BOOL CopyLoadedPicture(HBITMAP picture, HBITMAP* copy)
{
    if (CodecCancelled(ThreadCodecProgress())) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    *copy = CopyBitmap(picture);
    return TRUE;
}

BOOL OpenLoadedPicture(HBITMAP picture, ImageFormat format, float dpi, COLORREF transparent,
                       ColourProfile* profile, const char* path, HCURSOR previous)
{
    // The first waved picture is a plain copy.
    HBITMAP copy = (picture != NULL) ? CopyBitmap(picture) : NULL;
    return OpenLoadedPictureWithCopy(picture, copy, format, dpi, transparent, profile, path, previous);
}

BOOL OpenLoadedPictureWithCopy(HBITMAP picture, HBITMAP copy, ImageFormat format, float dpi, COLORREF transparent,
                               ColourProfile* profile, const char* path, HCURSOR previous)
{
    // 3. A failed open changes nothing but the play, which has ended; a
    //    picture that cannot be copied cannot be shown either, so it fails
    //    like a file that does not load.
    StopPlay();
    if (picture == NULL || copy == NULL) {
        if (picture != NULL)
            DeleteObject(picture);
        if (copy != NULL)
            DeleteObject(copy);
        FreeColourProfile(profile);
        SetCursor(previous);
        ShowMessage(IDS_CANNOT_OPEN, MB_ICONERROR);
        return FALSE;
    }

    // 4. The resolution, the colour profile and the GIF's transparent colour.
    g_dpi = dpi;
    FreeColourProfile(&g_profile);
    if (profile) {
        g_profile = *profile;
        *profile = ColourProfile();
    }
    g_transparent = transparent;

    // 5. The new source.
    if (g_hbmSource != NULL)
        DeleteObject(g_hbmSource);
    g_hbmSource = picture;
    BITMAP info;
    GetObjectA(g_hbmSource, sizeof info, &info);
    g_sourceWidth = info.bmWidth;
    g_sourceHeight = info.bmHeight;

    // 6. Its copy as the waved picture until the first render; the spare
    //    of the picture before goes with it.
    ReleaseSpareWave();
    if (g_hbmWaved != NULL)
        DeleteObject(g_hbmWaved);
    g_hbmWaved = copy;
    g_wavedWidth = g_sourceWidth;
    g_wavedHeight = g_sourceHeight;

    // 7. The view starts afresh.
    ResetView();
    g_format = format;

    // 8. The wave starts afresh: a quarter of the height, one period across.
    //    Both lengths are shown in percent.
    const Wave wave = DefaultWave(g_sourceWidth, g_sourceHeight);
    SetCurrentWave(&wave, TRUE, TRUE);
    g_background = COLOR_NONE;

    // A picture whose wave is larger than the canvas opens fitted into it.
    int wavedWidth = 0, wavedHeight = 0;
    const SIZE room = CanvasRoom(g_hCanvasWnd);
    g_zoomFits = WavedSize(g_sourceWidth, g_sourceHeight, wave.amplitude, wave.vertical, &wavedWidth, &wavedHeight) &&
                 (wavedWidth > room.cx || wavedHeight > room.cy);

    // 9. The dialog shows the new values.
    WriteWaveSetting(g_hWaveDlg);
    ShowWindow(g_hWaveDlg, SW_SHOWNORMAL);

    // 10. The title names the file, or says the picture has none.
    SetFileName(path);
    UpdateTitle();

    // 11. Wave it.
    RenderWave();

    // 12. Done.
    SetCursor(previous);
    return TRUE;
}

// The name a save dialog proposes: the opened file without its extension;
// a picture without a file is "Untitled".
static void ProposeSaveName(char* path, int size)
{
    lstrcpynA(path, g_fileName[0] != '\0' ? g_fileName : LoadResString(IDS_UNTITLED), size);
    RemoveExtension(path);
}

BOOL OnFileSaveAs()
{
    // Nothing to save before a picture is open, nor a wave that is not there.
    // A file command ends the play.
    StopPlay();
    if (g_hbmWaved == NULL || RefuseWaveTooLarge())
        return FALSE;

    // 1. Propose the opened file without its extension.
    char path[PATH_BUFFER_SIZE];
    ProposeSaveName(path, sizeof path);

    // 2. The dialog, on the filter of the opened file's format.
    OPENFILENAMEA ofn;
    ZeroMemory(&ofn, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = g_hMainWnd;
    ofn.lpstrFilter = g_saveFilter;
    ofn.nFilterIndex = SaveAsFilterIndex((ImageFormat)g_format);
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    ofn.lpstrDefExt = "bmp";

    // 3. Save under the chosen name; a cancel does nothing. A GIF saved with
    //    the type "GIF, best colours" chosen gets them.
    if (!GetSaveFileNameA(&ofn))
        return FALSE;
    return SavePictureWith(path, (int)ofn.nFilterIndex == g_gifBestFilterIndex ? GIF_COLOURS_BEST : GIF_COLOURS_FAST);
}

BOOL SavePicture(const char* path)
{
    return SavePictureWith(path, GIF_COLOURS_FAST);
}

BOOL SavePictureWith(const char* path, GifColours colours)
{
    // Not the picture of a wave before the one the dialog holds.
    if (RefuseWaveTooLarge())
        return FALSE;

    // 1. The wait cursor.
    HCURSOR previous = SetCursor(LoadCursorA(NULL, IDC_WAIT));

    // 2. The name's extension decides the format, not the filter.
    ImageFormat format = GetImageFormat(path);

    // 3. GIF keeps at most 255 colours: ask first.
    if (format == FORMAT_GIF && ShowMessage(IDS_GIF_QUESTION, MB_ICONWARNING | MB_YESNO) == IDNO) {
        SetCursor(previous);
        return FALSE;
    }

    // 4. A GIF with transparent pixels asks for their colour. Only the waved
    //    picture itself can have them; whether it has is found on a work
    //    thread, which ends long before a progress window would show.
    //    A close of the window meanwhile stops the save, as a Cancel does.
    BOOL cancelled = FALSE;
    if (format == FORMAT_GIF && SavesWavedItself(format, g_background)) {
        OpaqueWork check = {g_hbmWaved, TRUE};
        if (!RunLongWork(IDS_PROGRESS_SAVING, path, OpaqueWorkProc, &check)) {
            SetCursor(previous);
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        cancelled = !check.opaque && !PickColor(&g_transparent, LoadResString(IDS_TRANSPARENT_TITLE));
    }

    // 5. and 6. Over the background colour (JPEG has no alpha: over white),
    //    or the waved picture itself with its alpha, written on a work
    //    thread. A saver that fails says why through the libraries or its
    //    last error; a cancelled colour needs no reason.
    BOOL saved = FALSE;
    DWORD error = 0;
    BeginFileStep();
    if (!cancelled) {
        SaveSettings settings = ProgramSaveSettings(g_dpi, g_transparent);
        settings.colours = colours;
        settings.profile = &g_profile;
        SaveWork work = {format, path, g_hbmWaved, g_background, &settings};
        saved = RunLongWork(IDS_PROGRESS_SAVING, path, SaveWorkProc, &work);
        error = saved ? 0 : GetLastError();
    }

    // 7. Say when it did not work, and why; a cancelled save is no failure
    //    to report.
    SetCursor(previous);
    if (cancelled) {
        ShowMessage(IDS_CANNOT_SAVE, MB_ICONERROR);
    } else if (!saved && error != ERROR_CANCELLED) {
        FileFailure failure = WhyNotSaved(path, format, FirstCodecError(), error);
        ShowFileFailure(IDS_CANNOT_SAVE, path, &failure);
    }

    // 8. Done, with the work's last error.
    SetLastError(error);
    return saved;
}

BOOL OnFileSaveAnimation()
{
    // Nothing to animate before a picture is open, nor a wave that is not
    // there. A file command ends the play.
    StopPlay();
    if (g_hbmSource == NULL || RefuseWaveTooLarge())
        return FALSE;

    // 1. The frames, the time per frame and the repeats.
    if (DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_ANIMATION), g_hMainWnd, AnimationDlgProc,
                        (LPARAM)&g_animation) != IDOK)
        return FALSE;

    // 2. Propose the opened file without its extension.
    char path[PATH_BUFFER_SIZE];
    ProposeSaveName(path, sizeof path);

    // 3. The file dialog, on the animation filter of the opened file's
    //    format; animated GIF, the first, for a format without one.
    OPENFILENAMEA ofn;
    ZeroMemory(&ofn, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = g_hMainWnd;
    ofn.lpstrFilter = g_animationFilter;
    ofn.nFilterIndex = AnimationFilterIndex((ImageFormat)g_format);
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    ofn.lpstrDefExt = "gif";

    // 4. Save under the chosen name; a cancel does nothing.
    if (!GetSaveFileNameA(&ofn))
        return FALSE;
    return SaveAnimation(path);
}

BOOL SaveAnimation(const char* path)
{
    // Not frames of a wave the dialog does not hold.
    if (RefuseWaveTooLarge())
        return FALSE;

    // 1. Only GIF and PNG hold an animation.
    ImageFormat format = GetAnimationFormat(path);
    if (format == FORMAT_COUNT) {
        ShowMessage(IDS_ANIM_TYPES, MB_ICONERROR);
        return FALSE;
    }

    // 2. GIF keeps at most 255 colours: ask first.
    if (format == FORMAT_GIF && ShowMessage(IDS_GIF_QUESTION, MB_ICONWARNING | MB_YESNO) == IDNO)
        return FALSE;

    // 3. Frames with transparent pixels ask for their GIF colour, as a single
    //    save does; without a background every frame keeps the alpha that
    //    the one on screen shows.
    if (format == FORMAT_GIF && g_background == COLOR_NONE && !IsBitmapOpaque(g_hbmWaved) &&
        !PickColor(&g_transparent, LoadResString(IDS_TRANSPARENT_TITLE))) {
        ShowMessage(IDS_CANNOT_SAVE, MB_ICONERROR);
        return FALSE;
    }

    // 4. Every frame the wave on screen at its own phase, smooth edges and
    //    all, made and written on a work thread; a GIF with best colours.
    HCURSOR previous = SetCursor(LoadCursorA(NULL, IDC_WAIT));
    Wave wave = CurrentWave();
    SaveSettings settings = ProgramSaveSettings(g_dpi, g_transparent);
    settings.colours = GIF_COLOURS_BEST;
    settings.profile = &g_profile;
    BeginFileStep();
    AnimationWork work = {format, path, g_hbmSource, wave, g_background, &settings, g_animation};
    BOOL saved = RunLongWork(IDS_PROGRESS_ANIMATION, path, AnimationWorkProc, &work);
    DWORD error = saved ? 0 : GetLastError();
    SetCursor(previous);

    // 5. Say when it did not work, and why; a cancelled save is no failure
    //    to report.
    if (!saved && error != ERROR_CANCELLED) {
        FileFailure failure = WhyNotSaved(path, format, FirstCodecError(), error);
        ShowFileFailure(IDS_CANNOT_SAVE, path, &failure);
    }
    SetLastError(error);
    return saved;
}

void RemoveExtension(char* path)
{
    // A bare name, without a folder, keeps its extension.
    if (PathFileName(path) == path)
        return;
    const char* dot = PathExtension(path);
    if (dot != NULL)
        path[dot - path] = '\0';
}

void SetFileName(const char* path)
{
    lstrcpynA(g_fileName, path, sizeof g_fileName);
}

void UpdateTitle()
{
    char title[1024];
    if (g_fileName[0] != '\0') {
        char name[PATH_BUFFER_SIZE];
        if (GetFileTitleA(g_fileName, name, sizeof name) != 0)
            lstrcpynA(name, g_fileName, sizeof name);
        wsprintfA(title, LoadResString(IDS_TITLE_FILE), name);
    } else if (g_hbmSource != NULL) {
        // A picture that came without a file.
        char name[PATH_BUFFER_SIZE];
        lstrcpynA(name, LoadResString(IDS_UNTITLED), sizeof name);
        wsprintfA(title, LoadResString(IDS_TITLE_FILE), name);
    } else {
        lstrcpynA(title, LoadResString(IDS_TITLE), sizeof title);
    }
    SetWindowTextA(g_hMainWnd, title);
}

BOOL PickColor(COLORREF* colour, const char* title)
{
    // The title is kept here: the shared text buffer may change meanwhile.
    char caption[1024];
    lstrcpynA(caption, title, sizeof caption);

    // 1. The chooser, starting on the current colour, with its own title.
    CHOOSECOLORA cc;
    ZeroMemory(&cc, sizeof cc);
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = g_hMainWnd;
    cc.rgbResult = *colour;
    cc.lpCustColors = g_customColors;
    cc.Flags = CC_RGBINIT | CC_ENABLEHOOK;
    cc.lCustData = (LPARAM)caption;
    cc.lpfnHook = ChooseColorHookProc;

    // 2. No colour until one is chosen.
    *colour = COLOR_NONE;

    // 3. The chosen colour.
    if (!ChooseColorA(&cc))
        return FALSE;
    *colour = cc.rgbResult;
    return TRUE;
}

UINT_PTR CALLBACK ChooseColorHookProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        const CHOOSECOLORA* cc = (const CHOOSECOLORA*)lParam;
        SetWindowTextA(dialog, (const char*)cc->lCustData);
        return TRUE;
    }
    return FALSE;
}

// Opens the first of the files dropped on the main window.
void OnDropFiles(HDROP drop)
{
    // Nothing opens while long work runs.
    if (IsLongWorkRunning()) {
        DragFinish(drop);
        return;
    }
    StopPlay();
    // Only the first file counts. A name too long for a path buffer would be
    // cut to some other name, so it is refused rather than opened.
    char path[PATH_BUFFER_SIZE];
    path[0] = '\0';
    UINT length = DragQueryFileA(drop, 0, NULL, 0);
    if (length > 0 && length < sizeof path)
        DragQueryFileA(drop, 0, path, sizeof path);
    DragFinish(drop);
    if (path[0] != '\0')
        OpenPicture(path);
    else
        ShowMessage(IDS_CANNOT_OPEN, MB_ICONERROR);
}
