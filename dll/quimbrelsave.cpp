/*
 * Writes the buffer's pixels to a picture file. Both saves convert the wide path to library text,
 * describe the buffer as an A8R8G8B8 image and pass it to a new CGraphicSaver. SaveAsFile picks
 * the format from the path's extension and uses fixed settings, while SaveAsFileEx takes the
 * caller's settings and reports the saver's result. A std::bad_alloc raised inside the saver
 * becomes E_OUTOFMEMORY.
 */
#include "quimbrelbase.h"

#include <cstring>
#include <new>

#include "graphicsaver.h"
#include "textconv.h"

namespace {
// The file type named by the extension of the path's last component, or 0.
// No trail byte of code page 932 is a dot.
long PicTypeFromExtension(const char *pszPath)
{
    const char *pszDot = strrchr(PathLastComponent(pszPath, LIBRARY_CODEPAGE), '.');
    // A path with no dot gives 0, and so does an extension longer than 255 bytes, which could not
    // fit szExt with its terminator.
    if (!pszDot || strlen(pszDot) > 255)
        return 0;
    char szExt[256];
    strcpy(szExt, pszDot);
    // The match ignores case: "photo.Jpeg" becomes ".JPEG".
    CharUpperA(szExt);
    static const struct { const char *pszExt; long PicType; } s_Types[] = {
        { ".BMP", QUIMBRELPICTYPE_BMP },
        { ".JPG", QUIMBRELPICTYPE_JPG },
        { ".JPEG", QUIMBRELPICTYPE_JPG },
        { ".PNG", QUIMBRELPICTYPE_PNG },
        { ".TGA", QUIMBRELPICTYPE_TGA },
    };
    for (const auto &t : s_Types)
        if (strcmp(szExt, t.pszExt) == 0)
            return t.PicType;
    return 0;
}

// The buffer's pixels as the saver reads them; the saver may rewrite the
// height, so each save builds its own.
IMAGEDESC DescribeBuffer(const CQuimbrelBase &buffer)
{
    // Rows are m_nWidth * 4 bytes apart, and the height goes in negated.
    IMAGEDESC image = { reinterpret_cast<BYTE *>(buffer.m_pBits), (DWORD)buffer.m_nSizeImage,
                        buffer.m_nWidth * 4, buffer.m_nWidth, -buffer.m_nHeight, PIXFMT_A8R8G8B8, 0 };
    return image;
}
}

STDMETHODIMP CQuimbrelBase::SaveAsFile(BSTR FileName)
{
    char szPath[QUIMBREL_TEXT_MAX];
    if (!FileName || !WideToLibraryText(FileName, szPath))
        return QUIMBRELERR_INVALIDPARAMS;
    // The settings are fixed at 24 bits per pixel and 85 in the last field; an unknown extension
    // gives type 0, which is refused before any file is opened.
    QUIMBRELSAVEPICINFO info = { (QUIMBRELPICTURETYPE)PicTypeFromExtension(szPath), QUIMBRELPICBPP_24, 0, 85 };
    if (!info.PicType)
        return QUIMBRELERR_UNSUPPORTEDFILE;
    IMAGEDESC image = DescribeBuffer(*this);
    try {
        CGraphicSaver saver;
        if (!saver.Save(szPath, &info, &image))
            return QUIMBRELERR_FILENOTCREATED;
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CQuimbrelBase::SaveAsFileEx(BSTR FileName, QUIMBRELSAVEPICINFO *PicInfo, long *Size)
{
    char szPath[QUIMBREL_TEXT_MAX];
    if (!FileName || !WideToLibraryText(FileName, szPath))
        return QUIMBRELERR_INVALIDPARAMS;
    IMAGEDESC image = DescribeBuffer(*this);
    long nWritten;
    try {
        CGraphicSaver saver;
        nWritten = saver.Save(szPath, PicInfo, &image);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    // Size receives the result even when it is 0, the value that means no file was made.
    if (Size)
        *Size = nWritten;
    if (!nWritten)
        return QUIMBRELERR_FILENOTCREATED;
    return S_OK;
}
