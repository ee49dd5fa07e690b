// The Edit menu's Copy and Paste against another program on the same
// clipboard (tests/shell/clipboard_peer.cpp, run in the same Wine prefix):
// what Copy leaves is read back by the peer and decoded here with libpng and
// by hand, pixel for pixel; what the peer puts is pasted and compared with
// the picture it was made of; bad data shows "Cannot open file." and keeps
// the picture; the grey states follow the picture and the clipboard.
#include <windows.h>
#include <shlobj.h>

#include <png.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/codecs.h"
#include "shell/res/resource.h"
#include "shell/shell.h"
#include "tests/shell/shell_support.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// --- The peer -----------------------------------------------------------

std::string PeerPath()
{
    std::string path = std::string(ONDULOR_BINARY_DIR) + "/tests/clipboard_peer.exe";
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Runs the peer with these arguments, the program's messages pumped
// meanwhile (emptying the clipboard asks its owner, the main window); its
// exit code, or -1 when it did not run or end.
int RunPeer(const std::vector<std::string>& args)
{
    std::string line = "\"" + PeerPath() + "\"";
    for (const std::string& arg : args)
        line += " \"" + arg + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    if (!CreateProcessA(NULL, command.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        ADD_FAILURE() << "cannot start " << line;
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD start = GetTickCount();
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
        Pump();
        if (GetTickCount() - start > 60000) {
            TerminateProcess(process.hProcess, 1);
            ADD_FAILURE() << "the peer did not end: " << line;
            break;
        }
    }
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    Pump();
    return (int)code;
}

// One block for the peer to put: a format name of the peer and its bytes,
// or for FILES the paths of the copied files.
struct Block {
    const char* format;
    Bytes bytes;
    std::vector<std::string> files;
};

Block Files(const std::vector<std::string>& paths) { return {"FILES", {}, paths}; }

// The peer puts these blocks, and only these, on the clipboard.
void PeerPuts(const std::vector<Block>& blocks)
{
    std::vector<std::string> args = {"put"};
    for (size_t i = 0; i < blocks.size(); i++) {
        args.push_back(blocks[i].format);
        if (!blocks[i].files.empty()) {
            std::string list;
            for (const std::string& path : blocks[i].files)
                list += (list.empty() ? "" : "|") + path;
            args.push_back(list);
            continue;
        }
        std::string path = TestFolder() + "block" + std::to_string(i) + ".bin";
        ASSERT_TRUE(WriteBytes(path, blocks[i].bytes));
        args.push_back(path);
    }
    ASSERT_EQ(RunPeer(args), 0);
}

void PeerEmpties() { ASSERT_EQ(RunPeer({"empty"}), 0); }

// The block of the format as the peer reads it; false when it is not there.
bool PeerGets(const char* format, Bytes* bytes)
{
    std::string path = TestFolder() + "got.bin";
    DeleteFileA(path.c_str());
    if (RunPeer({"get", format, path}) != 0)
        return false;
    *bytes = ReadBytes(path);
    return true;
}

// --- Pictures -----------------------------------------------------------

// A picture as 0xAARRGGBB words, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<DWORD> argb;
    DWORD At(int x, int y) const { return argb[(size_t)y * width + x]; }
};

bool operator==(const Picture& a, const Picture& b)
{
    return a.width == b.width && a.height == b.height && a.argb == b.argb;
}

std::ostream& operator<<(std::ostream& out, const Picture& p)
{
    return out << p.width << "x" << p.height << " picture";
}

// The pixels of a bitmap; one of 24 bits or fewer is opaque.
Picture PictureOf(HBITMAP bitmap)
{
    Picture picture;
    BITMAP bm;
    if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) != sizeof bm)
        return picture;
    picture.width = bm.bmWidth;
    picture.height = bm.bmHeight;
    picture.argb.resize((size_t)bm.bmWidth * bm.bmHeight);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = bm.bmWidth;
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(NULL);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, bm.bmHeight, picture.argb.data(), &info, DIB_RGB_COLORS), bm.bmHeight);
    ReleaseDC(NULL, dc);
    if (bm.bmBitsPixel < 32)
        for (DWORD& pixel : picture.argb)
            pixel |= 0xFF000000;
    return picture;
}

// A width x height picture of distinct colours, with alpha 255 except in a
// transparent column and a half-transparent row.
Picture MakeFixture(int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            DWORD alpha = x == 1 ? 0 : y == 2 ? 0x80 : 0xFF;
            p.argb.push_back(alpha << 24 | (DWORD)(x * 30) << 16 | (DWORD)(y * 40) << 8 | (DWORD)(200 - x * y));
        }
    }
    return p;
}

Picture Opaque(Picture p)
{
    for (DWORD& pixel : p.argb)
        pixel |= 0xFF000000;
    return p;
}

HBITMAP BitmapOf(const Picture& p)
{
    return MakePicture(p.width, p.height, 32, [&](int x, int y) { return p.At(x, y); });
}

// A PNG file of the picture, written by libpng's own simplified writer.
Bytes PngOf(const Picture& p)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, NULL, &size, 0, p.argb.data(), 0, NULL));
    Bytes bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, p.argb.data(), 0, NULL));
    bytes.resize(size);
    return bytes;
}

// A PNG file decoded by libpng's own simplified reader, alpha not
// multiplied into the colours.
Picture PictureOfPng(const Bytes& bytes)
{
    Picture p;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return p;
    }
    image.format = PNG_FORMAT_BGRA;
    p.width = image.width;
    p.height = image.height;
    p.argb.resize((size_t)p.width * p.height);
    EXPECT_TRUE(png_image_finish_read(&image, NULL, p.argb.data(), 0, NULL)) << image.message;
    return p;
}

// The horizontal density of a PNG's pHYs chunk (unit metre), 0 without one.
DWORD PngPixelsPerMetre(const Bytes& bytes)
{
    for (size_t at = 8; at + 12 <= bytes.size();) {
        DWORD length = (DWORD)bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        if (memcmp(&bytes[at + 4], "pHYs", 4) == 0 && length == 9 && at + 17 <= bytes.size() && bytes[at + 16] == 1)
            return (DWORD)bytes[at + 8] << 24 | bytes[at + 9] << 16 | bytes[at + 10] << 8 | bytes[at + 11];
        at += 12 + (size_t)length;
    }
    return 0;
}

DWORD Read32(const Bytes& b, size_t at)
{
    return at + 4 <= b.size() ? (DWORD)b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (DWORD)b[at + 3] << 24 : 0;
}

// A packed DIB of the picture, bottom-up: 24 bits behind a 40-byte header,
// or 32 bits with alpha behind a V5 header with bit-field masks.
Bytes DibOf(const Picture& p, int bits, LONG pelsPerMetre = 0)
{
    const DWORD headerBytes = bits == 32 ? sizeof(BITMAPV5HEADER) : sizeof(BITMAPINFOHEADER);
    const size_t stride = ((size_t)p.width * bits + 31) / 32 * 4;
    Bytes bytes(headerBytes + stride * p.height, 0);
    BITMAPV5HEADER header = {};
    header.bV5Size = headerBytes;
    header.bV5Width = p.width;
    header.bV5Height = p.height;
    header.bV5Planes = 1;
    header.bV5BitCount = (WORD)bits;
    header.bV5Compression = bits == 32 ? BI_BITFIELDS : BI_RGB;
    header.bV5XPelsPerMeter = header.bV5YPelsPerMeter = pelsPerMetre;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    memcpy(bytes.data(), &header, headerBytes);
    for (int y = 0; y < p.height; y++) {
        uint8_t* row = &bytes[headerBytes + stride * (p.height - 1 - y)];
        for (int x = 0; x < p.width; x++) {
            DWORD c = p.At(x, y);
            memcpy(row + (size_t)x * (bits / 8), &c, bits / 8);
        }
    }
    return bytes;
}

// The V5 DIB of DibOf with its three masks repeated behind the header, the
// layout Windows gives a V5 DIB it makes from a 40-byte bit-field one.
Bytes DibWithMasksBehind(const Picture& p, LONG pelsPerMetre)
{
    Bytes bytes = DibOf(p, 32, pelsPerMetre);
    const Bytes masks(bytes.begin() + 40, bytes.begin() + 52);
    bytes.insert(bytes.begin() + sizeof(BITMAPV5HEADER), masks.begin(), masks.end());
    return bytes;
}

// The rows of a packed DIB as Copy writes them (bottom-up, no colour
// table), read by hand after its headerBytes-byte header.
Picture PictureOfDib(const Bytes& b, DWORD headerBytes, int bits)
{
    Picture p;
    p.width = (LONG)Read32(b, 4);
    p.height = (LONG)Read32(b, 8);
    const size_t stride = ((size_t)p.width * bits + 31) / 32 * 4;
    if (p.width <= 0 || p.height <= 0 || b.size() != headerBytes + stride * p.height) {
        ADD_FAILURE() << "a DIB of " << b.size() << " bytes";
        return Picture();
    }
    for (int y = 0; y < p.height; y++) {
        const uint8_t* row = &b[headerBytes + stride * (p.height - 1 - y)];
        for (int x = 0; x < p.width; x++) {
            DWORD c = bits == 32 ? 0 : 0xFF000000;
            memcpy(&c, row + (size_t)x * (bits / 8), bits / 8);
            p.argb.push_back(c);
        }
    }
    return p;
}

// The picture flattened over a background colour (0x00RRGGBB): opaque
// pixels keep their colour, transparent ones take the background's, and the
// others lie within one step of the blend.
void ExpectFlattened(const Picture& flat, const Picture& picture, DWORD background)
{
    ASSERT_EQ(flat.width, picture.width);
    ASSERT_EQ(flat.height, picture.height);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            const DWORD c = picture.At(x, y), a = c >> 24, got = flat.At(x, y);
            ASSERT_EQ(got >> 24, 0xFFu);
            for (int shift = 0; shift < 24; shift += 8) {
                const int blend = (int)((((c >> shift) & 0xFF) * a + ((background >> shift) & 0xFF) * (255 - a)) / 255.0 + 0.5);
                const int channel = (int)((got >> shift) & 0xFF);
                if (a == 0 || a == 255)
                    ASSERT_EQ(channel, blend) << x << "," << y;
                else
                    ASSERT_NEAR(channel, blend, 1) << x << "," << y;
            }
        }
    }
}

// --- The program --------------------------------------------------------

class ClipboardTest : public ShellTest {
protected:
    void SetUp() override { PeerEmpties(); }
};

std::string UntitledTitle()
{
    return Localized(StringText(IDS_UNTITLED)) + " - Ondulor by Velbrunn";
}

std::string SavePng(const char* name, HBITMAP bitmap, float dpi = 0)
{
    std::string path = TestFolder() + name;
    DeleteFileA(path.c_str());
    EXPECT_TRUE(SavePngFile(path.c_str(), bitmap, dpi)) << path;
    DeleteObject(bitmap);
    return path;
}

// The fixture at 300 dpi, opened from a PNG file and waved as it opens.
void OpenFixture()
{
    ASSERT_TRUE(OpenPicture(SavePng("fixture.png", BitmapOf(MakeFixture(9, 6)), 300).c_str()));
}

void ExpectCannotOpen(const ModalSeen& seen)
{
    EXPECT_EQ(seen.text, Localized(StringText(IDS_CANNOT_OPEN)));
    EXPECT_EQ(seen.icon, LoadIconA(NULL, IDI_HAND));
    EXPECT_EQ(seen.owner, g_hMainWnd);
}

// Posts a key with Ctrl held to the main window and runs it through the loop.
void CtrlKey(int key)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SetFocus(g_hMainWnd);
    PostMessageA(g_hMainWnd, WM_KEYDOWN, key, 1);
    PostMessageA(g_hMainWnd, WM_KEYUP, key, 0xC0000001);
    Pump();
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// --- Copy ---------------------------------------------------------------

TEST_F(ClipboardTest, CopyLeavesTheWavedPictureAsPngV5DibAndFlatDib)
{
    ASSERT_EQ(StartProgram(), 0);
    OpenFixture();
    const Picture waved = PictureOf(g_hbmWaved);
    ASSERT_GT(waved.height, 6);  // the wave's transparent margins
    Command(IDM_COPY);

    // The PNG, alpha and all, with the picture's resolution.
    Bytes png;
    ASSERT_TRUE(PeerGets("PNG", &png));
    EXPECT_EQ(PictureOfPng(png), waved);
    EXPECT_EQ(PngPixelsPerMetre(png), 11811u);

    // The V5 DIB: 32 bits, the masks of blue, green, red and alpha bytes, sRGB.
    Bytes v5;
    ASSERT_TRUE(PeerGets("DIBV5", &v5));
    ASSERT_GE(v5.size(), sizeof(BITMAPV5HEADER));
    BITMAPV5HEADER header;
    memcpy(&header, v5.data(), sizeof header);
    EXPECT_EQ(header.bV5Size, sizeof(BITMAPV5HEADER));
    EXPECT_EQ(header.bV5BitCount, 32);
    EXPECT_EQ(header.bV5Compression, (DWORD)BI_BITFIELDS);
    EXPECT_EQ(header.bV5RedMask, 0x00FF0000u);
    EXPECT_EQ(header.bV5GreenMask, 0x0000FF00u);
    EXPECT_EQ(header.bV5BlueMask, 0x000000FFu);
    EXPECT_EQ(header.bV5AlphaMask, 0xFF000000u);
    EXPECT_EQ(header.bV5CSType, 0x73524742u);  // "sRGB"
    EXPECT_EQ(header.bV5XPelsPerMeter, 11811);
    EXPECT_EQ(PictureOfDib(v5, sizeof(BITMAPV5HEADER), 32), waved);

    // The plain DIB: 24 bits over white.
    Bytes dib;
    ASSERT_TRUE(PeerGets("DIB", &dib));
    EXPECT_EQ(Read32(dib, 0), sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(Read32(dib, 12) >> 16, 24u);
    EXPECT_EQ(Read32(dib, 16), (DWORD)BI_RGB);
    EXPECT_EQ((LONG)Read32(dib, 24), 11811);
    ExpectFlattened(PictureOfDib(dib, sizeof(BITMAPINFOHEADER), 24), waved, 0xFFFFFF);

    // With a background colour the plain DIB is over it; the PNG keeps its alpha.
    ExpectModal(ChooseColour(RGB(0x20, 0x90, 0xE0)));
    Command(IDM_BACKGROUNDCOLOR);
    Command(IDM_COPY);
    ASSERT_TRUE(PeerGets("DIB", &dib));
    ExpectFlattened(PictureOfDib(dib, sizeof(BITMAPINFOHEADER), 24), waved, 0x2090E0);
    ASSERT_TRUE(PeerGets("PNG", &png));
    EXPECT_EQ(PictureOfPng(png), waved);
}

TEST_F(ClipboardTest, CopyAndPasteItemsFollowThePictureAndTheClipboard)
{
    ASSERT_EQ(StartProgram(), 0);
    EXPECT_TRUE(ItemState(IDM_COPY).grayed);
    EXPECT_TRUE(ItemState(IDM_PASTE).grayed);

    // Text is no picture.
    PeerPuts({{"TEXT", {'h', 0, 'i', 0}}});
    EXPECT_TRUE(ItemState(IDM_PASTE).grayed);

    // Each of the formats Paste takes.
    const std::string bmp = SolidBmp("copied.bmp", 4, 4, 0x00FF00);
    const Picture small = MakeFixture(3, 3);
    const std::vector<std::vector<Block>> formats = {
        {{"PNG", PngOf(small)}}, {{"DIBV5", DibOf(small, 32)}}, {{"DIB", DibOf(small, 24)}}};
    for (const std::vector<Block>& blocks : formats) {
        PeerPuts(blocks);
        EXPECT_FALSE(ItemState(IDM_PASTE).grayed) << blocks[0].format;
    }
    PeerPuts({Files({bmp})});
    EXPECT_FALSE(ItemState(IDM_PASTE).grayed);
    PeerEmpties();
    EXPECT_TRUE(ItemState(IDM_PASTE).grayed);

    // Ctrl+C and Ctrl+V do nothing while their items are grey.
    CtrlKey('C');
    CtrlKey('V');
    Bytes got;
    EXPECT_FALSE(PeerGets("PNG", &got));
    EXPECT_EQ(g_hbmSource, (HBITMAP)NULL);

    // With a picture, Ctrl+C copies it; then Ctrl+V pastes it.
    ASSERT_TRUE(OpenPicture(bmp.c_str()));
    EXPECT_FALSE(ItemState(IDM_COPY).grayed);
    CtrlKey('C');
    ASSERT_TRUE(PeerGets("PNG", &got));
    EXPECT_EQ(PictureOfPng(got), PictureOf(g_hbmWaved));
    HBITMAP before = g_hbmSource;
    CtrlKey('V');
    EXPECT_NE(g_hbmSource, before);
    EXPECT_EQ(WindowText(g_hMainWnd), UntitledTitle());
}

// --- Paste --------------------------------------------------------------

TEST_F(ClipboardTest, PasteOpensEachFormatLikeAFile)
{
    const Picture fixture = MakeFixture(7, 5);
    const std::string bmp = SolidBmp("pasted.bmp", 6, 4, 0x336699);
    const std::string apng = TestFolder() + "moving.apng";
    ASSERT_TRUE(WriteBytes(apng, PngOf(fixture)));
    Picture solid;
    solid.width = 6;
    solid.height = 4;
    solid.argb.assign(24, 0xFF336699);
    struct PasteCase {
        const char* label;
        Block block;
        Picture expected;
        float dpi;
        std::string title;
    };
    const PasteCase cases[] = {
        {"PNG", {"PNG", PngOf(fixture)}, fixture, 0, UntitledTitle()},
        {"DIBV5", {"DIBV5", DibOf(fixture, 32, 2835)}, fixture, 72.009f, UntitledTitle()},
        {"DIBV5, masks behind the header", {"DIBV5", DibWithMasksBehind(fixture, 2835)}, fixture, 72.009f,
         UntitledTitle()},
        {"DIB", {"DIB", DibOf(fixture, 24, 3780)}, Opaque(fixture), 96.012f, UntitledTitle()},
        {"files", Files({TestFolder() + "notes.txt", bmp}), solid, 0, "pasted.bmp - Ondulor by Velbrunn"},
        // A picture whose extension names no format counts by its content.
        {"files, a PNG named .apng", Files({TestFolder() + "notes.txt", apng}), fixture, 0,
         "moving.apng - Ondulor by Velbrunn"},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(StartProgram({SolidBmp("before.bmp", 30, 30, 0x0000FF)}), 0);
        Command(IDM_ZOOMIN);
        SetDialogText(IDC_AMPLITUDE, "7");
        ShowWindow(g_hWaveDlg, SW_HIDE);
        PeerPuts({c.block});
        Command(IDM_PASTE);

        EXPECT_TRUE(SeenModals().empty());
        EXPECT_EQ(PictureOf(g_hbmSource), c.expected);
        EXPECT_FLOAT_EQ(g_dpi, c.dpi);
        EXPECT_EQ(WindowText(g_hMainWnd), c.title);
        // The wave, the view and the dialog start afresh.
        EXPECT_EQ(g_zoom, 100);
        EXPECT_TRUE(IsWindowVisible(g_hWaveDlg));
        EXPECT_EQ(DialogText(IDC_AMPLITUDE), "25.00");
        EXPECT_EQ(g_wavedWidth, c.expected.width);
        EXPECT_GT(g_wavedHeight, c.expected.height);
        StopProgram();
    }
}

TEST_F(ClipboardTest, PasteTakesPngThenV5ThenDibThenFiles)
{
    ASSERT_EQ(StartProgram(), 0);
    const Picture a = MakeFixture(3, 2), b = MakeFixture(4, 2), c = MakeFixture(5, 2);
    const std::string bmp = SolidBmp("last.bmp", 6, 2, 0x112233);
    struct OrderCase {
        std::vector<Block> blocks;
        Picture expected;
    };
    const OrderCase cases[] = {
        {{{"DIB", DibOf(c, 24)}, {"DIBV5", DibOf(b, 32)}, {"PNG", PngOf(a)}}, a},
        {{{"DIB", DibOf(c, 24)}, {"DIBV5", DibOf(b, 32)}}, b},
        {{Files({bmp}), {"DIB", DibOf(c, 24)}}, Opaque(c)},
    };
    for (const OrderCase& order : cases) {
        PeerPuts(order.blocks);
        Command(IDM_PASTE);
        EXPECT_EQ(PictureOf(g_hbmSource), order.expected);
    }
    EXPECT_TRUE(SeenModals().empty());
}

TEST_F(ClipboardTest, BadDataShowsCannotOpenAndKeepsThePicture)
{
    const Picture fixture = MakeFixture(16, 16);
    const Bytes png = PngOf(fixture), dib = DibOf(fixture, 24), v5 = DibOf(fixture, 32);
    auto cut = [](const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); };
    auto withHeight = [](Bytes bytes, LONG height) {
        memcpy(&bytes[8], &height, 4);
        return bytes;
    };
    auto withSize = [](Bytes bytes, DWORD size) {
        memcpy(&bytes[0], &size, 4);
        return bytes;
    };
    struct BadCase {
        const char* label;
        std::vector<Block> blocks;
    };
    std::vector<BadCase> cases = {
        {"DIB taller than its rows", {{"DIB", withHeight(dib, 17)}}},
        {"DIB one byte short", {{"DIB", cut(dib, dib.size() - 1)}}},
        {"DIB header longer than the block", {{"DIB", cut(withSize(dib, 124), 100)}}},
        {"DIB of a header only", {{"DIB", cut(dib, 40)}}},
        {"V5 DIB taller than its rows", {{"DIBV5", withHeight(v5, 40)}}},
        {"V5 DIB cut inside its header", {{"DIBV5", cut(v5, 60)}}},
        {"PNG cut inside its image data", {{"PNG", cut(png, png.size() - 20)}}},
        {"PNG cut after its header", {{"PNG", cut(png, 33)}}},
    };
    // Copied files whose list runs past its block: a picture's name that
    // the block ends inside (a reader that ran on would open it), and a list
    // that starts beyond the block.
    const std::string other = SolidBmp("other.bmp", 5, 5, 0xFF0000);
    Bytes unended(sizeof(DROPFILES), 0);
    ((DROPFILES*)unended.data())->pFiles = sizeof(DROPFILES);
    unended.insert(unended.end(), other.begin(), other.end());
    Bytes beyond = unended;
    ((DROPFILES*)beyond.data())->pFiles = 4096;
    beyond.insert(beyond.end(), 2, 0);
    const BadCase lists[] = {
        {"a name the block ends inside", {{"HDROP", unended}}},
        {"a list beyond its block", {{"HDROP", beyond}}},
    };
    cases.insert(cases.end(), std::begin(lists), std::end(lists));

    ASSERT_EQ(StartProgram({SolidBmp("kept.bmp", 8, 8, 0x00FFFF)}), 0);
    Command(IDM_ZOOMIN);
    HBITMAP source = g_hbmSource;
    const std::string title = WindowText(g_hMainWnd);
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
        PeerPuts(c.blocks);
        ModalSeen seen;
        ExpectModal([&](HWND dialog, const ModalSeen& s) {
            seen = s;
            PressButton(dialog, IDOK);
        });
        Command(IDM_PASTE);
        ExpectCannotOpen(seen);
        EXPECT_EQ(g_hbmSource, source);
        EXPECT_EQ(WindowText(g_hMainWnd), title);
        EXPECT_EQ(g_zoom, 200);
    }

    // Copied files without a picture among them.
    PeerPuts({Files({TestFolder() + "notes.txt", TestFolder() + "song.mp3"})});
    ExpectModal(Press(IDOK));
    Command(IDM_PASTE);
    EXPECT_EQ(SeenModals().size(), 1u + cases.size());
    EXPECT_EQ(g_hbmSource, source);
}

TEST_F(ClipboardTest, PastedPictureSavesAsUntitledOfTheCurrentType)
{
    ASSERT_EQ(StartProgram({SavePng("typed.png", BitmapOf(MakeFixture(5, 5)))}), 0);
    PeerPuts({{"DIB", DibOf(MakeFixture(4, 3), 24)}});
    Command(IDM_PASTE);
    EXPECT_STREQ(g_fileName, "");
    EXPECT_FALSE(ItemState(IDM_SAVEAS).grayed);

    const std::string target = TestFolder() + "from-clipboard.png";
    DeleteFileA(target.c_str());
    std::string proposed;
    int filter = 0;
    ExpectModal(ChooseFile(target, &proposed, &filter));
    Command(IDM_SAVEAS);
    EXPECT_EQ(proposed, Localized(StringText(IDS_UNTITLED)));
    EXPECT_EQ(filter, FORMAT_PNG + 1);
    float dpi = 0;
    HBITMAP saved = LoadPngFile(target.c_str(), &dpi);
    EXPECT_EQ(PictureOf(saved), PictureOf(g_hbmWaved));
    DeleteObject(saved);
    EXPECT_EQ(WindowText(g_hMainWnd), UntitledTitle());
}

TEST_F(ClipboardTest, CopyThenPasteGivesTheWavedPictureBack)
{
    ASSERT_EQ(StartProgram(), 0);
    OpenFixture();
    const Picture waved = PictureOf(g_hbmWaved);
    Command(IDM_COPY);
    Command(IDM_PASTE);
    EXPECT_EQ(PictureOf(g_hbmSource), waved);
    EXPECT_FLOAT_EQ(g_dpi, 299.9994f);
}

// A picture's colour profile goes with Copy into the PNG and the V5 DIB
// (the plain DIB keeps its plain header), comes back with Paste from
// either, and into the file Save As writes.
TEST_F(ClipboardTest, CopyAndPasteCarryTheColourProfile)
{
    // The sRGB profile littleCMS makes, committed as it came.
    const Bytes icc = ReadBytes(std::string(ONDULOR_SOURCE_DIR) + "/tests/support/srgb.icc");
    ASSERT_EQ(icc.size(), 588u);
    ColourProfile profile = {(BYTE*)icc.data(), (DWORD)icc.size()};
    auto sameProfile = [&](const ColourProfile& got) {
        return got.size == icc.size() && memcmp(got.data, icc.data(), icc.size()) == 0;
    };
    const std::string path = TestFolder() + "profiled.png";
    HBITMAP fixture = BitmapOf(MakeFixture(9, 6));
    ASSERT_TRUE(SavePngFileWithProfile(path.c_str(), fixture, 0, &profile));
    DeleteObject(fixture);
    ASSERT_EQ(StartProgram({path}), 0);
    EXPECT_TRUE(sameProfile(g_profile));

    // Copy: the PNG and the V5 DIB hold it, the plain DIB does not.
    Command(IDM_COPY);
    Bytes png, v5, dib;
    ASSERT_TRUE(PeerGets("PNG", &png));
    ASSERT_TRUE(PeerGets("DIBV5", &v5));
    ASSERT_TRUE(PeerGets("DIB", &dib));
    float dpi = 0;
    ColourProfile got = {};
    HBITMAP picture = LoadPngMemoryWithProfile(png.data(), png.size(), &dpi, &got);
    ASSERT_TRUE(picture != NULL);
    DeleteObject(picture);
    EXPECT_TRUE(sameProfile(got));
    FreeColourProfile(&got);
    BITMAPV5HEADER header;
    ASSERT_GE(v5.size(), sizeof header);
    memcpy(&header, v5.data(), sizeof header);
    EXPECT_EQ(header.bV5CSType, 0x4D424544u);  // "MBED"
    EXPECT_EQ(header.bV5AlphaMask, 0xFF000000u);
    picture = LoadDibMemoryWithProfile(v5.data(), v5.size(), &dpi, &got);
    ASSERT_TRUE(picture != NULL);
    DeleteObject(picture);
    EXPECT_TRUE(sameProfile(got));
    FreeColourProfile(&got);
    EXPECT_EQ(Read32(dib, 0), sizeof(BITMAPINFOHEADER));

    // Paste: from the PNG, and from the V5 DIB alone; a picture without one
    // pasted after it has none.
    const Picture waved = PictureOf(g_hbmWaved);
    FreeColourProfile(&g_profile);
    Command(IDM_PASTE);
    EXPECT_TRUE(sameProfile(g_profile));
    EXPECT_EQ(PictureOf(g_hbmSource), waved);
    PeerPuts({{"DIBV5", v5}});
    FreeColourProfile(&g_profile);
    Command(IDM_PASTE);
    EXPECT_TRUE(sameProfile(g_profile));

    // Save As writes it into the file.
    const std::string target = TestFolder() + "profiled-saved.jpg";
    DeleteFileA(target.c_str());
    ExpectModal(ChooseFile(target));
    Command(IDM_SAVEAS);
    picture = LoadJpegFileWithProfile(target.c_str(), &dpi, &got);
    ASSERT_TRUE(picture != NULL);
    DeleteObject(picture);
    EXPECT_TRUE(sameProfile(got));
    FreeColourProfile(&got);

    PeerPuts({{"DIB", DibOf(MakeFixture(4, 3), 24)}});
    Command(IDM_PASTE);
    EXPECT_FALSE(HasColourProfile(&g_profile));
}

}  // namespace
