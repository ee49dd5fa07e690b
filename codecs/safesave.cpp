// Saving without destroying what was there: the new file is written beside
// the target under a temporary name and only then moved over it.
#include "codecs/safesave.h"

#include <string.h>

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

BOOL SafeSaveCommit(SafeSave* save)
{
    // 1. The finished file takes the target's place in one move.
    if (MoveFileExA(save->tempPath, save->path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return TRUE;

    // 2. The target stays; the temporary file goes.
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

    // 2. The whole file into it.
    if (!writer(save.tempPath, context)) {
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
