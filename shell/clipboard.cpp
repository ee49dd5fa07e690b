// The clipboard both ways: Copy puts the waved picture on it in the formats
// that picture programs, word processors and browsers take; Paste opens the
// first picture it holds.
#include "shell/shell.h"

#include <shlobj.h>

#include "road/road.h"
#include "shell/res/resource.h"

// The registered format of a PNG file's bytes, under the name image editors
// and browsers give it.
static UINT PngClipboardFormat()
{
    return RegisterClipboardFormatA("PNG");
}

// The first format the clipboard holds of those Paste takes, in the order it
// prefers them: the PNG with its alpha, the V5 DIB with its alpha, the plain
// DIB, then copied files. 0 when it holds none.
static UINT FirstPictureFormat()
{
    const UINT formats[] = {PngClipboardFormat(), CF_DIBV5, CF_DIB, CF_HDROP};
    for (UINT format : formats)
        if (format != 0 && IsClipboardFormatAvailable(format))
            return format;
    return 0;
}

BOOL ClipboardHasPicture()
{
    return FirstPictureFormat() != 0;
}

// The three formats Copy makes, on the work thread.
struct CopyWork {
    HGLOBAL data[3];
};

// The waved picture with its alpha as a PNG file and as a V5 DIB; flattened
// as a save without alpha is, over the background colour or white, as a
// 24-bit DIB. A picture of fewer than 32 bits is opaque and goes as it is.
// The two with alpha carry the picture's colour profile, if it has one; the
// plain DIB keeps the plain header older programs expect.
static BOOL CopyWorkProc(void* context)
{
    CopyWork* work = (CopyWork*)context;
    work->data[0] = SavePngGlobalWithProfile(g_hbmWaved, g_dpi, &g_profile);
    if (work->data[0] == NULL)
        return FALSE;
    work->data[1] = SaveDibGlobalWithProfile(g_hbmWaved, g_dpi, TRUE, &g_profile);
    if (work->data[1] == NULL)
        return FALSE;
    HBITMAP flat = FlattenPicture(g_hbmWaved, g_background);
    if (flat != NULL)
        work->data[2] = SaveDibGlobal(flat, g_dpi, FALSE);
    if (flat != NULL && flat != g_hbmWaved)
        DeleteObject(flat);
    return work->data[2] != NULL;
}

// The name the progress window gives the picture: its file's, or the
// untitled text for one without a file.
static void ProgressName(char* name)
{
    if (g_fileName[0] != '\0')
        lstrcpynA(name, g_fileName, PATH_BUFFER_SIZE);
    else
        lstrcpynA(name, LoadResString(IDS_UNTITLED), PATH_BUFFER_SIZE);
}

BOOL OnEditCopy()
{
    // Nothing to copy before a picture is open, nor a wave that is not there.
    if (g_hbmWaved == NULL || RefuseWaveTooLarge())
        return FALSE;

    // 1. The wait cursor while the formats are made on a work thread.
    HCURSOR previous = SetCursor(LoadCursorA(NULL, IDC_WAIT));
    const UINT formats[] = {PngClipboardFormat(), CF_DIBV5, CF_DIB};
    CopyWork work;
    ZeroMemory(&work, sizeof work);
    char name[PATH_BUFFER_SIZE];
    ProgressName(name);
    BOOL ok = RunLongWork(IDS_PROGRESS_COPYING, name, CopyWorkProc, &work);
    const DWORD error = ok ? 0 : GetLastError();

    // 2. All of them in place of what the clipboard held, or, when one
    //    cannot be made or the copy was cancelled, none: the clipboard keeps
    //    what it had.
    ok = ok && work.data[0] != NULL && work.data[1] != NULL && work.data[2] != NULL && formats[0] != 0 &&
         OpenClipboard(g_hMainWnd);
    if (ok) {
        EmptyClipboard();
        for (int i = 0; i < 3; i++) {
            if (SetClipboardData(formats[i], work.data[i]) != NULL)
                work.data[i] = NULL;  // the clipboard's own now
            else
                ok = FALSE;
        }
        CloseClipboard();
    }

    // 3. What the clipboard did not take.
    for (HGLOBAL block : work.data)
        if (block != NULL)
            GlobalFree(block);
    SetCursor(previous);
    if (error != 0)
        SetLastError(error);  // a cancel stays a cancel for the caller
    return ok;
}

// The first name in a list of copied files (a DROPFILES block) whose
// extension is a picture format's, or whose content starts with a picture
// format's signature, in path. The block is read only within
// its size: a list whose names run past it ends there.
static BOOL FirstPictureFile(HANDLE drop, char* path)
{
    if (drop == NULL)
        return FALSE;
    const SIZE_T size = GlobalSize(drop);
    const BYTE* bytes = (const BYTE*)GlobalLock(drop);
    if (bytes == NULL)
        return FALSE;

    BOOL found = FALSE;
    if (size >= sizeof(DROPFILES)) {
        const DROPFILES* header = (const DROPFILES*)bytes;
        const SIZE_T unit = header->fWide ? sizeof(WCHAR) : 1;
        SIZE_T at = header->pFiles;
        while (!found && at >= sizeof(DROPFILES) && at < size) {
            // 1. One name, up to its NUL inside the block; an empty one ends the list.
            SIZE_T count = 0;
            BOOL ended = FALSE;
            while (!ended && (size - at) / unit > count) {
                const BYTE* c = bytes + at + count * unit;
                ended = unit == 1 ? c[0] == 0 : (c[0] == 0 && c[1] == 0);
                if (!ended)
                    count++;
            }
            if (!ended || count == 0)
                break;

            // 2. In the program's code page; a name too long for a path
            //    buffer would be cut to some other name, so it is passed by.
            int length = 0;
            if (unit == 1 && count < (SIZE_T)PATH_BUFFER_SIZE) {
                memcpy(path, bytes + at, count);
                length = (int)count;
            } else if (unit != 1 && count < (SIZE_T)PATH_BUFFER_SIZE) {
                length = WideCharToMultiByte(CP_ACP, 0, (LPCWSTR)(bytes + at), (int)count, path,
                                             PATH_BUFFER_SIZE - 1, NULL, NULL);
            }
            path[length] = '\0';
            ImageFormat format;
            found = length > 0 && (FindImageFormat(path, &format) || SniffImageFormat(path, &format));
            at += (count + 1) * unit;
        }
    }
    GlobalUnlock(drop);
    return found;
}

// A paste's work: the clipboard's block copied out, then decoded and its
// first waved picture made, on the work thread. The window's thread keeps
// the clipboard open only until the copy is done.
struct PasteWork {
    const BYTE* block;      // the clipboard's locked block, read until copied is set
    SIZE_T size;            // its size
    volatile LONG copied;   // 1 once the work no longer reads block
    BYTE* bytes;            // the block's copy, the work's own
    BOOL png;
    float dpi;
    ColourProfile profile;
    HBITMAP picture;
    HBITMAP copy;           // the first waved picture, a plain copy of picture
};

static BOOL PasteWorkProc(void* context)
{
    // 1. The block's bytes, copied within its size so that they outlive the
    //    open clipboard; the window's thread closes it as soon as they are.
    PasteWork* work = (PasteWork*)context;
    work->bytes = work->size > 0 ? (BYTE*)HeapAlloc(GetProcessHeap(), 0, work->size) : NULL;
    if (work->bytes != NULL)
        memcpy(work->bytes, work->block, work->size);
    InterlockedExchange(&work->copied, 1);
    if (work->bytes == NULL)
        return FALSE;

    // 2. Decoded.
    work->picture = work->png ? LoadPngMemoryWithProfile(work->bytes, work->size, &work->dpi, &work->profile)
                              : LoadDibMemoryWithProfile(work->bytes, work->size, &work->dpi, &work->profile);
    if (work->picture == NULL)
        return FALSE;

    // 3. The first waved picture, unless a cancel came as the decoding ended.
    return CopyLoadedPicture(work->picture, &work->copy);
}

// The paste whose clipboard is still open, and the block it has locked.
static const PasteWork* s_pasteWork = NULL;
static HANDLE s_pasteBlock = NULL;

// Lets the clipboard go: the block unlocked, the clipboard closed.
static void ReleasePasteClipboard()
{
    if (s_pasteWork == NULL)
        return;
    GlobalUnlock(s_pasteBlock);
    CloseClipboard();
    s_pasteWork = NULL;
    s_pasteBlock = NULL;
}

// Lets the clipboard go as soon as the paste's work has copied its block.
static void CALLBACK PasteClipboardTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (s_pasteWork != NULL && s_pasteWork->copied)
        ReleasePasteClipboard();
}

// How often the window's thread looks whether the block has been copied.
static const UINT kPasteCopyPollMs = 10;

BOOL OnEditPaste()
{
    // 1. The clipboard, open only while its data is read; a paste ends the play.
    StopPlay();
    if (!OpenClipboard(g_hMainWnd))
        return FALSE;
    HCURSOR previous = SetCursor(LoadCursorA(NULL, IDC_WAIT));

    // 2. The first picture format it holds; with none, nothing happens.
    const UINT format = FirstPictureFormat();
    if (format == 0) {
        CloseClipboard();
        SetCursor(previous);
        return FALSE;
    }

    // 3. Copied files: the first picture among them opens as that file
    //    does, name and all, on the work thread of an open. A list without
    //    one fails like a file that does not open.
    if (format == CF_HDROP) {
        char path[PATH_BUFFER_SIZE];
        const BOOL found = FirstPictureFile(GetClipboardData(CF_HDROP), path);
        CloseClipboard();
        if (!found)
            return OpenLoadedPicture(NULL, (ImageFormat)g_format, 0, g_transparent, NULL, "", previous);
        SetCursor(previous);
        return OpenPicture(path);
    }

    // 4. The picture's block, locked here while the clipboard is open.
    PasteWork work = {};
    work.png = format == PngClipboardFormat();
    HANDLE data = GetClipboardData(format);
    work.block = data != NULL ? (const BYTE*)GlobalLock(data) : NULL;
    work.size = work.block != NULL ? GlobalSize(data) : 0;

    // 5. Copied out and decoded on a work thread; the clipboard closes as
    //    soon as the copy is done. A cancelled paste leaves the picture on
    //    screen as it was and says nothing.
    BOOL loaded = FALSE;
    DWORD error = 0;
    if (work.block != NULL) {
        s_pasteWork = &work;
        s_pasteBlock = data;
        UINT_PTR timer = SetTimer(NULL, 0, kPasteCopyPollMs, PasteClipboardTimerProc);
        // The pasted picture has no name yet, whatever was open before.
        char name[PATH_BUFFER_SIZE];
        lstrcpynA(name, LoadResString(IDS_UNTITLED), sizeof name);
        loaded = RunLongWork(IDS_PROGRESS_PASTING, name, PasteWorkProc, &work);
        error = loaded ? 0 : GetLastError();
        if (timer != 0)
            KillTimer(NULL, timer);
        ReleasePasteClipboard();
    } else {
        CloseClipboard();
    }
    if (work.bytes != NULL)
        HeapFree(GetProcessHeap(), 0, work.bytes);
    if (!loaded) {
        if (work.picture != NULL)
            DeleteObject(work.picture);
        if (work.copy != NULL)
            DeleteObject(work.copy);
        work.picture = work.copy = NULL;
    }
    if (!loaded && error == ERROR_CANCELLED) {
        FreeColourProfile(&work.profile);
        SetCursor(previous);
        return FALSE;
    }

    // 6. Opened like a file, but without a name; Save As keeps proposing the
    //    type it did.
    return OpenLoadedPictureWithCopy(work.picture, work.copy, (ImageFormat)g_format, work.dpi, g_transparent,
                                     &work.profile, "", previous);
}
