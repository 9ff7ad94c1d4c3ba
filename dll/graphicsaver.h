// Writes pixels that lie in memory to a BMP, JPEG, PNG or TGA file: checks
// the request, converts the pixels into 8-, 24- or 32-bit bottom-up rows and
// hands them to the writer of the file type.
#ifndef QUIMBREL_GRAPHICSAVER_H
#define QUIMBREL_GRAPHICSAVER_H

#include "quimbrel.h"
#include "runtime.h"

class CFile;

class CGraphicSaver
{
public:
    CGraphicSaver();
    virtual ~CGraphicSaver();

    // Each Save returns the bytes written, 0 when nothing was saved; only
    // the out-of-memory exception leaves it. The path forms write through a
    // CFileReplacement: the target changes only once the picture is
    // complete, so a failed save leaves an existing file as it was.
    long Save(const char *pszPath, QUIMBRELSAVEPICINFO *pInfo, IMAGEDESC *pImage);
    long Save(CFile &file, QUIMBRELSAVEPICINFO *pInfo, IMAGEDESC *pImage);
    long Save(CFile &file, QUIMBRELPICTURETYPE PicType, QUIMBRELBITSPERPIXEL PicBPP, long JPEGProgression,
              long JPEGQuality, BYTE *pBits, DWORD nSizeImage, long nPitch, long nWidth, long nHeight,
              long nFormat, BYTE *pPalette);
    long Save(const char *pszPath, QUIMBRELPICTURETYPE PicType, QUIMBRELBITSPERPIXEL PicBPP, long JPEGProgression,
              long JPEGQuality, BYTE *pBits, DWORD nSizeImage, long nPitch, long nWidth, long nHeight,
              long nFormat, BYTE *pPalette);

    // Fills pOut with a block of its own (new BYTE[], the caller frees it)
    // in the layout PicBPP asks for, reading the source rows through the
    // table, entry 0 the bottom row. False leaves nothing allocated.
    bool ConvertImage(QUIMBRELSAVEPICINFO *pInfo, IMAGEDESC *pSource, CSharedArray<BYTE *> rows, IMAGEDESC *pOut);

    // The writers take a converted record and report whether every byte
    // reached the stream.
    bool WriteBmp(CFile &file, IMAGEDESC *pImage);
    bool WriteTga(CFile &file, IMAGEDESC *pImage);
    bool WriteJpeg(CFile &file, IMAGEDESC *pImage, long JPEGProgression, long JPEGQuality);
    bool WritePng(CFile &file, IMAGEDESC *pImage);

    // Whether the file type takes the bit depth at all.
    static bool IsAcceptedType(long PicType, long PicBPP);
};

// The TGA header holds 16-bit sizes.
enum { TGA_MAX_SIDE = 65535 };

// The text of the TGA extension area's author-comment field.
extern const char g_szTgaComment[];

#endif
