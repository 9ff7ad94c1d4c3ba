/*
 * Wraps the Win32 ANSI calls the installer needs. It counts command-line parameters, finds the
 * program's own path and lowers text case. It converts between a code page and UTF-16, and finds
 * the last delimiter without splitting a double-byte character. It also formats and reads back
 * fixed-point numbers in the user's locale. FormatNumber builds a plain digit string and hands it
 * to GetNumberFormatA with a NUMBERFMTA made from the locale's separators, grouping and negative
 * order, and ParseNumber reads the same separators. The functions keep no state between calls.
 */
#include "sysutil.h"

#include <windows.h>
#include <cstring>

// Control characters and space count as blank, but the terminating NUL does not, so the skipping
// loops stop at the end of the text.
static bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ' && c != '\0';
}

int ParamCount(const char *pszCmdLine)
{
    int nCount = -1; // the program's name comes first
    const char *p = pszCmdLine ? pszCmdLine : "";
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            break;
        // bQuoted keeps blanks inside quotes in the same token, and bEmpty stays true when a token
        // holds only quotes. For example, `setup.exe /s ""` gives the tokens setup.exe (count 0),
        // /s (count 1) and "" (empty, not counted), so the result is 1.
        bool bEmpty = true, bQuoted = false;
        for (; *p && (bQuoted || !IsBlank(*p)); ++p) {
            if (*p == '"')
                bQuoted = !bQuoted;
            else
                bEmpty = false;
        }
        if (!bEmpty)
            ++nCount;
    }
    // An empty or all-blank command line leaves -1, which is reported as 0.
    return nCount < 0 ? 0 : nCount;
}

int ParamCount()
{
    return ParamCount(GetCommandLineA());
}

std::string CmdLine()
{
    return GetCommandLineA();
}

std::string ApplicationExeName()
{
    char szPath[MAX_PATH + 1];
    DWORD cch = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    // The index is clamped to MAX_PATH so the terminator always lands inside szPath, even when the
    // name was cut to fit.
    szPath[cch < MAX_PATH ? cch : MAX_PATH] = '\0';
    return szPath;
}

std::string AnsiLowerCase(const std::string &text)
{
    std::string lower = text;
    // CharLowerBuffA lowers the copy in place by the user's locale.
    if (!lower.empty())
        CharLowerBuffA(&lower[0], static_cast<DWORD>(lower.size()));
    return lower;
}

std::wstring ToWide(const std::string &text, unsigned int uCodePage)
{
    // The first call measures and the second converts into a buffer of exactly that length. A
    // count of zero or less, as for empty text, gives an empty string.
    int cch = MultiByteToWideChar(uCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (cch <= 0)
        return std::wstring();
    std::wstring wide(cch, L'\0');
    MultiByteToWideChar(uCodePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], cch);
    return wide;
}

std::string ToAnsi(const std::wstring &text)
{
    // The same two calls as ToWide, measuring first and then converting, into the process's ANSI
    // code page.
    int cb = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return std::string();
    std::string ansi(cb, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &ansi[0], cb, nullptr, nullptr);
    return ansi;
}

size_t LastDelimiter(const char *pszDelimiters, const std::string &text)
{
    size_t last = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lead byte makes the loop skip its trail byte, so a trail byte equal to a backslash is
        // never taken as a delimiter. The text[i] test keeps strchr from matching the delimiter
        // list's own terminating NUL.
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size())
            ++i;
        else if (text[i] && std::strchr(pszDelimiters, text[i]))
            last = i;
    }
    return last;
}

std::string ExtractFileName(const std::string &path)
{
    // "C:\dir\setup.exe" gives "setup.exe", "C:x" gives "x", and a path with neither character
    // comes back whole.
    size_t pos = LastDelimiter("\\:", path);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

static std::string LocaleText(LCTYPE type)
{
    char sz[16];
    // A failed lookup gives an empty string. The separators and grouping string read here fit in
    // 16 bytes.
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, type, sz, sizeof sz) > 0 ? sz : "";
}

static UINT LocaleNumber(LCTYPE type)
{
    DWORD dw = 0;
    // With LOCALE_RETURN_NUMBER the value arrives as a DWORD written into the buffer, whose size
    // is given in characters. dw stays 0 if the call fails.
    GetLocaleInfoA(LOCALE_USER_DEFAULT, type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&dw),
                   sizeof dw / sizeof(CHAR));
    return dw;
}

// "3;0" (every three digits) is 3 in NUMBERFMT, "3;2;0" is 32, and a list
// without the closing 0 (groups only once) takes a trailing 0: "3" is 30.
static UINT GroupingOf(const std::string &grouping)
{
    // Digits are joined and the semicolons skipped. "3;2;0" reads 320, and the trailing ";0"
    // divides it down to 32; "3" reads 3 and becomes 30.
    UINT n = 0;
    for (char c : grouping)
        if (c >= '0' && c <= '9')
            n = n * 10 + (c - '0');
    size_t len = grouping.size();
    bool bRepeats = len >= 2 && grouping.compare(len - 2, 2, ";0") == 0;
    return bRepeats ? n / 10 : n * 10;
}

std::string FormatNumber(long long value, int nDecimals, int nPrecision)
{
    bool bNegative = value < 0;
    // Negating through unsigned also covers the most negative long long, whose magnitude does not
    // fit a signed value.
    unsigned long long u = bNegative ? 0ull - static_cast<unsigned long long>(value) : value;
    int nDigits = 0;
    for (unsigned long long t = u; t; t /= 10)
        ++nDigits;
    // This rounds to nPrecision significant digits. For example, 123456 at precision 4 has unit
    // 100, and 1234 plus 1 (because 56 >= 50) gives 123500.
    if (nDigits > nPrecision) {
        unsigned long long unit = 1;
        for (int i = nPrecision; i < nDigits; ++i)
            unit *= 10;
        u = (u / unit + (u % unit >= unit / 2 ? 1 : 0)) * unit;
    }
    unsigned long long scale = 1;
    for (int i = 0; i < nDecimals; ++i)
        scale *= 10;

    // GetNumberFormat takes the plain form: an optional '-', digits, '.'.
    std::string plain = (bNegative ? "-" : "") + std::to_string(u / scale);
    // The fraction is padded on the left to nDecimals digits. For example, u = 1205 with 2
    // decimals gives "12" and "5", and "5" is padded to "05", giving "12.05".
    if (nDecimals > 0) {
        std::string fraction = std::to_string(u % scale);
        plain += "." + std::string(nDecimals - fraction.size(), '0') + fraction;
    }

    std::string decimal = LocaleText(LOCALE_SDECIMAL), thousand = LocaleText(LOCALE_STHOUSAND);
    NUMBERFMTA nf = {};
    nf.NumDigits = nDecimals;
    nf.LeadingZero = LocaleNumber(LOCALE_ILZERO);
    nf.Grouping = GroupingOf(LocaleText(LOCALE_SGROUPING));
    // nf points into decimal and thousand, so those strings must stay alive until GetNumberFormatA
    // returns.
    nf.lpDecimalSep = &decimal[0];
    nf.lpThousandSep = &thousand[0];
    nf.NegativeOrder = LocaleNumber(LOCALE_INEGNUMBER);
    char szOut[64];
    if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, plain.c_str(), &nf, szOut, sizeof szOut) > 0)
        return szOut;
    // If the locale call fails, for example because the result exceeds 63 characters, the plain
    // form is returned unformatted.
    return plain;
}

bool ParseNumber(const std::string &text, int nDecimals, long long *pValue)
{
    std::string decimal = LocaleText(LOCALE_SDECIMAL), thousand = LocaleText(LOCALE_STHOUSAND);
    unsigned long long u = 0;
    bool bNegative = false, bDigits = false, bPoint = false;
    int nFraction = 0;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            // Refusing to grow past 10^17 keeps u * 10 + 9 well inside long long. A digit beyond
            // nDecimals fraction digits makes the text unreadable as such a number.
            if (u >= 100000000000000000ull || (bPoint && nFraction == nDecimals))
                return false;
            u = u * 10 + (c - '0');
            // nFraction counts digits after the decimal separator only, because bPoint adds 1
            // there and 0 before it.
            nFraction += bPoint;
            bDigits = true;
            ++i;
        } else if (!bPoint && !decimal.empty() && text.compare(i, decimal.size(), decimal) == 0) {
            bPoint = true;
            i += decimal.size();
        } else if (!bPoint && !thousand.empty() && text.compare(i, thousand.size(), thousand) == 0) {
            i += thousand.size();
        } else if (c == '-' || c == '(' || c == ')') {
            // every negative form of the system has one of these
            bNegative = true;
            ++i;
        } else if (c == ' ') {
            ++i;
        } else {
            return false;
        }
    }
    // Empty text, or text holding only separators, signs or spaces, is rejected.
    if (!bDigits)
        return false;
    // Scales to units of 10^-nDecimals. For example, "12.5" with 2 decimals reads u = 125 with
    // nFraction 1, and then becomes 1250.
    for (; nFraction < nDecimals; ++nFraction) {
        if (u >= 100000000000000000ull)
            return false;
        u *= 10;
    }
    *pValue = bNegative ? -static_cast<long long>(u) : static_cast<long long>(u);
    return true;
}
