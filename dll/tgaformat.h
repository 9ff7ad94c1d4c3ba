// The fixed records of a TGA file, as its reader and its writer use them.
// Fields are little-endian, as they lie in the file, on every target.
#ifndef QUIMBREL_TGAFORMAT_H
#define QUIMBREL_TGAFORMAT_H

#include <windows.h>
#include <cstddef>

enum {
    TGA_TYPE_COLORMAPPED = 1,
    TGA_TYPE_TRUECOLOR = 2,
    // Descriptor bits above the four that count the alpha bits of a pixel:
    // the order of pixels and of rows.
    TGA_DESC_RIGHT_TO_LEFT = 0x10,
    TGA_DESC_TOP_DOWN = 0x20,
};

#pragma pack(push, 1)

// At the start of the file; the image id, the colour map and the rows follow.
struct TGAHEADER
{
    BYTE nIdLength;
    BYTE nColorMapType;
    BYTE nImageType;
    WORD nMapFirst;
    WORD nMapLength;
    BYTE nMapEntryBits;
    WORD nOriginX;
    WORD nOriginY;
    WORD nWidth;
    WORD nHeight;
    BYTE nPixelDepth;
    BYTE nDescriptor;
};

// Text fields are padded with spaces and end in a NUL.
struct TGAEXTENSION
{
    WORD nSize;
    char szAuthorName[41];
    char szAuthorComment[324];
    // When the file was written.
    WORD nMonth, nDay, nYear, nHour, nMinute, nSecond;
    char szJobName[41];
    WORD nJobHours, nJobMinutes, nJobSeconds;
    char szSoftwareId[41];
    WORD nSoftwareVersion;
    BYTE nSoftwareLetter;
    DWORD nKeyColor;
    WORD nAspectNumerator, nAspectDenominator;
    WORD nGammaNumerator, nGammaDenominator;
    DWORD nColorCorrectionOffset;
    DWORD nPostageStampOffset;
    DWORD nScanLineOffset;
    BYTE nAttributesType;
};

// The last bytes of a TGA 2.0 file.
struct TGAFOOTER
{
    DWORD nExtensionOffset;
    DWORD nDeveloperOffset;
    char szSignature[18];
};

#pragma pack(pop)

static_assert(sizeof(TGAHEADER) == 18, "TGA header");
static_assert(sizeof(TGAEXTENSION) == 495, "TGA extension area");
static_assert(sizeof(TGAFOOTER) == 26, "TGA footer");
static_assert(offsetof(TGAHEADER, nWidth) == 12 && offsetof(TGAEXTENSION, nMonth) == 367
                  && offsetof(TGAEXTENSION, nSoftwareVersion) == 467 && offsetof(TGAEXTENSION, nAttributesType) == 494,
              "TGA field offsets");

#endif
