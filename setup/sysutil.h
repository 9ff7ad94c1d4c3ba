// Command line, file names and numbers for the installer. Texts are ANSI in
// the process's code page, double-byte characters included.
#ifndef QUIMBREL_SETUP_SYSUTIL_H
#define QUIMBREL_SETUP_SYSUTIL_H

#include <string>

// Parameters after the program's name: blank-separated, double quotes group
// and are dropped, a parameter that is empty once unquoted does not count.
int ParamCount(const char *pszCmdLine);
int ParamCount();
std::string CmdLine();
// The program's own full file name.
std::string ApplicationExeName();

std::string AnsiLowerCase(const std::string &text);

// Text of a code page as UTF-16 (empty when it is not text of that code
// page), and UTF-16 as text of the process's code page.
std::wstring ToWide(const std::string &text, unsigned int uCodePage);
std::string ToAnsi(const std::wstring &text);

// Index of the last byte of text that is one of delimiters and not the
// second byte of a double-byte character; npos when there is none.
size_t LastDelimiter(const char *pszDelimiters, const std::string &text);
// The part after the last backslash or colon.
std::string ExtractFileName(const std::string &path);

// Formats value / 10^nDecimals with the user's separators, grouping and
// negative form, exactly nDecimals decimals, rounded (half away from zero)
// to at most nPrecision significant digits.
std::string FormatNumber(long long value, int nDecimals, int nPrecision);
// Reads a number shown by FormatNumber back, in units of 10^-nDecimals.
// False when the text is no such number.
bool ParseNumber(const std::string &text, int nDecimals, long long *pValue);

#endif
