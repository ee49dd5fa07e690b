// The road from file to file: the format table, loading and saving by
// format, the backgrounds, the composite of a save, the wave and its units,
// and animations of the wave.
#include "road/road.h"

#include <string.h>

#include "codecs/animation.h"
#include "codecs/paths.h"
#include "imaging/imaging.h"

// Laid under a picture when no background colour is chosen and the format cannot keep alpha, as
// happens with JPEG in CompositeForSaving.
static const COLORREF WHITE = 0x00FFFFFF;
static const int PROGRAM_JPEG_QUALITY = 100;

// --- Formats ------------------------------------------------------------

// Each codec's calls in the form the table holds. A loader given a profile
// leaves it empty or fills it.
static HBITMAP LoadBmp(const char* path, float* dpi, COLORREF*, ColourProfile* profile)
{
    return LoadBmpFileWithProfile(path, dpi, profile);
}

static HBITMAP LoadGif(const char* path, float*, COLORREF* transparent, ColourProfile*)
{
    return LoadGifFile(path, transparent);
}

static HBITMAP LoadJpeg(const char* path, float* dpi, COLORREF*, ColourProfile* profile)
{
    return LoadJpegFileWithProfile(path, dpi, profile);
}

static HBITMAP LoadPng(const char* path, float* dpi, COLORREF*, ColourProfile* profile)
{
    return LoadPngFileWithProfile(path, dpi, profile);
}

static HBITMAP LoadTiff(const char* path, float* dpi, COLORREF*, ColourProfile* profile)
{
    return LoadTiffFileWithProfile(path, dpi, profile);
}

static BOOL SaveBmp(const char* path, HBITMAP bitmap, const SaveSettings* settings)
{
    return SaveBmpFileWithProfile(path, bitmap, settings->dpi, settings->profile);
}

static BOOL SaveGif(const char* path, HBITMAP bitmap, const SaveSettings* settings)
{
    GifOptions options = {settings->colours, settings->dither};
    return SaveGifFileWith(path, bitmap, settings->transparent, &options);
}

static BOOL SaveJpeg(const char* path, HBITMAP bitmap, const SaveSettings* settings)
{
    return SaveJpegFileWithProfile(path, bitmap, settings->quality, settings->progressive, settings->dpi,
                                   settings->profile);
}

static BOOL SavePng(const char* path, HBITMAP bitmap, const SaveSettings* settings)
{
    return SavePngFileWithProfile(path, bitmap, settings->dpi, settings->profile);
}

static BOOL SaveTiff(const char* path, HBITMAP bitmap, const SaveSettings* settings)
{
    return SaveTiffFileWithProfile(path, bitmap, settings->dpi, settings->profile);
}

static BOOL SaveGifFrames(const char* path, const AnimationFrames* frames, const SaveSettings* settings)
{
    GifOptions options = {settings->colours, settings->dither};
    return SaveGifAnimationWith(path, frames, settings->transparent, &options);
}

static BOOL SavePngFrames(const char* path, const AnimationFrames* frames, const SaveSettings* settings)
{
    return SavePngAnimationWithProfile(path, frames, settings->dpi, settings->profile);
}

extern constexpr PictureFormat kPictureFormats[FORMAT_COUNT] = {
    {FORMAT_BMP, "BMP", {".bmp"}, TRUE, LoadBmp, SaveBmp, NULL, {}},
    {FORMAT_GIF, "GIF", {".gif"}, TRUE, LoadGif, SaveGif, SaveGifFrames, {}},
    {FORMAT_JPEG, "JPEG", {".jpg", ".jpeg", ".jpe", ".jfif"}, FALSE, LoadJpeg, SaveJpeg, NULL, {}},
    {FORMAT_PNG, "PNG", {".png"}, TRUE, LoadPng, SavePng, SavePngFrames, {".apng"}},
    {FORMAT_TIFF, "TIFF", {".tif", ".tiff"}, TRUE, LoadTiff, SaveTiff, NULL, {}},
};

// Every entry stands at the place its format names.
static constexpr bool FormatsInEnumOrder()
{
    // An entry left out at the end would be zero-filled, so its format 0 would differ from its
    // index and the check would fail for it too.
    for (int i = 0; i < FORMAT_COUNT; i++) {
        if (kPictureFormats[i].format != i)
            return false;
    }
    return true;
}
// LoadPictureFile, SavePictureFile and CompositeForSaving index the table by format without
// searching, so an entry out of place would pair a format with another one's codec.
static_assert(FormatsInEnumOrder(), "kPictureFormats follows the order of ImageFormat");

// Whether any of the count extensions is dot (any case).
static BOOL NamesExtension(const char* const* extensions, int count, const char* dot)
{
    for (int i = 0; i < count; i++) {
        if (extensions[i] && lstrcmpiA(dot, extensions[i]) == 0)
            return TRUE;
    }
    return FALSE;
}

BOOL FindImageFormat(const char* path, ImageFormat* format)
{
    // The extensions of the table, in its order; the first that matches.
    const char* dot = path ? PathExtension(path) : NULL;
    if (!dot)
        return FALSE;
    for (const PictureFormat& entry : kPictureFormats) {
        if (NamesExtension(entry.extensions, ARRAYSIZE(entry.extensions), dot)) {
            *format = entry.format;
            return TRUE;
        }
    }
    return FALSE;
}

ImageFormat GetImageFormat(const char* path)
{
    // Left unset until a match: the conditional below reads it only after FindImageFormat has
    // returned TRUE.
    ImageFormat format;
    return FindImageFormat(path, &format) ? format : FORMAT_BMP;
}

BOOL SniffImageFormat(const char* path, ImageFormat* format)
{
    // 1. The first eight bytes, or as many as the file has; others may
    //    read and write it meanwhile.
    HANDLE file = path ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, NULL)
                       : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    BYTE head[10] = {0};
    DWORD got = 0;
    BOOL read = ReadFile(file, head, sizeof head, &got, NULL);
    CloseHandle(file);
    if (!read)
        return FALSE;

    // 2. The signatures, each whole.
    static const struct {
        ImageFormat format;
        DWORD length;
        const char* bytes;
    } kSignatures[] = {
        {FORMAT_PNG, 8, "\x89PNG\r\n\x1A\n"},
        {FORMAT_GIF, 6, "GIF87a"},
        {FORMAT_GIF, 6, "GIF89a"},
        {FORMAT_JPEG, 3, "\xFF\xD8\xFF"},
        {FORMAT_TIFF, 4, "II*\0"},
        {FORMAT_TIFF, 4, "MM\0*"},
    };
    for (const auto& signature : kSignatures) {
        if (got >= signature.length && memcmp(head, signature.bytes, signature.length) == 0) {
            *format = signature.format;
            return TRUE;
        }
    }
    // "BM" alone starts many a text; a BMP's file header has two reserved
    // words of 0 after its size.
    if (got >= 10 && head[0] == 'B' && head[1] == 'M' && head[6] == 0 && head[7] == 0 && head[8] == 0 &&
        head[9] == 0) {
        *format = FORMAT_BMP;
        return TRUE;
    }
    return FALSE;
}

ImageFormat GetOpenFormat(const char* path)
{
    ImageFormat format;
    return SniffImageFormat(path, &format) ? format : GetImageFormat(path);
}

HBITMAP LoadPictureFile(ImageFormat format, const char* path, float* dpi, COLORREF* transparent)
{
    return LoadPictureFileWithProfile(format, path, dpi, transparent, NULL);
}

HBITMAP LoadPictureFileWithProfile(ImageFormat format, const char* path, float* dpi, COLORREF* transparent,
                                   ColourProfile* profile)
{
    *dpi = 0;
    if (profile)
        *profile = ColourProfile();
    if (format < 0 || format >= FORMAT_COUNT)
        format = FORMAT_BMP;
    HBITMAP picture = kPictureFormats[format].load(path, dpi, transparent, profile);
    if (!picture)
        FreeColourProfile(profile);
    return picture;
}

BOOL SavePictureFile(ImageFormat format, const char* path, HBITMAP bitmap, const SaveSettings* settings)
{
    if (format < 0 || format >= FORMAT_COUNT)
        format = FORMAT_BMP;
    return kPictureFormats[format].save(path, bitmap, settings);
}

SaveSettings ProgramSaveSettings(float dpi, COLORREF transparent)
{
    SaveSettings settings;
    settings.dpi = dpi;
    settings.transparent = transparent;
    settings.quality = PROGRAM_JPEG_QUALITY;
    settings.progressive = FALSE;
    settings.colours = GIF_COLOURS_FAST;
    settings.dither = FALSE;
    settings.profile = NULL;
    return settings;
}

// --- Backgrounds and the composite of a save ----------------------------

HBITMAP MakeBackgroundBitmap(int width, int height, COLORREF background, int square)
{
    // 1. A bottom-up DIB section of the picture's size: 32 bits for the
    // checkerboard, 24 for a colour.
    BITMAPINFO header;
    ZeroMemory(&header, sizeof header);
    // The checkerboard needs 32 bits because it is written as one DWORD per pixel. Rows of that
    // depth have no padding, so the bits can be treated as a plain array of width x height DWORDs.
    FillDibHeader(&header.bmiHeader, width, height, background == COLOR_NONE ? 32 : 24);
    HDC memory = CreateCompatibleDC(NULL);
    if (memory == NULL)
        return NULL;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(memory, &header, DIB_RGB_COLORS, &bits, NULL, 0);

    if (bitmap != NULL && background != COLOR_NONE) {
        // 2. A solid colour.
        HBRUSH brush = CreateSolidBrush(background);
        if (brush == NULL) {
            // Failure does not return here: clearing bitmap lets control reach DeleteDC, so the
            // context is released on this path too, and NULL is returned.
            DeleteObject(bitmap);
            bitmap = NULL;
        } else {
            HGDIOBJ old = SelectObject(memory, bitmap);
            // FillRect leaves out the right and bottom edges, so width and height themselves are
            // the right limits to cover the last column and row.
            RECT all = {0, 0, width, height};
            FillRect(memory, &all, brush);
            // The bitmap must leave the context before it is handed out, since a bitmap can be
            // selected into only one context at a time and the caller may want to select it
            // elsewhere.
            SelectObject(memory, old);
            DeleteObject(brush);
        }
    } else if (bitmap != NULL) {
        // 3. The checkerboard, anchored white at the bottom-left.
        FillCheckerboard((DWORD*)bits, width, height, square < 1 ? 1 : square);
    }

    // 4. The context served only the creation.
    DeleteDC(memory);
    return bitmap;
}

HBITMAP FlattenPicture(HBITMAP picture, COLORREF background)
{
    // 1. A picture without alpha is flat already.
    BITMAP info;
    if (GetObjectA(picture, sizeof info, &info) != sizeof info)
        return NULL;
    if (info.bmBitsPixel != 32 || info.bmBits == NULL)
        return picture;

    // 2. Over the background colour, or white, at 24 bits.
    HBITMAP flat = MakeBackgroundBitmap(info.bmWidth, info.bmHeight,
                                        background != COLOR_NONE ? background : WHITE, CHECKER_SQUARE);
    if (flat != NULL && !AlphaBlendBitmap(flat, picture)) {
        DeleteObject(flat);
        flat = NULL;
    }
    return flat;
}

BOOL SavesWavedItself(ImageFormat format, COLORREF background)
{
    BOOL keepsAlpha = format >= 0 && format < FORMAT_COUNT ? kPictureFormats[format].keepsAlpha : TRUE;
    return background == COLOR_NONE && keepsAlpha;
}

HBITMAP CompositeForSaving(HBITMAP waved, ImageFormat format, COLORREF background)
{
    // 1. A picture that keeps its alpha goes as it is.
    if (SavesWavedItself(format, background))
        return waved;

    // 2. Otherwise flattened.
    return FlattenPicture(waved, background);
}

// --- The wave and its units ---------------------------------------------

Wave DefaultWave(int width, int height)
{
    Wave wave;
    // For an 800 x 600 picture this gives an amplitude of 150 and a wavelength of 800.
    wave.amplitude = height * 0.25;
    wave.wavelength = width;
    wave.phase = 0;
    wave.vertical = FALSE;
    wave.smooth = FALSE;
    return wave;
}

WaveEntries DefaultWaveEntries()
{
    WaveEntries entries;
    entries.amplitude = 25;
    entries.amplitudeInPercent = TRUE;
    entries.wavelength = 100;
    entries.wavelengthInPercent = TRUE;
    entries.phaseDegrees = 0;
    entries.vertical = FALSE;
    entries.smooth = FALSE;
    return entries;
}

double AmplitudeReference(BOOL vertical, int width, int height)
{
    return vertical ? width : height;
}

double WavelengthReference(BOOL vertical, int width, int height)
{
    return vertical ? height : width;
}

double PercentToPixels(double percent, double reference)
{
    return reference * 0.01 * percent;
}

// The inverse of PercentToPixels up to rounding: 150 pixels against 600 is 25 percent. The
// reference must not be 0.
double PixelsToPercent(double pixels, double reference)
{
    return pixels * 100 / reference;
}

double DegreesToRadians(double degrees)
{
    return degrees * kPi * (1 / 180.0);
}

double RadiansToDegrees(double radians)
{
    return radians * 180 * (1 / kPi);
}

Wave WaveFromEntries(const WaveEntries* entries, int width, int height)
{
    // 1. The direction first: the percentages refer to it. The settings
    //    that are no numbers go as they are.
    Wave wave;
    wave.vertical = entries->vertical;
    wave.smooth = entries->smooth;
    double amplitudeReference = AmplitudeReference(wave.vertical, width, height);
    double wavelengthReference = WavelengthReference(wave.vertical, width, height);

    // 2. The numbers; percentages become pixels, degrees radians.
    wave.amplitude = entries->amplitude;
    if (entries->amplitudeInPercent)
        wave.amplitude = PercentToPixels(wave.amplitude, amplitudeReference);
    wave.wavelength = entries->wavelength;
    if (entries->wavelengthInPercent)
        wave.wavelength = PercentToPixels(wave.wavelength, wavelengthReference);
    wave.phase = DegreesToRadians(entries->phaseDegrees);

    // 3. No wavelength at all means one period across the picture.
    if (wave.wavelength == 0)
        wave.wavelength = wavelengthReference;
    return wave;
}

WaveEntries WaveToEntries(const Wave* wave, BOOL amplitudeInPercent, BOOL wavelengthInPercent, int width,
                          int height)
{
    // 1. The settings that are no numbers, and the units asked for.
    WaveEntries entries;
    entries.vertical = wave->vertical;
    entries.smooth = wave->smooth;
    entries.amplitudeInPercent = amplitudeInPercent;
    entries.wavelengthInPercent = wavelengthInPercent;

    // 2. The lengths in their units against the direction's references,
    //    the phase in degrees.
    entries.amplitude = wave->amplitude;
    if (amplitudeInPercent)
        entries.amplitude = PixelsToPercent(wave->amplitude, AmplitudeReference(wave->vertical, width, height));
    entries.wavelength = wave->wavelength;
    if (wavelengthInPercent)
        entries.wavelength = PixelsToPercent(wave->wavelength, WavelengthReference(wave->vertical, width, height));
    entries.phaseDegrees = RadiansToDegrees(wave->phase);
    return entries;
}

Wave DefaultWaveWith(const WaveEntries* entries, int width, int height)
{
    // Every setting of the entries, then the opening wave's numbers and
    // direction over them.
    Wave wave = WaveFromEntries(entries, width, height);
    const Wave opening = DefaultWave(width, height);
    wave.amplitude = opening.amplitude;
    wave.wavelength = opening.wavelength;
    wave.phase = opening.phase;
    wave.vertical = opening.vertical;
    return wave;
}

// Compares characters directly, so it depends on no locale and takes negative char values, which
// the C library's isdigit does not allow.
static BOOL IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Examples: "-1.5e3x" gives 6, ".5" and "5." give 2, "2e+" gives 1, and "-." gives 0.
size_t DecimalNumberLength(const char* text)
{
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        i++;
    // Counts digits on both sides of the point together, so either side may be empty but not both.
    size_t digits = 0;
    while (IsDigit(text[i])) {
        i++;
        digits++;
    }
    if (text[i] == '.') {
        i++;
        while (IsDigit(text[i])) {
            i++;
            digits++;
        }
    }
    if (digits == 0)
        return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        // Looks ahead with a separate index and moves i only once a digit is found, so in "2em"
        // the "e" stays outside the number. Each step ahead follows a character that was not the
        // terminator, so the reading stays within the string.
        size_t exponent = i + 1;
        if (text[exponent] == '+' || text[exponent] == '-')
            exponent++;
        if (IsDigit(text[exponent])) {
            while (IsDigit(text[exponent]))
                exponent++;
            i = exponent;
        }
    }
    return i;
}

BOOL ParseWholeNumber(const char* text, int min, int max, BOOL spacesAround, int* value)
{
    // 1. Spaces before the digits, where they are allowed.
    if (spacesAround) {
        while (*text == ' ')
            text++;
    }

    // 2. The digits; a number past max is refused as soon as it is.
    long long number = 0;
    int digits = 0;
    for (; IsDigit(*text); text++, digits++) {
        number = number * 10 + (*text - '0');
        if (number > max)
            return FALSE;
    }

    // 3. Spaces after them, and nothing else.
    if (spacesAround) {
        while (*text == ' ')
            text++;
    }
    if (digits == 0 || *text != '\0' || number < min)
        return FALSE;
    *value = (int)number;
    return TRUE;
}

// --- Animations of the wave ---------------------------------------------

double AnimationFramePhase(double phase, int k, int frames)
{
    // With 4 frames the phase advances by a quarter turn each time. k = 4 would be a full turn,
    // the same picture as frame 0, so the frames stop at k = 3.
    return phase + 2 * kPi * k / frames;
}

ImageFormat GetAnimationFormat(const char* path)
{
    // The table's formats that hold an animation, in its order; the first
    // that names the extension.
    const char* dot = path ? PathExtension(path) : NULL;
    if (!dot)
        return FORMAT_COUNT;
    for (const PictureFormat& entry : kPictureFormats) {
        if (!entry.saveAnimation)
            continue;
        if (NamesExtension(entry.extensions, ARRAYSIZE(entry.extensions), dot) ||
            NamesExtension(entry.animationExtensions, ARRAYSIZE(entry.animationExtensions), dot))
            return entry.format;
    }
    return FORMAT_COUNT;
}

// What every frame of an animation is made from.
struct WaveFrames {
    // Borrowed from the caller of SaveWaveAnimation; the frames are made from it and never delete
    // it.
    HBITMAP source;
    Wave wave;
    int count;
    ImageFormat format;
    COLORREF background;
};

// Frame index: the wave at its phase, composited as a single save would be.
static HBITMAP MakeWaveFrame(void* context, int index)
{
    const WaveFrames* frames = (const WaveFrames*)context;
    // A copy, so the shared description stays unchanged and calls for different frames do not
    // disturb one another. Each phase is computed from the first frame's rather than the previous
    // one's, so the order of the calls does not matter.
    Wave wave = frames->wave;
    wave.phase = AnimationFramePhase(frames->wave.phase, index, frames->count);
    HBITMAP waved = WaveBitmapWith(frames->source, &wave, NULL);
    if (waved == NULL)
        return NULL;
    HBITMAP composite = CompositeForSaving(waved, frames->format, frames->background);
    // Without a background both names hold the same bitmap, which must survive as the result. If
    // compositing failed, composite is NULL and differs from waved, so waved is freed here as
    // well.
    if (composite != waved)
        DeleteObject(waved);
    return composite;
}

BOOL SaveWaveAnimation(ImageFormat format, const char* path, HBITMAP source, const Wave* wave,
                       COLORREF background, const SaveSettings* settings, const AnimationSettings* animation)
{
    // 1. An animation a format with an animation saver can hold.
    BITMAP bm;
    if (format < 0 || format >= FORMAT_COUNT || !kPictureFormats[format].saveAnimation || !path || !source ||
        !wave || !settings || !animation || animation->frames < ANIMATION_FRAMES_MIN ||
        animation->frames > ANIMATION_FRAMES_MAX || animation->delay < ANIMATION_DELAY_MIN ||
        animation->delay > ANIMATION_DELAY_MAX || animation->loopCount < 0 || animation->loopCount > ANIMATION_LOOP_MAX ||
        GetObjectA(source, sizeof bm, &bm) != sizeof bm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // 2. Every frame has the size of the wave.
    int width, height;
    if (!WavedSize(bm.bmWidth, bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight, wave->amplitude, wave->vertical,
                   &width, &height)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    // 3. Made on demand by the saver of the format.
    WaveFrames made = {source, *wave, animation->frames, format, background};
    AnimationFrames frames;
    frames.count = animation->frames;
    frames.width = width;
    frames.height = height;
    frames.delay = animation->delay;
    frames.loopCount = animation->loopCount;
    frames.make = MakeWaveFrame;
    frames.context = &made;
    return kPictureFormats[format].saveAnimation(path, &frames, settings);
}
