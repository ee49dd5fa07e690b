#include "tests/gif/gif_support.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <unistd.h>
#endif

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every character that is not a hex digit is skipped, even inside a pair, so "4 7" gives 0x47 and
// "102030" gives three bytes. An odd last digit is dropped.
Bytes Hex(const char* text)
{
    Bytes out;
    int high = -1;
    for (const char* p = text; *p; p++) {
        int d = HexDigit(*p);
        if (d < 0)
            continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back((uint8_t)(high * 16 + d));
            high = -1;
        }
    }
    return out;
}

Bytes operator+(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::string TestFilePath(const char* suffix)
{
    std::string folder = std::string(ONDULOR_BINARY_DIR) + "/tests/gif-files";
#ifdef _WIN32
    _mkdir(folder.c_str());
#else
    mkdir(folder.c_str(), 0777);
#endif
    // There is no current test outside a running one, hence the name "none". The same test and
    // suffix give the same path, so a second file with that suffix overwrites the first.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
    }
    return folder + "/" + name + "." + suffix;
}

FILE* OpenBytes(const Bytes& bytes, const char* suffix)
{
    std::string path = TestFilePath(suffix);
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return NULL;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first so that the file is closed even after a short write.
    if (fclose(out) != 0 || !ok)
        return NULL;
    return fopen(path.c_str(), "rb");
}

Bytes ReadFileBytes(const std::string& path)
{
    return ReadBytes(path);
}

int ReadHeaderCapturing(GifRecord* gif, std::string* printed)
{
    std::string path = TestFilePath("stdout");
    // Text already waiting in the buffer must go to the real output, not into the capture; the
    // flush after GifReadHeader likewise keeps captured text from leaking out once the descriptor
    // is restored.
    fflush(stdout);
    int saved = dup(fileno(stdout));
    FILE* capture = fopen(path.c_str(), "wb");
    if (saved < 0 || !capture) {
        ADD_FAILURE() << "cannot redirect standard output";
        return GifReadHeader(gif);
    }
    dup2(fileno(capture), fileno(stdout));
    int result = GifReadHeader(gif);
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    fclose(capture);
    Bytes text = ReadFileBytes(path);
    printed->assign(text.begin(), text.end());
    return result;
}

GifRecord* OpenReader(const Bytes& bytes, int* headerResult, std::string* printed)
{
    GifRecord* gif = GifCreateReader();
    if (!gif)
        return NULL;
    gif->file = OpenBytes(bytes);
    if (!gif->file) {
        GifDestroy(gif);
        return NULL;
    }
    std::string ignored;
    *headerResult = ReadHeaderCapturing(gif, printed ? printed : &ignored);
    return gif;
}

void CloseReader(GifRecord* gif)
{
    if (!gif)
        return;
    if (gif->file)
        fclose(gif->file);
    GifDestroy(gif);
}

Bytes DecodeIndices(GifRecord* gif, size_t count, size_t extraCalls)
{
    Bytes out;
    // A call may yield no index, as at a clear code, so extra calls are allowed; the limit still
    // ends the loop on a stream that yields nothing more.
    size_t calls = count + extraCalls;
    while (out.size() < count && calls-- > 0) {
        int n = GifDecodeNext(gif);
        if (n < 0 || n > kGifPixelBufferSize) {
            ADD_FAILURE() << "GifDecodeNext returned " << n;
            break;
        }
        out.insert(out.end(), gif->pixels, gif->pixels + n);
    }
    // The last string decoded may run past count.
    if (out.size() > count)
        out.resize(count);
    return out;
}

Bytes WriteGif(const WriteJob& job)
{
    std::string path = TestFilePath("gif");
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return Bytes();
    GifRecord* gif = GifCreateWriter(GifWriteFile, file);
    if (!gif) {
        fclose(file);
        return Bytes();
    }
    gif->width = job.width;
    gif->height = job.height;
    gif->colourCount = job.colourCount;
    for (int i = 0; job.colours && i < job.colourCount; i++)
        gif->colourTable[i] = job.colours[i];
    gif->control.transparentIndex = job.transparentIndex;
    GifWriteHeader(gif);
    size_t done = 0, call = 0;
    while (done < job.indices.size()) {
        size_t n = job.indices.size() - done;
        if (!job.calls.empty()) {
            size_t want = job.calls[call < job.calls.size() ? call : job.calls.size() - 1];
            n = want < n ? want : n;
            call++;
        }
        GifWritePixels(gif, job.indices.data() + done, (uint32_t)n);
        done += n;
    }
    GifFinish(gif);
    bool ok = !ferror(file) && !gif->writeFailed;
    ok = fclose(file) == 0 && ok;
    GifDestroy(gif);
    if (!ok)
        return Bytes();
    return ReadFileBytes(path);
}

CodeWidths ReaderWidths(int m, const std::vector<int>& codes)
{
    int clear = 1 << m, width = m + 1, next = clear + 2;
    bool first = true;
    CodeWidths out;
    for (int code : codes) {
        // The width is stored before the table grows, so a code that fills a slot is itself still
        // read at the old width. With m = 2, next starts at 6; the first code after a clear adds
        // nothing, the second fills 6, the third fills 7, and the fourth is 4 bits wide.
        out.push_back(std::make_pair(code, width));
        if (code == clear) {
            width = m + 1;
            next = clear + 2;
            first = true;
        } else if (first) {
            first = false;
        } else if (next < 4097) {
            if (next == (1 << width) - 1 && width < 12)
                width++;
            next++;
        }
    }
    return out;
}

Bytes PackCodes(const CodeWidths& codes, bool terminate, int blockSize)
{
    uint32_t buffer = 0;
    int count = 0;
    Bytes data;
    for (const auto& c : codes) {
        // Fewer than 8 bits are left over here, so a 12-bit code always fits. Codes 4, 0, 6, 5 at
        // 3 bits each make 0x0B84, stored as 84 0B.
        buffer |= (uint32_t)c.first << count;
        count += c.second;
        while (count >= 8) {
            data.push_back((uint8_t)buffer);
            buffer >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        data.push_back((uint8_t)buffer);
    Bytes out;
    // blockSize must be 1 to 255, as the length goes into one byte and 0 would never advance.
    for (size_t i = 0; i < data.size(); i += (size_t)blockSize) {
        size_t n = data.size() - i < (size_t)blockSize ? data.size() - i : (size_t)blockSize;
        out.push_back((uint8_t)n);
        out.insert(out.end(), data.begin() + (long)i, data.begin() + (long)(i + n));
    }
    if (terminate)
        out.push_back(0);
    return out;
}

Bytes CodeStream(int m, const std::vector<int>& codes, bool terminate, int blockSize)
{
    return PackCodes(ReaderWidths(m, codes), terminate, blockSize);
}

Bytes ScreenWithoutTable(int width, int height, int background)
{
    Bytes out = Hex("47 49 46 38 39 61");
    Bytes rest = {(uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8),
                  0x00, (uint8_t)background, 0x00};
    return out + rest;
}

Bytes ImageDescriptor(int width, int height, int flags)
{
    return Bytes{0x2C, 0, 0, 0, 0, (uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height,
                 (uint8_t)(height >> 8), (uint8_t)flags};
}

Bytes RandomIndices(size_t count, int colours, uint32_t seed)
{
    Bytes out(count);
    for (size_t i = 0; i < count; i++) {
        // The recorded checksums of the writer tests depend on this exact sequence. The higher
        // bits are used because the low bits of such a generator repeat quickly; colours must be 1
        // to 256.
        seed = seed * 1103515245u + 12345u;
        out[i] = (uint8_t)((seed >> 16) % (uint32_t)colours);
    }
    return out;
}
