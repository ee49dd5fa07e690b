// Another program on the same clipboard, for the clipboard tests: it puts
// blocks of bytes or a list of copied files on the clipboard and reads back
// what is there, as any program beside Ondulor would.
//
//   clipboard_peer put FORMAT FILE [FORMAT FILE ...]  the bytes of each FILE as FORMAT
//   clipboard_peer get FORMAT FILE                     the block of FORMAT into FILE
//   clipboard_peer empty                               nothing on the clipboard
//
// FORMAT is PNG (the registered format), DIB, DIBV5, TEXT (CF_UNICODETEXT),
// HDROP (CF_HDROP, the file's bytes as they are) or FILES (CF_HDROP), whose
// FILE is a list of paths joined by '|' that are put as copied files.
// Exit code 0 on success, 2 when the format to get is not there, 1 otherwise.
#include <windows.h>
#include <shlobj.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

static UINT FormatNamed(const char* name)
{
    if (strcmp(name, "PNG") == 0)
        return RegisterClipboardFormatA("PNG");
    if (strcmp(name, "DIB") == 0)
        return CF_DIB;
    if (strcmp(name, "DIBV5") == 0)
        return CF_DIBV5;
    if (strcmp(name, "TEXT") == 0)
        return CF_UNICODETEXT;
    if (strcmp(name, "FILES") == 0 || strcmp(name, "HDROP") == 0)
        return CF_HDROP;
    return 0;
}

static bool ReadWhole(const char* path, std::vector<char>* bytes)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    fclose(file);
    return true;
}

static HGLOBAL BlockOf(const void* bytes, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
    void* p = block ? GlobalLock(block) : NULL;
    if (!p)
        return NULL;
    memcpy(p, bytes, size);
    GlobalUnlock(block);
    return block;
}

// A list of copied files as the shell puts it: a DROPFILES header, then the
// wide names, each ended by a NUL, and one more NUL.
static std::vector<char> DropListOf(const char* paths)
{
    std::vector<char> bytes(sizeof(DROPFILES), 0);
    DROPFILES* header = (DROPFILES*)bytes.data();
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::string list = paths;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find('|', start);
        if (end == std::string::npos)
            end = list.size();
        std::string path = list.substr(start, end - start);
        wchar_t wide[1024];
        int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 1024);
        bytes.insert(bytes.end(), (char*)wide, (char*)(wide + n));
        start = end + 1;
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The clipboard, opened for a window of this program: a clipboard emptied
// for no window takes no data.
static HWND OpenForWindow()
{
    HWND window = CreateWindowExA(0, "STATIC", "clipboard peer", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                  GetModuleHandleA(NULL), NULL);
    for (int attempt = 0; attempt < 100; attempt++) {
        if (OpenClipboard(window))
            return window;
        Sleep(20);  // another program has it open for a moment
    }
    fprintf(stderr, "cannot open the clipboard\n");
    return NULL;
}

static int Put(int argc, char** argv)
{
    if (argc % 2 != 0)
        return 1;
    if (!OpenForWindow())
        return 1;
    EmptyClipboard();
    int status = 0;
    for (int i = 0; i < argc; i += 2) {
        UINT format = FormatNamed(argv[i]);
        std::vector<char> bytes;
        if (strcmp(argv[i], "FILES") == 0)
            bytes = DropListOf(argv[i + 1]);
        else if (format == 0 || !ReadWhole(argv[i + 1], &bytes)) {
            fprintf(stderr, "cannot put %s from %s\n", argv[i], argv[i + 1]);
            status = 1;
            continue;
        }
        if (format == CF_UNICODETEXT)
            bytes.insert(bytes.end(), 2, 0);
        HGLOBAL block = BlockOf(bytes.data(), bytes.size());
        if (!block || !SetClipboardData(format, block)) {
            fprintf(stderr, "SetClipboardData %s failed\n", argv[i]);
            status = 1;
        }
    }
    CloseClipboard();
    return status;
}

static int Get(const char* name, const char* path)
{
    UINT format = FormatNamed(name);
    if (format == 0 || !OpenForWindow())
        return 1;
    int status = 2;
    HANDLE block = IsClipboardFormatAvailable(format) ? GetClipboardData(format) : NULL;
    const void* bytes = block ? GlobalLock(block) : NULL;
    if (bytes) {
        FILE* file = fopen(path, "wb");
        size_t size = GlobalSize(block);
        status = file && fwrite(bytes, 1, size, file) == size ? 0 : 1;
        if (file && fclose(file) != 0)
            status = 1;
        GlobalUnlock(block);
    }
    CloseClipboard();
    return status;
}

static int Empty()
{
    if (!OpenForWindow())
        return 1;
    EmptyClipboard();
    CloseClipboard();
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "put") == 0)
        return Put(argc - 2, argv + 2);
    if (argc == 4 && strcmp(argv[1], "get") == 0)
        return Get(argv[2], argv[3]);
    if (argc == 2 && strcmp(argv[1], "empty") == 0)
        return Empty();
    fprintf(stderr, "usage: clipboard_peer put|get|empty ...\n");
    return 1;
}
