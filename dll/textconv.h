// Conversions between wide and multibyte text. The library's texts are
// Japanese (code page 932) whatever the host's locale is.
#ifndef QUIMBREL_TEXTCONV_H
#define QUIMBREL_TEXTCONV_H

#include <windows.h>

enum { QUIMBREL_TEXT_MAX = 260 };

// Converts into a buffer of QUIMBREL_TEXT_MAX bytes; a null string gives an
// empty one. Returns false when the text does not fit (the buffer then holds
// an empty string).
bool WideToLibraryText(const wchar_t *pszWide, char (&szOut)[QUIMBREL_TEXT_MAX]);
// Converts at most cchOut - 1 characters and terminates; false on failure.
bool LibraryTextToWide(const char *psz, wchar_t *pszOut, int cchOut);

#endif
