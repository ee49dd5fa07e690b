// Saving without destroying what was there: the new file is written beside
// the target under a temporary name and only then put in its place, the
// target keeping its attributes, access rights and hard links.
#include "codecs/safesave.h"

#include "codecs/progress.h"

#include <string.h>

#include "codecs/messages.h"
#include "codecs/paths.h"

BOOL SafeSaveBegin(SafeSave* save, const char* path)
{
    save->path[0] = '\0';
    save->tempPath[0] = '\0';

    // 1. The path must fit, and its folder with it.
    size_t length = path ? strlen(path) : 0;
    if (length == 0 || length >= sizeof save->path) {
        SetLastError(length ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    memcpy(save->path, path, length + 1);

    // 2. A target that cannot be replaced stays untouched: a read-only file
    //    or a folder of that name.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        save->path[0] = '\0';
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

    // 3. The folder: everything before the last separator, "." for a bare
    //    name; a root (C:\ or a lone separator) and a drive (C:) stay whole.
    //    It fits, as the whole path does.
    char folder[PATH_BUFFER_SIZE];
    PathFolder(path, folder, sizeof folder);

    // 4. An empty temporary file of a unique name in that folder. It is made
    //    with the wide call: GetTempFileNameA hands back at most MAX_PATH
    //    bytes, fewer than a long name takes in UTF-8, and cuts the rest off.
    WCHAR folderW[MAX_PATH], tempW[MAX_PATH];
    BOOL made = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, folder, -1, folderW, MAX_PATH) &&
                GetTempFileNameW(folderW, L"ond", 0, tempW);
    if (made && !WideCharToMultiByte(CP_ACP, 0, tempW, -1, save->tempPath, sizeof save->tempPath,
                                     NULL, NULL)) {
        DWORD error = GetLastError();
        DeleteFileW(tempW);
        SetLastError(error);
        made = FALSE;
    }
    if (!made) {
        DWORD error = GetLastError();
        save->path[0] = '\0';
        save->tempPath[0] = '\0';
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// What of the old file's own the new one takes over when it is replaced
// (ReplaceFileW hands over these and more on Windows; Wine's hands over none).
// ARCHIVE is not among them: the new content has not been backed up, so the
// new file is always marked for backup (MarkForBackup).
static const DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Sets ARCHIVE on the file at path, keeping its other attributes.
static void MarkForBackup(const WCHAR* path)
{
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_ARCHIVE))
        SetFileAttributesW(path, attributes | FILE_ATTRIBUTE_ARCHIVE);
}

// How a way of replacing the target went.
enum ReplaceResult {
    REPLACE_DONE,        // the new file is at the path, nothing else is left
    REPLACE_NOT_USED,    // nothing was changed: another way may be tried
    REPLACE_FAILED,      // the old file is at the path as it was; give up
};

// The full UTF-16 form of a path of the ANSI code page. FALSE when it does
// not convert or is too long for the wide calls without a prefix.
static BOOL FullWidePath(const char* path, WCHAR* full)
{
    WCHAR wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH))
        return FALSE;
    DWORD length = GetFullPathNameW(wide, MAX_PATH, full, NULL);
    return length > 0 && length < MAX_PATH;
}

// How many names (hard links) the file has; 0 when that cannot be told.
static DWORD LinkCount(const WCHAR* path)
{
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD links = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 0;
    CloseHandle(file);
    return links;
}

// A new empty file of a unique name in the temporary file's folder, for a
// copy of the old file; its full path goes to backup.
static BOOL MakeBackupName(const WCHAR* temp, WCHAR* backup)
{
    WCHAR folder[MAX_PATH];
    WCHAR* name = NULL;
    if (!GetFullPathNameW(temp, MAX_PATH, folder, &name) || name == NULL)
        return FALSE;
    *name = L'\0';
    return GetTempFileNameW(folder, L"ond", 0, backup) != 0;
}

// Copies the whole file behind from, from its start, over the start of to.
static BOOL CopyFileBytes(HANDLE from, HANDLE to)
{
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!SetFilePointerEx(from, start, NULL, FILE_BEGIN) || !SetFilePointerEx(to, start, NULL, FILE_BEGIN))
        return FALSE;
    static const DWORD CHUNK = 1 << 16;
    BYTE* buffer = (BYTE*)HeapAlloc(GetProcessHeap(), 0, CHUNK);
    if (buffer == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    BOOL ok = TRUE;
    for (;;) {
        DWORD read = 0, written = 0;
        if (!ReadFile(from, buffer, CHUNK, &read, NULL)) {
            ok = FALSE;
            break;
        }
        if (read == 0)
            break;
        if (!WriteFile(to, buffer, read, &written, NULL) || written != read) {
            if (written != read && GetLastError() == ERROR_SUCCESS)
                SetLastError(ERROR_WRITE_FAULT);
            ok = FALSE;
            break;
        }
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    return ok && SetEndOfFile(to);
}

// TRUE for the errors of a write that found no room: a full disk, a quota,
// a file that may grow no further (which Wine reports as ERROR_GEN_FAILURE).
static BOOL NoRoom(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_TOO_LARGE ||
           error == ERROR_NOT_ENOUGH_QUOTA || error == ERROR_GEN_FAILURE;
}

// Writes the new file into the target itself, so that every other name of
// it (its hard links) sees the new picture, and its attributes, access rights
// and streams stay where they are. The old bytes are copied aside first: a
// write that fails part way puts them back, and should even that fail, the
// copy stays beside the target rather than be lost. Without that copy
// nothing is written: replacing the target instead would part it from its
// other names, which would keep the old picture.
static ReplaceResult WriteIntoTarget(const WCHAR* target, const WCHAR* temp)
{
    // 1. The old bytes aside, in a file of their own beside the target; a
    //    disk without room for them is said so.
    WCHAR backup[MAX_PATH];
    if (!MakeBackupName(temp, backup))
        return REPLACE_FAILED;
    if (!CopyFileW(target, backup, FALSE)) {
        DWORD error = GetLastError();
        DeleteFileW(backup);
        if (NoRoom(error)) {
            CodecReason("not enough room to keep a copy of the old file");
            error = ERROR_DISK_FULL;
        }
        SetLastError(error);
        return REPLACE_FAILED;
    }

    // 2. The target for writing, no one else's meanwhile, and the two
    //    files to read from; the error is that of the first that fails.
    DWORD error = ERROR_SUCCESS;
    HANDLE into = CreateFileW(target, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (into == INVALID_HANDLE_VALUE)
        error = GetLastError();
    HANDLE from = CreateFileW(temp, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (from == INVALID_HANDLE_VALUE && error == ERROR_SUCCESS)
        error = GetLastError();
    HANDLE old = CreateFileW(backup, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (old == INVALID_HANDLE_VALUE && error == ERROR_SUCCESS)
        error = GetLastError();
    if (into == INVALID_HANDLE_VALUE || from == INVALID_HANDLE_VALUE || old == INVALID_HANDLE_VALUE) {
        if (into != INVALID_HANDLE_VALUE)
            CloseHandle(into);
        if (from != INVALID_HANDLE_VALUE)
            CloseHandle(from);
        if (old != INVALID_HANDLE_VALUE)
            CloseHandle(old);
        DeleteFileW(backup);
        SetLastError(error);
        return REPLACE_FAILED;
    }

    // 3. The new bytes over the old ones, all the way to the disk.
    ReplaceResult result = REPLACE_DONE;
    BOOL keepBackup = FALSE;
    if (!CopyFileBytes(from, into) || !FlushFileBuffers(into)) {
        // 4. A write that failed: the old bytes go back.
        DWORD error = GetLastError();
        keepBackup = !CopyFileBytes(old, into) || !FlushFileBuffers(into);
        SetLastError(error);
        result = REPLACE_FAILED;
    }
    CloseHandle(into);
    CloseHandle(from);
    CloseHandle(old);

    // 5. The copy of the old bytes goes, unless it is all that is left of
    //    them, and so does the new file once it is in the target.
    error = GetLastError();
    if (!keepBackup)
        DeleteFileW(backup);
    if (result == REPLACE_DONE)
        DeleteFileW(temp);
    SetLastError(error);
    return result;
}

// Replaces the target with ReplaceFileW, which gives the new file the old
// one's attributes, access rights, creation time and streams. The old file
// goes to a backup name first, so that whatever part of the replace fails,
// it can be put back.
static ReplaceResult ReplaceTarget(const WCHAR* target, const WCHAR* temp)
{
    // 1. A free name beside the target for the old file while it is replaced.
    WCHAR backup[MAX_PATH];
    if (!MakeBackupName(temp, backup))
        return REPLACE_NOT_USED;
    DeleteFileW(backup);

    // 2. The replace.
    if (ReplaceFileW(target, temp, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, NULL, NULL)) {
        DeleteFileW(backup);
        return REPLACE_DONE;
    }

    // 3. The old file left at the backup name with the path free: the new
    //    file moves into its place, or else the old one moves back.
    DWORD error = GetLastError();
    if (GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES && GetFileAttributesW(backup) != INVALID_FILE_ATTRIBUTES) {
        if (MoveFileExW(temp, target, MOVEFILE_WRITE_THROUGH)) {
            DeleteFileW(backup);
            return REPLACE_DONE;
        }
        error = GetLastError();
        MoveFileExW(backup, target, MOVEFILE_WRITE_THROUGH);
        SetLastError(error);
        return REPLACE_FAILED;
    }

    // 4. Otherwise both files are where they were.
    SetLastError(error);
    return REPLACE_NOT_USED;
}

BOOL SafeSaveCommit(SafeSave* save)
{
    // 1. A target that is there keeps what was its own. Its attributes go to
    //    the new file first, so that they travel with it whichever way it
    //    takes the target's place. A file that has other names (hard links)
    //    is written into, so that they all show the new picture, or else
    //    kept as it is; any other file is replaced with ReplaceFileW. Either
    //    way the new content is marked for backup.
    WCHAR target[MAX_PATH], temp[MAX_PATH];
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (FullWidePath(save->path, target) && FullWidePath(save->tempPath, temp))
        attributes = GetFileAttributesW(target);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DWORD tempAttributes = GetFileAttributesW(temp);
        if (tempAttributes != INVALID_FILE_ATTRIBUTES) {
            const DWORD wanted =
                (tempAttributes & ~KEPT_ATTRIBUTES) | (attributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE;
            if (wanted != tempAttributes)
                SetFileAttributesW(temp, wanted);
        }
        ReplaceResult result = LinkCount(target) > 1 ? WriteIntoTarget(target, temp) : ReplaceTarget(target, temp);
        if (result == REPLACE_DONE) {
            MarkForBackup(target);
            return TRUE;
        }
        if (result == REPLACE_FAILED) {
            DWORD error = GetLastError();
            DeleteFileA(save->tempPath);
            SetLastError(error);
            return FALSE;
        }
    }

    // 2. Where none of that can be used, the finished file takes the
    //    target's place in one move.
    if (MoveFileExA(save->tempPath, save->path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return TRUE;

    // 3. The target stays; the temporary file goes.
    DWORD error = GetLastError();
    DeleteFileA(save->tempPath);
    SetLastError(error);
    return FALSE;
}

void SafeSaveAbandon(SafeSave* save)
{
    DWORD error = GetLastError();
    if (save->tempPath[0])
        DeleteFileA(save->tempPath);
    SetLastError(error);
}

BOOL SafeSaveCloseStream(FILE* file)
{
    // The last bytes leave the stream's buffer in this flush, and a close
    // does not always report that writing them failed.
    BOOL ok = fflush(file) == 0 && !ferror(file);
    if (fclose(file) != 0)
        ok = FALSE;
    return ok;
}

BOOL SafeSaveFile(const char* path, SafeSaveWriter writer, void* context)
{
    // 1. A fresh temporary file beside the target.
    SafeSave save;
    if (!SafeSaveBegin(&save, path))
        return FALSE;

    // 2. The whole file into it. A save cancelled meanwhile fails with
    //    ERROR_CANCELLED, however far its writer came.
    CodecProgress* progress = ThreadCodecProgress();
    BOOL written = writer(save.tempPath, context);
    if (CodecCancelled(progress)) {
        written = FALSE;
        SetLastError(ERROR_CANCELLED);
    }
    if (!written) {
        SafeSaveAbandon(&save);
        return FALSE;
    }

    // 3. The finished file takes the target's place.
    return SafeSaveCommit(&save);
}

// What SafeSaveStream hands through SafeSaveFile.
struct StreamWrite {
    SafeSaveStreamWriter writer;
    void* context;
};

// Opens the temporary file as a stream, lets the writer fill it and closes it.
static BOOL WriteThroughStream(const char* tempPath, void* context)
{
    const StreamWrite* write = (const StreamWrite*)context;
    FILE* file = fopen(tempPath, "wb");
    if (!file)
        return FALSE;
    BOOL ok = write->writer(file, write->context);
    DWORD error = GetLastError();
    // Every byte must have reached the file.
    if (!SafeSaveCloseStream(file))
        ok = FALSE;
    else
        SetLastError(error);
    return ok;
}

BOOL SafeSaveStream(const char* path, SafeSaveStreamWriter writer, void* context)
{
    StreamWrite write = {writer, context};
    return SafeSaveFile(path, WriteThroughStream, &write);
}
