// Why a file did not open or was not written.
#include "road/failures.h"

#include <stdlib.h>
#include <string.h>

#include "codecs/paths.h"

// A failure of this reason, naming nothing else yet.
static FileFailure Failure(FileFailureReason reason, ImageFormat format)
{
    FileFailure failure;
    ZeroMemory(&failure, sizeof failure);
    failure.reason = reason;
    failure.format = (format >= 0 && format < FORMAT_COUNT) ? format : FORMAT_BMP;
    return failure;
}

FileFailure WhyNotOpened(const char* path, ImageFormat format, const char* libraryError)
{
    // 1. Nothing there, or a folder.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Failure(FAILURE_NO_FILE, format);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Failure(FAILURE_FOLDER, format);

    // 2. The library's own words.
    if (libraryError) {
        FileFailure failure = Failure(FAILURE_LIBRARY, format);
        failure.library = libraryError;
        return failure;
    }

    // 3. Otherwise the loader did not take it.
    return Failure(FAILURE_NOT_READABLE, format);
}

FileFailure WhyNotSaved(const char* path, ImageFormat format, const char* libraryError, DWORD error)
{
    // 1. A folder in the file's place.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Failure(FAILURE_FOLDER, format);

    // 2. No folder to hold it.
    size_t folderSize = strlen(path) + 2;
    char* folder = (char*)malloc(folderSize);
    BOOL noFolder = FALSE;
    if (folder && PathFolder(path, folder, folderSize)) {
        DWORD folderAttributes = GetFileAttributesA(folder);
        noFolder = folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    free(folder);
    if (noFolder)
        return Failure(FAILURE_NO_FOLDER, format);

    // 3. The library's own words.
    if (libraryError) {
        FileFailure failure = Failure(FAILURE_LIBRARY, format);
        failure.library = libraryError;
        return failure;
    }

    // 4. The system's message for the saver's last error, without the line
    //    end and spaces it comes with.
    FileFailure failure = Failure(FAILURE_SYSTEM, format);
    if (error && FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0,
                                failure.system, sizeof failure.system, NULL)) {
        size_t length = strlen(failure.system);
        while (length > 0 && (failure.system[length - 1] == '\n' || failure.system[length - 1] == '\r' ||
                              failure.system[length - 1] == ' '))
            failure.system[--length] = '\0';
        return failure;
    }

    // 5. Otherwise the saver gave up.
    return Failure(FAILURE_NOT_WRITTEN, format);
}
