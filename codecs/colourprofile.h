// A picture's ICC colour profile: the bytes that say what its numbers mean,
// carried from the file it was read from into the files it is saved as.
// The bytes are kept as they are and never applied to the pixels.
#pragma once
#include <windows.h>

#include <stddef.h>

// A profile's bytes on the process heap, owned by whoever holds the record;
// data NULL and size 0 for none. FreeColourProfile releases it.
struct ColourProfile {
    BYTE* data;
    DWORD size;
};

// No real profile of a picture comes near this; a larger one is not trusted.
static const DWORD COLOUR_PROFILE_MAX = 4u << 20;

// Whether the bytes are a profile the program carries: at least a whole ICC
// header, at most COLOUR_PROFILE_MAX bytes, the header's own size field
// equal to size, its "acsp" signature in place, and the colours it
// describes RGB (every picture the program writes is RGB: a grey or ink
// profile would misdescribe it) for an input, display, output or colour
// space profile.
BOOL IsCarriedColourProfile(const void* data, size_t size);

// Takes a copy of the bytes into profile when IsCarriedColourProfile takes
// them. Otherwise (with a warning to the codecs' messages), or when memory
// runs out, profile is left empty and FALSE returned; whatever profile held
// is not freed.
BOOL KeepColourProfile(ColourProfile* profile, const void* data, size_t size);

// Whether profile holds one (NULL holds none).
BOOL HasColourProfile(const ColourProfile* profile);

// Releases the bytes and leaves profile empty; NULL and an empty profile
// are fine.
void FreeColourProfile(ColourProfile* profile);
