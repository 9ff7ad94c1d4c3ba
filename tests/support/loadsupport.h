// Helpers of the picture-loading tests: the committed pictures and their
// references, and one loader run with its outcome; the pictures go into
// memory through guardpages.h.
#ifndef QUIMBREL_TESTS_LOADSUPPORT_H
#define QUIMBREL_TESTS_LOADSUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filebytes.h"
#include "graphicloader.h"
#include "guardpages.h"
#include "paths.h"

// The pictures live in the source tree, reached through the drive that
// Wine maps to the root.
inline std::string DataPath(const std::string &name)
{
    return std::string(QUIMBREL_TEST_DATA) + "/" + name;
}

// NAME.ref: width, height, then the pixels top-down as 0xAARRGGBB.
struct RefPicture
{
    long nWidth = 0, nHeight = 0;
    std::vector<QUIMBRELCOLOR> pixels;
};

inline bool ReadRef(const std::string &name, RefPicture *pRef)
{
    std::string bytes = FileBytes(DataPath(name + ".ref"));
    if (bytes.size() < 8)
        return false;
    int32_t wh[2];
    memcpy(wh, bytes.data(), 8);
    pRef->nWidth = wh[0];
    pRef->nHeight = wh[1];
    size_t n = (size_t)wh[0] * (size_t)wh[1];
    if (bytes.size() != 8 + n * 4)
        return false;
    pRef->pixels.resize(n);
    memcpy(pRef->pixels.data(), bytes.data() + 8, n * 4);
    return true;
}

struct LoadOutcome
{
    bool bLoaded = false;
    bool bOutOfMemory = false;
    HRESULT hr = S_OK;    // the failure's code
    std::string kind;     // the failure's kind; empty when loaded
    std::string context;  // the failure's context text
};

inline LoadOutcome TryLoad(CGraphicLoader &loader, const void *source, LONG n, BOOL bMemory,
                           const char *pszPlugIns = nullptr)
{
    LoadOutcome out;
    try {
        loader.Load(source, n, bMemory, pszPlugIns);
        out.bLoaded = true;
    } catch (const CLoadFailure &f) {
        out.kind = f.what();
        out.bOutOfMemory = f.GetCode() == E_OUTOFMEMORY;
        out.hr = f.GetCode();
        out.context = f.GetContext();
    }
    return out;
}

// Lock count of a movable block: what the loader's calls must leave at 0.
inline UINT LockCount(HLOCAL h)
{
    return h ? (LocalFlags(h) & LMEM_LOCKCOUNT) : 0;
}

#endif
