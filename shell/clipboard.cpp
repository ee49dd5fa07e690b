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

// The bytes of the clipboard's block of a PNG or DIB format, copied out
// within the block's size so that they outlive the open clipboard, or NULL.
// The clipboard is open.
static BYTE* CopyClipboardBytes(UINT format, SIZE_T* size)
{
    *size = 0;
    HANDLE data = GetClipboardData(format);
    if (data == NULL)
        return NULL;
    const SIZE_T length = GlobalSize(data);
    const void* bytes = GlobalLock(data);
    if (bytes == NULL)
        return NULL;
    BYTE* copy = length > 0 ? (BYTE*)HeapAlloc(GetProcessHeap(), 0, length) : NULL;
    if (copy != NULL) {
        memcpy(copy, bytes, length);
        *size = length;
    }
    GlobalUnlock(data);
    return copy;
}

// A paste's decoding, on the work thread.
struct PasteWork {
    const BYTE* bytes;
    SIZE_T size;
    BOOL png;
    float dpi;
    ColourProfile profile;
    HBITMAP picture;
};

static BOOL PasteWorkProc(void* context)
{
    PasteWork* work = (PasteWork*)context;
    work->picture = work->png ? LoadPngMemoryWithProfile(work->bytes, work->size, &work->dpi, &work->profile)
                              : LoadDibMemoryWithProfile(work->bytes, work->size, &work->dpi, &work->profile);
    return work->picture != NULL;
}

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

    // 4. The picture's bytes, copied out before the clipboard closes.
    PasteWork work;
    work.size = 0;
    work.bytes = CopyClipboardBytes(format, &work.size);
    work.png = format == PngClipboardFormat();
    work.dpi = 0;
    work.profile = ColourProfile();
    work.picture = NULL;
    CloseClipboard();

    // 5. Decoded on a work thread. A cancelled paste leaves the picture on
    //    screen as it was and says nothing.
    BOOL loaded = FALSE;
    DWORD error = 0;
    if (work.bytes != NULL) {
        char name[PATH_BUFFER_SIZE];
        ProgressName(name);
        loaded = RunLongWork(IDS_PROGRESS_PASTING, name, PasteWorkProc, &work);
        error = loaded ? 0 : GetLastError();
        HeapFree(GetProcessHeap(), 0, (void*)work.bytes);
    }
    if (!loaded && error == ERROR_CANCELLED) {
        if (work.picture != NULL)
            DeleteObject(work.picture);
        FreeColourProfile(&work.profile);
        SetCursor(previous);
        return FALSE;
    }

    // 6. Opened like a file, but without a name; Save As keeps proposing the
    //    type it did.
    return OpenLoadedPicture(work.picture, (ImageFormat)g_format, work.dpi, g_transparent, &work.profile, "",
                             previous);
}
