// Folders and files of the build tree for the tests: a fresh folder per case,
// the names in a folder, whole files read and written.
#pragma once
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// The names in a folder, files and folders alike, without "." and "..".
inline std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "/*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
                names.push_back(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return names;
}

// An empty folder for one test case, under the build tree in a folder of the
// running test program: tests/files/PROGRAM/name. Read-only files and empty
// folders left in it by an earlier run go too.
inline std::string FreshDir(const std::string& name)
{
    char program[MAX_PATH] = "";
    GetModuleFileNameA(NULL, program, sizeof program);
    std::string base = program;
    base = base.substr(base.find_last_of("\\/") + 1);
    base = base.substr(0, base.rfind('.'));
    std::string tests = std::string(ONDULOR_BINARY_DIR) + "/tests";
    CreateDirectoryA(tests.c_str(), NULL);
    CreateDirectoryA((tests + "/files").c_str(), NULL);
    CreateDirectoryA((tests + "/files/" + base).c_str(), NULL);
    std::string dir = tests + "/files/" + base + "/" + name;
    CreateDirectoryA(dir.c_str(), NULL);
    for (const std::string& file : FilesIn(dir)) {
        std::string path = dir + "/" + file;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path.c_str()))
            RemoveDirectoryA(path.c_str());
    }
    return dir;
}

inline bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

// Writes the file anew; false when it could not be written whole.
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}
