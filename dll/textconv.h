// Conversions between wide and multibyte text. The library's texts are
// Japanese (code page 932) whatever the host's locale is.
#ifndef QUIMBREL_TEXTCONV_H
#define QUIMBREL_TEXTCONV_H

#include <windows.h>

enum { QUIMBREL_TEXT_MAX = 260 };
enum { LIBRARY_CODEPAGE = 932 };

// Converts a client's name into a buffer of QUIMBREL_TEXT_MAX bytes; a null
// string gives an empty one. Returns false (the buffer then holds an empty
// string) when the text does not fit, when code page 932 cannot spell it
// exactly (no look-alike may stand in for a character of a name), or when
// the bytes do not read back as the same name in the process's ANSI code
// page, in which the system's file and resource calls read them.
bool WideToLibraryText(const wchar_t *pszWide, char (&szOut)[QUIMBREL_TEXT_MAX]);
// True when at most QUIMBREL_TEXT_MAX bytes of multibyte text read back in
// the code page as exactly the wide text.
bool ReadsBackAs(const char *psz, UINT nCodePage, const wchar_t *pszWide);
// Converts at most cchOut - 1 characters and terminates; false on failure.
bool LibraryTextToWide(const char *psz, wchar_t *pszOut, int cchOut);

// The last component of a multibyte path: what follows its last backslash,
// slash or colon. Trail bytes of the code page's double-byte characters
// (0x5C among them in Shift-JIS) are not taken for separators.
const char *PathLastComponent(const char *pszPath, UINT nCodePage);

#endif
