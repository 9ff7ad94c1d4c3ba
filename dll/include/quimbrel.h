/*
 * Quimbrel client header.
 *
 * The interfaces, records, enumerations and result codes come from
 * quimbrel_i.h, which widl generates from quimbrel.idl. This header adds the
 * C-side types that the type library does not describe and the plain exports
 * of QUIMBREL.DLL (also those that the type library's module names, since
 * widl generates no declarations for a module).
 *
 * POINT, SIZE and RECT are the ones of <windows.h>; they have the layout of
 * the type library's records of the same names.
 */
#ifndef QUIMBREL_H
#define QUIMBREL_H

#include <windows.h>
#include <ole2.h>

/* One pixel or colour, 0xAARRGGBB: in memory the bytes blue, green, red,
 * alpha. Colour keys compare all 32 bits. */
typedef DWORD QUIMBRELCOLOR, *LPQUIMBRELCOLOR;

#include "quimbrel_i.h"

/* 8-bit palette output of the saver; the type library does not list it. */
enum { QUIMBRELPICBPP_8 = 10 };

/* Pixel layouts handed between the buffers, the loader and the saver. */
typedef enum PIXELFORMAT {
    PIXFMT_R8G8B8 = 20,
    PIXFMT_A8R8G8B8 = 21,
    PIXFMT_X8R8G8B8 = 22,
    PIXFMT_R5G6B5 = 23,
    PIXFMT_X1R5G5B5 = 24,
    PIXFMT_A1R5G5B5 = 25,
    PIXFMT_A4R4G4B4 = 26,
    PIXFMT_R3G3B2 = 27,
    PIXFMT_A8R3G3B2 = 29,
    PIXFMT_X4R4G4B4 = 30,
    PIXFMT_P8 = 41
} PIXELFORMAT;

/* Pixels in memory. nHeight < 0: the first row in memory is the top row. */
typedef struct IMAGEDESC {
    BYTE *pBits;
    DWORD nSizeImage;
    LONG nPitch;
    LONG nWidth;
    LONG nHeight;
    LONG nFormat;   /* a PIXELFORMAT */
    BYTE *pPalette; /* 256 entries of blue, green, red, reserved, or null */
} IMAGEDESC, *LPIMAGEDESC;

/* Callback of IQuimbrelFactory::EnumBuffers, passed as its LONG_PTR*
 * argument: non-zero goes on to the next buffer, zero ends the walk. */
typedef BOOL (CALLBACK *ENUMBUFFERSPROC)(IQuimbrel *lpQuimbrel, LONG_PTR lParam);

/* The library's own sources export through the module-definition file. */
#ifdef QUIMBREL_BUILD
#define QUIMBRELAPI
#else
#define QUIMBRELAPI DECLSPEC_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a factory and runs Initialize(Mode) on it, without the registry. */
QUIMBRELAPI HRESULT WINAPI QUIMBRELFactoryCreate(long Mode, void **ppv, REFIID riid);
/* The version times 100. */
QUIMBRELAPI long WINAPI QUIMBRELGetVersion(void);
/* The text of a result code in the ANSI code page; its length, 0 if none. */
QUIMBRELAPI long WINAPI QUIMBRELGetErrorText(HRESULT hr, LPSTR pszBuffer, long nSize);
/* 1 when the processor has MMX, else 0. */
QUIMBRELAPI long WINAPI QUIMBRELIsMMX(void);
/* Frees a string that the library handed out and clears the variable. */
QUIMBRELAPI HRESULT WINAPI QUIMBRELFreeBSTR(BSTR *pbstr);

QUIMBRELAPI QUIMBRELCOLOR WINAPI QUIMBRELColorARGB(BYTE a, BYTE r, BYTE g, BYTE b);
QUIMBRELAPI QUIMBRELCOLOR WINAPI QUIMBRELColorRGBA(BYTE r, BYTE g, BYTE b, BYTE a);
QUIMBRELAPI QUIMBRELCOLOR WINAPI QUIMBRELColorXRGB(BYTE r, BYTE g, BYTE b);
QUIMBRELAPI QUIMBRELCOLOR WINAPI QUIMBRELColorRGB(BYTE r, BYTE g, BYTE b);
QUIMBRELAPI QUIMBRELCOLOR WINAPI QUIMBRELColorSetAlpha(BYTE a);
QUIMBRELAPI QUIMBRELCOLOR WINAPI QUIMBRELColorSetRed(BYTE r);
QUIMBRELAPI QUIMBRELCOLOR WINAPI QUIMBRELColorSetGreen(BYTE g);
QUIMBRELAPI QUIMBRELCOLOR WINAPI QUIMBRELColorSetBlue(BYTE b);
QUIMBRELAPI BYTE WINAPI QUIMBRELColorGetAlpha(QUIMBRELCOLOR argb);
QUIMBRELAPI BYTE WINAPI QUIMBRELColorGetRed(QUIMBRELCOLOR argb);
QUIMBRELAPI BYTE WINAPI QUIMBRELColorGetGreen(QUIMBRELCOLOR argb);
QUIMBRELAPI BYTE WINAPI QUIMBRELColorGetBlue(QUIMBRELCOLOR argb);
QUIMBRELAPI BYTE WINAPI QUIMBRELColorGetRevAlpha(QUIMBRELCOLOR argb);

/* Angles: 512 steps per full turn. */
QUIMBRELAPI long WINAPI QUIMBRELAngle360To512(long angle);
QUIMBRELAPI long WINAPI QUIMBRELAngle512To360(long angle);

#ifdef __cplusplus
}
#endif

#endif /* QUIMBREL_H */
