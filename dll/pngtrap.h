// The libpng handlers that the PNG reader and writer share: an error
// returns to the session's png_jmpbuf, and neither prints anything, since a
// library writes nothing to its host's standard streams.
#ifndef QUIMBREL_PNGTRAP_H
#define QUIMBREL_PNGTRAP_H

#include <png.h>

inline void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

inline void PngWarning(png_structp, png_const_charp)
{
}

#endif
