// File names in any script for the tests: UTF-8 names as Windows' wide
// functions see them, and long names made of one piece repeated.
#pragma once
#include <windows.h>

#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

// The UTF-16 form of a UTF-8 text; empty when it is not valid UTF-8.
inline std::wstring Wide(const std::string& utf8)
{
    std::wstring wide(utf8.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &wide[0], (int)wide.size());
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

// text, count times over.
inline std::string Repeat(const char* text, int count)
{
    std::string result;
    for (int i = 0; i < count; i++)
        result += text;
    return result;
}

// The names in a folder as the wide functions list them, sorted, without
// "." and "..": a name the ANSI side garbled shows here as it is on disk.
inline std::vector<std::wstring> WideNamesIn(const std::string& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((Wide(folder) + L"/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}
