// ICC colour profiles: which are carried, and their bytes on the heap.
#include "codecs/colourprofile.h"

#include <string.h>

#include "codecs/messages.h"

// The fixed header every ICC profile begins with.
static const size_t kIccHeaderBytes = 128;

static DWORD BigEndian32(const BYTE* p)
{
    return (DWORD)p[0] << 24 | (DWORD)p[1] << 16 | (DWORD)p[2] << 8 | p[3];
}

static BOOL IsSignature(const BYTE* p, const char* signature)
{
    return memcmp(p, signature, 4) == 0;
}

BOOL IsCarriedColourProfile(const void* data, size_t size)
{
    // 1. A whole header within the limit, whose size field is the size.
    if (!data || size < kIccHeaderBytes || size > COLOUR_PROFILE_MAX)
        return FALSE;
    const BYTE* header = (const BYTE*)data;
    if (BigEndian32(header) != size || !IsSignature(header + 36, "acsp"))
        return FALSE;

    // 2. A profile of RGB pictures: input, display, output or colour space.
    const BYTE* deviceClass = header + 12;
    if (!IsSignature(deviceClass, "scnr") && !IsSignature(deviceClass, "mntr") &&
        !IsSignature(deviceClass, "prtr") && !IsSignature(deviceClass, "spac"))
        return FALSE;
    return IsSignature(header + 16, "RGB ");
}

BOOL KeepColourProfile(ColourProfile* profile, const void* data, size_t size)
{
    profile->data = NULL;
    profile->size = 0;
    if (!IsCarriedColourProfile(data, size)) {
        CodecMessage(CODEC_WARNING, "ICC", "the colour profile is left out: it is damaged or not an RGB one");
        return FALSE;
    }
    profile->data = (BYTE*)HeapAlloc(GetProcessHeap(), 0, size);
    if (!profile->data)
        return FALSE;
    memcpy(profile->data, data, size);
    profile->size = (DWORD)size;
    return TRUE;
}

BOOL HasColourProfile(const ColourProfile* profile)
{
    return profile && profile->data && profile->size > 0;
}

void FreeColourProfile(ColourProfile* profile)
{
    if (!profile)
        return;
    if (profile->data)
        HeapFree(GetProcessHeap(), 0, profile->data);
    profile->data = NULL;
    profile->size = 0;
}
