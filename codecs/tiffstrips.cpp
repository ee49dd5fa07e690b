// The strips and tiles of a TIFF's first image: their tables, and reading
// them a band of strips or a tile at a time into the upright picture. libtiff pads a table that is
// shorter than the picture needs with zeros, so the number of entries the
// file really gives is read from the directory itself.
#include "codecs/tiffstrips.h"

#include "codecs/progress.h"
#include "imaging/picturesize.h"
#include "imaging/workers.h"

#include <string.h>

namespace {

// libtiff refuses directories with more entries than this.
static const uint64_t kMaxDirectoryEntries = 4096;
// The largest piece buffer made here.
static const unsigned long long kMaxBufferBytes = kMaxPictureBytes;
// Bytes of picture rows asked of libtiff's reader at once, where strips are
// smaller.
static const uint64_t kBandBytes = 256u << 10;

static const uint16_t kStripOffsets = 273, kRowsPerStrip = 278, kStripByteCounts = 279;
static const uint16_t kTileOffsets = 324, kTileByteCounts = 325;

uint64_t Number(const BYTE* p, int bytes, BOOL bigEndian)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = (value << 8) | p[bigEndian ? i : bytes - 1 - i];
    return value;
}

// Reads count bytes at offset through libtiff's own file procedures.
BOOL ReadAt(TIFF* tif, uint64_t offset, void* buffer, tmsize_t count)
{
    thandle_t handle = TIFFClientdata(tif);
    if (TIFFGetSeekProc(tif)(handle, (toff_t)offset, SEEK_SET) != (toff_t)offset)
        return FALSE;
    return TIFFGetReadProc(tif)(handle, buffer, count) == count;
}

// What the current directory itself says about its strips: the entry counts
// of the offsets and byte-count tags (strip or tile, the larger where a file
// has both; 0 for a tag the directory lacks) and the RowsPerStrip it gives
// (0 when it gives none that can be read). FALSE when the directory cannot
// be read.
struct DirectoryTables {
    uint64_t offsets, byteCounts;
    uint64_t rowsPerStrip;
};

BOOL ReadDirectoryTables(TIFF* tif, DirectoryTables* tables)
{
    tables->offsets = tables->byteCounts = tables->rowsPerStrip = 0;
    const BOOL big = TIFFIsBigTIFF(tif) != 0;
    const BOOL bigEndian = TIFFIsBigEndian(tif) != 0;
    const int countBytes = big ? 8 : 2;
    const uint64_t entryBytes = big ? 20 : 12;
    const uint64_t start = TIFFCurrentDirOffset(tif);

    // 1. The number of entries.
    BYTE number[8];
    if (!ReadAt(tif, start, number, countBytes))
        return FALSE;
    const uint64_t entries = Number(number, countBytes, bigEndian);
    if (entries == 0 || entries > kMaxDirectoryEntries)
        return FALSE;

    // 2. The entries, at most 4096 x 20 bytes.
    const tmsize_t bytes = (tmsize_t)(entries * entryBytes);
    BYTE* block = (BYTE*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)bytes);
    if (!block)
        return FALSE;
    BOOL ok = ReadAt(tif, start + countBytes, block, bytes);

    // 3. Tag, type, count, then the value or its offset: the count and the
    //    value field are 4 bytes each in a classic TIFF, 8 in a BigTIFF. A
    //    single RowsPerStrip of an integer type sits in the field itself.
    for (uint64_t i = 0; ok && i < entries; i++) {
        const BYTE* entry = block + i * entryBytes;
        const uint16_t tag = (uint16_t)Number(entry, 2, bigEndian);
        const uint16_t type = (uint16_t)Number(entry + 2, 2, bigEndian);
        const uint64_t count = Number(entry + 4, big ? 8 : 4, bigEndian);
        const BYTE* value = entry + (big ? 12 : 8);
        if ((tag == kStripOffsets || tag == kTileOffsets) && count > tables->offsets)
            tables->offsets = count;
        if ((tag == kStripByteCounts || tag == kTileByteCounts) && count > tables->byteCounts)
            tables->byteCounts = count;
        if (tag == kRowsPerStrip && count == 1) {
            const int size = type == TIFF_BYTE ? 1 : type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4
                           : type == TIFF_LONG8 && big ? 8 : 0;
            if (size)
                tables->rowsPerStrip = Number(value, size, bigEndian);
        }
    }
    HeapFree(GetProcessHeap(), 0, block);
    return ok;
}

// The strips a striped image's own RowsPerStrip makes of it, counted as
// libtiff counts them. libtiff may cut one large uncompressed strip into
// many as it reads the directory; the file's table still holds the one.
uint64_t StripsOfFile(TIFF* tif, uint64_t rowsPerStrip)
{
    uint32_t height = 0;
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint64_t strips = rowsPerStrip >= height ? 1 : (height + rowsPerStrip - 1) / rowsPerStrip;
    return planar == PLANARCONFIG_SEPARATE ? strips * samples : strips;
}

BOOL StripPresent(TIFF* tif, uint32_t strip, uint64_t fileSize)
{
    const uint64_t offset = TIFFGetStrileOffset(tif, strip);
    const uint64_t bytes = TIFFGetStrileByteCount(tif, strip);
    return bytes != 0 && offset <= fileSize && bytes <= fileSize - offset;
}

}  // namespace

BOOL CheckTiffStrips(TIFF* tif, TiffStrips* strips)
{
    // 1. How many strips or tiles libtiff reads the picture in: it counts
    //    them from its size (and planes).
    strips->tiled = TIFFIsTiled(tif) != 0;
    strips->count = strips->tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    strips->missing = 0;
    if (strips->count == 0)
        return FALSE;

    // 2. The file's tables must have an entry for each strip or tile of the
    //    file's own layout: for strips, the count its own RowsPerStrip gives,
    //    and without one, TIFF's default of one strip for the whole picture
    //    (in each plane). Without a byte-count table at all, libtiff
    //    estimates the counts, and those are checked below like any others.
    DirectoryTables tables;
    if (!ReadDirectoryTables(tif, &tables))
        return FALSE;
    uint64_t needed = strips->count;
    if (!strips->tiled)
        needed = StripsOfFile(tif, tables.rowsPerStrip != 0 ? tables.rowsPerStrip : UINT32_MAX);
    if (tables.offsets < needed || (tables.byteCounts != 0 && tables.byteCounts < needed))
        return FALSE;

    // 3. A strip with no bytes, or whose bytes run past the end of the file,
    //    is missing; a few may be.
    const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    for (uint32_t i = 0; i < strips->count; i++) {
        if (StripPresent(tif, i, fileSize))
            continue;
        strips->missing++;
        if (strips->missing > kMaxMissingStrips ||
            (uint64_t)strips->missing * kMissingStripsPerStrip > strips->count)
            return FALSE;
    }
    return TRUE;
}

uint16_t TiffOrientation(TIFF* tif)
{
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT ? orientation
                                                                                   : (uint16_t)ORIENTATION_TOPLEFT;
}

namespace {

// The kind of the file's first extra sample: EXTRASAMPLE_ASSOCALPHA,
// EXTRASAMPLE_UNASSALPHA, or EXTRASAMPLE_UNSPECIFIED where it gives none.
uint16_t AlphaKind(TIFF* tif)
{
    uint16_t count = 0;
    uint16_t* kinds = NULL;
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds)
        return EXTRASAMPLE_UNSPECIFIED;
    return kinds[0];
}

// libtiff's RGBA reader multiplies the colours by alpha where the file marks
// its alpha unassociated, and delivers them unchanged where it is associated.
// Marked associated in the directory held in memory (a file opened for
// reading is never written), the colours come as the file holds them.
void KeepStraightColours(TIFF* tif)
{
    uint16_t count = 0;
    uint16_t* kinds = NULL;
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds ||
        kinds[0] != EXTRASAMPLE_UNASSALPHA)
        return;
    uint16_t marked[16];
    if (count > sizeof marked / sizeof marked[0])
        return;
    memcpy(marked, kinds, count * sizeof marked[0]);
    marked[0] = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, marked);
}

// The colours of a file with associated alpha, held multiplied by alpha,
// divided by it again: 255 x colour / alpha, the fraction dropped, at most
// 255 (a colour above its alpha is clamped to it). Pixels wholly transparent
// or opaque keep their colours. Bands of words at a time.
struct StraightenJob {
    uint32_t* raster;
    size_t count;
    int bands;
};

void StraightenBand(void* context, int band)
{
    const StraightenJob* job = (const StraightenJob*)context;
    const size_t start = (size_t)((unsigned long long)job->count * band / job->bands);
    const size_t end = (size_t)((unsigned long long)job->count * (band + 1) / job->bands);
    for (size_t i = start; i < end; i++) {
        const uint32_t word = job->raster[i];
        const uint32_t alpha = word >> 24;
        if (alpha == 0 || alpha == 255)
            continue;
        uint32_t straight = word & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t colour = (word >> shift) & 0xFF;
            if (colour > alpha)
                colour = alpha;
            straight |= (colour * 255 / alpha) << shift;
        }
        job->raster[i] = straight;
    }
}

void StraightenColours(uint32_t* raster, size_t count)
{
    StraightenJob job = {raster, count, 1};
    const int pieces = count > 0x7FFFFFFF ? 0x7FFFFFFF : (int)count;
    job.bands = BandCount(pieces, 1 << 16);
    if (job.bands < 1)
        job.bands = 1;
    RunWork(job.bands, StraightenBand, &job);
}

// One pixel of 16-bit samples held multiplied by alpha, straight in 8 bits:
// alpha as libtiff's reader rounds it, a colour 255 x colour / alpha with
// the fraction dropped (clamped to alpha first), worked out on the 16-bit
// samples, whose low bytes count where alpha is small. A pixel wholly
// transparent or opaque keeps its colours, rounded to 8 bits.
uint32_t Straight16(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    const uint32_t colours[3] = {red, green, blue};
    uint32_t word = ((alpha + 128) / 257) << 24;
    for (int i = 0; i < 3; i++) {
        uint32_t colour = colours[i];
        if (alpha == 0 || alpha == 65535) {
            colour = (colour + 128) / 257;
        } else {
            if (colour > alpha)
                colour = alpha;
            colour = colour * 255 / alpha;
        }
        word |= colour << (8 * i);
    }
    return word;
}

// libtiff's put routines for 16-bit RGB samples with associated alpha, in
// one plane and in planes apart, with Straight16 in place of the plain cut
// to 8 bits; they walk the samples and the raster as libtiff's own do.
void PutStraight16Contig(TIFFRGBAImage* image, uint32_t* raster, uint32_t, uint32_t, uint32_t w, uint32_t h,
                         int32_t fromSkew, int32_t toSkew, unsigned char* samples)
{
    const int perPixel = image->samplesperpixel;
    const uint16_t* sample = (const uint16_t*)samples;
    fromSkew *= perPixel;
    for (; h > 0; --h) {
        for (uint32_t x = w; x > 0; --x) {
            *raster++ = Straight16(sample[0], sample[1], sample[2], sample[3]);
            sample += perPixel;
        }
        raster += toSkew;
        sample += fromSkew;
    }
}

void PutStraight16Separate(TIFFRGBAImage*, uint32_t* raster, uint32_t, uint32_t, uint32_t w, uint32_t h,
                           int32_t fromSkew, int32_t toSkew, unsigned char* red, unsigned char* green,
                           unsigned char* blue, unsigned char* alpha)
{
    const uint16_t *r = (const uint16_t*)red, *g = (const uint16_t*)green, *b = (const uint16_t*)blue,
                   *a = (const uint16_t*)alpha;
    for (; h > 0; --h) {
        for (uint32_t x = 0; x < w; x++)
            *raster++ = Straight16(*r++, *g++, *b++, *a++);
        r += fromSkew, g += fromSkew, b += fromSkew, a += fromSkew;
        raster += toSkew;
    }
}

// TRUE when the reader's put routine is replaced by one of the above: 16-bit
// RGB samples with associated alpha, as TIFFRGBAImageBegin read them.
BOOL PutStraight16(TIFFRGBAImage* image)
{
    if (image->bitspersample != 16 || image->photometric != PHOTOMETRIC_RGB ||
        image->alpha != EXTRASAMPLE_ASSOCALPHA || image->samplesperpixel < 4)
        return FALSE;
    if (image->isContig) {
        if (!image->put.contig)
            return FALSE;
        image->put.contig = PutStraight16Contig;
    } else {
        if (!image->put.separate)
            return FALSE;
        image->put.separate = PutStraight16Separate;
    }
    return TRUE;
}

// Where stored pixel (row r, column c) of a width x height image lands in
// the bottom-up upright raster: base + r x rowStep + c x columnStep.
struct Placement {
    long long base, rowStep, columnStep;
};

Placement PlacementFor(uint16_t orientation, uint32_t width, uint32_t height)
{
    // Stored (r, c) lands at upright column X and row Y from the top, of a
    // picture w wide and h tall, or h wide and w tall once transposed; the
    // raster holds it at (tall - 1 - Y) x wide + X.
    const OrientationPlacement& place = PlaceOrientation(orientation);
    const long long w = width, h = height;
    if (!place.transposed) {
        // X = c or w - 1 - c, Y = r or h - 1 - r.
        return {(place.backwardRows ? 0 : (h - 1) * w) + (place.backwardColumns ? w - 1 : 0),
                place.backwardRows ? w : -w, place.backwardColumns ? -1 : 1};
    }
    // X = r or h - 1 - r, Y = c or w - 1 - c.
    return {(place.backwardColumns ? 0 : (w - 1) * h) + (place.backwardRows ? h - 1 : 0),
            place.backwardRows ? -1 : 1, place.backwardColumns ? h : -h};
}

// TRUE when every plane's strip or tile of the piece at (x, y) has bytes to
// read in the file.
BOOL PiecePresent(TIFF* tif, BOOL tiled, uint32_t x, uint32_t y, uint16_t planes, uint64_t fileSize)
{
    for (uint16_t plane = 0; plane < planes; plane++) {
        const uint32_t index = tiled ? TIFFComputeTile(tif, x, y, 0, plane) : TIFFComputeStrip(tif, y, plane);
        if (!StripPresent(tif, index, fileSize))
            return FALSE;
    }
    return TRUE;
}

// libtiff's RGBA reader with a count of the rows its put routine has placed
// since the count was last cleared: when a band of strips fails, the strip
// after them is the one that did not decode. The reader state comes first,
// so that the put routine, handed the reader state, finds the count.
struct RgbaReader {
    TIFFRGBAImage image;
    tileContigRoutine contig;
    tileSeparateRoutine separate;
    uint32_t rowsPut;
};

void PutContigCounted(TIFFRGBAImage* image, uint32_t* raster, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                      int32_t fromSkew, int32_t toSkew, unsigned char* samples)
{
    RgbaReader* reader = (RgbaReader*)image;
    reader->contig(image, raster, x, y, w, h, fromSkew, toSkew, samples);
    reader->rowsPut += h;
}

void PutSeparateCounted(TIFFRGBAImage* image, uint32_t* raster, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                        int32_t fromSkew, int32_t toSkew, unsigned char* red, unsigned char* green,
                        unsigned char* blue, unsigned char* alpha)
{
    RgbaReader* reader = (RgbaReader*)image;
    reader->separate(image, raster, x, y, w, h, fromSkew, toSkew, red, green, blue, alpha);
    reader->rowsPut += h;
}

// Puts the counting routines in front of the ones TIFFRGBAImageBegin chose.
void CountRowsPut(RgbaReader* reader)
{
    reader->contig = NULL;
    reader->separate = NULL;
    reader->rowsPut = 0;
    if (reader->image.isContig) {
        reader->contig = reader->image.put.contig;
        reader->image.put.contig = PutContigCounted;
    } else {
        reader->separate = reader->image.put.separate;
        reader->image.put.separate = PutSeparateCounted;
    }
}

}  // namespace

BOOL ReadTiffPicture(TIFF* tif, uint32_t width, uint32_t height, uint32_t* raster)
{
    // 1. The colours as the file holds them, alpha or not; those held
    //    multiplied by alpha are divided by it at the end.
    const BOOL associated = AlphaKind(tif) == EXTRASAMPLE_ASSOCALPHA;
    KeepStraightColours(tif);

    // 2. libtiff's RGBA reader, set up once and asked for a band of strips
    //    or one tile at a time. It stops at the first error, and the strip
    //    or tile where it stopped stays blank.
    char message[1024] = "";
    RgbaReader reader;
    TIFFRGBAImage& image = reader.image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 1, message)) {
        TIFFError(TIFFFileName(tif), "%s", message);
        return FALSE;
    }
    //    Colours of 16 bits held multiplied by alpha are divided as they
    //    are put, the others once all are in.
    const BOOL straightenAfter = associated && !PutStraight16(&image);
    CountRowsPut(&reader);
    const uint16_t orientation = TiffOrientation(tif);
    const BOOL tiled = TIFFIsTiled(tif) != 0;
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    uint32_t pieceWidth = width, pieceHeight = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &pieceWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &pieceHeight);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &pieceHeight);
    }
    if (pieceWidth > width)
        pieceWidth = width;
    if (pieceHeight > height)
        pieceHeight = height;
    const uint64_t pieces = pieceWidth && pieceHeight ? (uint64_t)((width + (uint64_t)pieceWidth - 1) / pieceWidth) *
                                                            ((height + (uint64_t)pieceHeight - 1) / pieceHeight)
                                                      : 0;
    uint64_t allowed = pieces / kMissingStripsPerStrip;
    if (allowed > kMaxMissingStrips)
        allowed = kMaxMissingStrips;
    const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    uint64_t failed = 0;
    BOOL ok = pieces != 0;
    //    Every row read counts as done; a Cancel stops before the next band
    //    or row of tiles.
    CodecProgress* progress = ThreadCodecProgress();
    if (progress)
        progress->total = (LONG)height;

    // 3. Strips go straight into the picture, where the reader turns them
    //    over itself, as many strips at once as make a band of rows (the
    //    reader sets up less often); a band ends before a strip that is
    //    missing, and where one does not decode, the next band starts after
    //    it.
    if (!tiled && !TiffOrientationTransposed(orientation)) {
        const BOOL topFirst = !PlaceOrientation(orientation).backwardRows;
        image.req_orientation = ORIENTATION_BOTLEFT;
        uint64_t bandPieces = ok ? kBandBytes / ((uint64_t)pieceHeight * width * 4) : 0;
        if (bandPieces < 1)
            bandPieces = 1;
        uint32_t y = 0, counted = 0;
        while (ok && y < height) {
            AddCodecProgress(progress, (LONG)(y - counted));
            counted = y;
            if (CodecCancelled(progress)) {
                ok = FALSE;
                break;
            }
            uint32_t end = y;
            for (uint64_t i = 0; i < bandPieces && end < height && PiecePresent(tif, FALSE, 0, end, planes, fileSize); i++)
                end = height - end < pieceHeight ? height : end + pieceHeight;
            if (end > y) {
                reader.rowsPut = 0;
                image.row_offset = (int)y;
                image.col_offset = 0;
                if (TIFFRGBAImageGet(&image, raster + (size_t)(topFirst ? height - end : y) * width, width, end - y)) {
                    y = end;
                    continue;
                }
                y += reader.rowsPut;
            }
            // The strip at y is missing or does not decode.
            const uint32_t rows = height - y < pieceHeight ? height - y : pieceHeight;
            memset(raster + (size_t)(topFirst ? height - y - rows : y) * width, 0, (size_t)rows * width * 4);
            y += rows;
            if (++failed > allowed)
                ok = FALSE;
        }
        if (ok)
            AddCodecProgress(progress, (LONG)(y - counted));
        TIFFRGBAImageEnd(&image);
        if (ok && straightenAfter)
            StraightenColours(raster, (size_t)width * height);
        return ok;
    }

    // 4. The reader cannot turn a picture a quarter, nor put a tile into rows
    //    wider than the tile: those pieces come one at a time in the stored
    //    order into a buffer, and are placed from there.
    image.req_orientation = orientation;
    const unsigned long long bufferBytes = (unsigned long long)pieceWidth * pieceHeight * 4;
    uint32_t* buffer = NULL;
    if (ok) {
        buffer = bufferBytes <= kMaxBufferBytes ? (uint32_t*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)bufferBytes) : NULL;
        ok = buffer != NULL;
    }
    const Placement place = PlacementFor(orientation, width, height);
    for (uint32_t y = 0; ok && y < height; y += pieceHeight) {
        const uint32_t rows = height - y < pieceHeight ? height - y : pieceHeight;
        if (CodecCancelled(progress)) {
            ok = FALSE;
            break;
        }
        if (y > 0)
            AddCodecProgress(progress, (LONG)pieceHeight);
        for (uint32_t x = 0; ok && x < width; x += pieceWidth) {
            const uint32_t columns = width - x < pieceWidth ? width - x : pieceWidth;
            image.row_offset = (int)y;
            image.col_offset = (int)x;
            if (!PiecePresent(tif, tiled, x, y, planes, fileSize) || !TIFFRGBAImageGet(&image, buffer, columns, rows)) {
                if (++failed > allowed)
                    ok = FALSE;
                continue;
            }
            for (uint32_t r = 0; r < rows; r++) {
                const uint32_t* from = buffer + (size_t)r * columns;
                long long at = place.base + (long long)(y + r) * place.rowStep + (long long)x * place.columnStep;
                for (uint32_t c = 0; c < columns; c++, at += place.columnStep)
                    raster[at] = from[c];
            }
        }
    }

    // 5. Done with the reader; colours held multiplied by alpha divided
    //    by it.
    if (ok)
        AddCodecProgress(progress, (LONG)(height - (height - 1) / pieceHeight * pieceHeight));
    if (buffer)
        HeapFree(GetProcessHeap(), 0, buffer);
    TIFFRGBAImageEnd(&image);
    if (ok && straightenAfter)
        StraightenColours(raster, (size_t)width * height);
    return ok;
}
