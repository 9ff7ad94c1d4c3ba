// Mutation fuzzer of the picture readers, driven through the factory.
//
// Every case is made from (seed, reader, case number) alone: a corpus file
// of that reader's format, mutated a few times. It is handed to
// CreateBufferFromMemory in a block that ends where an inaccessible page
// begins, and now and then to CreateBufferFromFile. After each call the
// code must be one a reader's failure maps to, the factory's count and
// bytes must be as before on failure, and a buffer must have the size its
// header gives on success. A fault or a hang saves the input, named after
// the reader it reached, for tests/data/bad, and ends the run.
//
// The "spi" reader is the plug-in host. Its inputs (.spb) are what the
// blocks test plug-in hands back: "QSPB", the header block's size, the
// header block (BITMAPINFOHEADER and palette), then the pixel block. The
// plug-in allocates the blocks with LocalAlloc as the interface wants; heap
// blocks have more heap after them, so while a case runs each block the
// library locks is shown to it as a copy that ends where an inaccessible
// page begins (its LocalLock goes through this program's import table).
//
//   fuzz [--seed N] [--cases N] [--first N] [--reader bmp|jpeg|png|tga|spi]
//        [--save DIR] [--hang-seconds N] [--max-alloc-mb N] [--plug-ins DIR] [--verbose] CORPUS...
//   fuzz --replay [--save DIR] DIR-OR-FILE...
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bstr.h"
#include "factory.h"
#include "filebytes.h"
#include "guardpages.h"
#include "quimbrelbase.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// ---------------------------------------------------------------------------
// Readers and what their headers say

// The built-in readers come first; the plug-in host takes no input of
// theirs, nor they one of its.
enum Reader { READER_BMP, READER_JPEG, READER_PNG, READER_TGA, READER_SPI, READER_COUNT, READER_NONE = READER_COUNT };
const int kBuiltInReaders = READER_SPI;
const char *const kReaderName[READER_COUNT] = { "bmp", "jpeg", "png", "tga", "spi" };
const char *const kReaderExt[READER_COUNT] = { ".bmp", ".jpg", ".png", ".tga", ".spb" };

const uint8_t kPngSig[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };

uint32_t Be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t Be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint32_t Le16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t Le32(const uint8_t *p) { return Le16(p) | Le16(p + 2) << 16; }

// The reader that the loader's order of asking reaches first: the first
// whose signature matches, TGA (which has none) otherwise. BMP wants its
// whole fixed header; JPEG reads 11 bytes into zeros, so the last of its
// signature may be missing.
Reader ReaderOf(const uint8_t *p, size_t n)
{
    if (n >= 54 && p[0] == 'B' && p[1] == 'M')
        return READER_BMP;
    if (n >= 10 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0 && !memcmp(p + 6, "JFIF", 4)
        && (n == 10 || p[10] == 0))
        return READER_JPEG;
    if (n >= 8 && !memcmp(p, kPngSig, 8))
        return READER_PNG;
    return READER_TGA;
}

Reader ReaderOfExtension(const std::string &name)
{
    std::string ext = name.substr(name.find_last_of('.') == std::string::npos ? name.size() : name.find_last_of('.'));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return (char)tolower((unsigned char)c); });
    if (ext == ".bmp")
        return READER_BMP;
    if (ext == ".jpg" || ext == ".jpeg")
        return READER_JPEG;
    if (ext == ".png")
        return READER_PNG;
    if (ext == ".tga")
        return READER_TGA;
    if (ext == ".spb")
        return READER_SPI;
    return READER_NONE;
}

// Plug-in blocks: after the signature the header block's size, then the
// header block; the pixel block is the rest. A size past the end takes
// what there is, as the plug-in does.
const size_t kSpiInfo = 8;

uint32_t SpiInfoSize(const uint8_t *p, size_t n)
{
    if (n < kSpiInfo)
        return 0;
    uint32_t nInfo = Le32(p + 4);
    return nInfo > n - kSpiInfo ? (uint32_t)(n - kSpiInfo) : nInfo;
}

bool IsJpegSof(uint8_t m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// A header field of a picture: where it is, how wide and in which order.
struct Field
{
    size_t pos;
    int width;  // bytes: 1, 2 or 4
    bool bigEndian;
};

uint32_t GetField(const Bytes &b, const Field &f)
{
    const uint8_t *p = &b[f.pos];
    if (f.width == 1)
        return p[0];
    if (f.width == 2)
        return f.bigEndian ? Be16(p) : Le16(p);
    return f.bigEndian ? Be32(p) : Le32(p);
}

void SetField(Bytes &b, const Field &f, uint32_t v)
{
    for (int i = 0; i < f.width; ++i) {
        int shift = 8 * (f.bigEndian ? f.width - 1 - i : i);
        b[f.pos + i] = (uint8_t)(v >> shift);
    }
}

// The fields worth setting to boundary values, and the width and height
// fields as a pair (first two entries of dims) when the format has them.
struct Layout
{
    std::vector<Field> fields;
    std::vector<Field> dims;
};

void AddIfInside(std::vector<Field> &v, const Bytes &b, size_t pos, int width, bool bigEndian)
{
    if (pos + width <= b.size())
        v.push_back(Field{ pos, width, bigEndian });
}

// JPEG marker segments up to the start of scan, walked the way the codec
// skips them: every segment but the stand-alone markers has a length.
template <class Visit>
void WalkJpeg(const uint8_t *p, size_t n, Visit visit)
{
    size_t i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        uint8_t m = p[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (m == 0xD8 || m == 0xD9)
            return;
        size_t nLength = Be16(p + i + 2);
        if (!visit(m, i + 2, nLength))
            return;
        if (m == 0xDA)
            return;
        i += 2 + nLength;
    }
}

Layout FindFields(const Bytes &b, Reader r)
{
    Layout l;
    switch (r) {
    case READER_BMP: {
        static const struct { size_t pos; int width; } bmp[] = {
            { 2, 4 }, { 10, 4 }, { 14, 4 }, { 18, 4 }, { 22, 4 }, { 26, 2 }, { 28, 2 },
            { 30, 4 }, { 34, 4 }, { 38, 4 }, { 46, 4 }, { 50, 4 },
        };
        for (const auto &f : bmp)
            AddIfInside(l.fields, b, f.pos, f.width, false);
        AddIfInside(l.dims, b, 18, 4, false);
        AddIfInside(l.dims, b, 22, 4, false);
        break;
    }
    case READER_TGA: {
        static const struct { size_t pos; int width; } tga[] = {
            { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 2 }, { 5, 2 }, { 7, 1 }, { 12, 2 }, { 14, 2 }, { 16, 1 }, { 17, 1 },
        };
        for (const auto &f : tga)
            AddIfInside(l.fields, b, f.pos, f.width, false);
        AddIfInside(l.dims, b, 12, 2, false);
        AddIfInside(l.dims, b, 14, 2, false);
        break;
    }
    case READER_PNG:
        // Each chunk's length; IHDR's fields; the first bytes of the others.
        for (size_t i = 8; i + 8 <= b.size();) {
            uint32_t nLength = Be32(&b[i]);
            AddIfInside(l.fields, b, i, 4, true);
            if (!memcmp(&b[i + 4], "IHDR", 4)) {
                AddIfInside(l.dims, b, i + 8, 4, true);
                AddIfInside(l.dims, b, i + 12, 4, true);
                // Bit depth, colour type, compression, filter, interlace.
                for (size_t k = i + 16; k <= i + 20; ++k)
                    AddIfInside(l.fields, b, k, 1, true);
            } else {
                AddIfInside(l.fields, b, i + 8, 1, true);
                AddIfInside(l.fields, b, i + 8, 4, true);
            }
            if (nLength > b.size())
                break;
            i += 12 + nLength;
        }
        l.fields.insert(l.fields.end(), l.dims.begin(), l.dims.end());
        break;
    case READER_SPI: {
        // The header block's size, then the 40-byte header's fields.
        static const struct { size_t pos; int width; } spi[] = {
            { 4, 4 }, { 8, 4 }, { 12, 4 }, { 16, 4 }, { 20, 2 }, { 22, 2 }, { 24, 4 }, { 28, 4 }, { 32, 4 },
            { 36, 4 }, { 40, 4 }, { 44, 4 },
        };
        for (const auto &f : spi)
            AddIfInside(l.fields, b, f.pos, f.width, false);
        AddIfInside(l.dims, b, 12, 4, false);
        AddIfInside(l.dims, b, 16, 4, false);
        break;
    }
    case READER_JPEG:
        WalkJpeg(b.data(), b.size(), [&](uint8_t m, size_t pos, size_t nLength) {
            AddIfInside(l.fields, b, pos, 2, true);
            if (IsJpegSof(m)) {
                AddIfInside(l.fields, b, pos + 2, 1, true);  // precision
                AddIfInside(l.dims, b, pos + 5, 2, true);    // width
                AddIfInside(l.dims, b, pos + 3, 2, true);    // height
                AddIfInside(l.fields, b, pos + 7, 1, true);  // components
                for (size_t k = pos + 8; k + 3 <= pos + nLength && k + 3 <= b.size(); k += 3) {
                    AddIfInside(l.fields, b, k + 1, 1, true);  // sampling factors
                    AddIfInside(l.fields, b, k + 2, 1, true);  // quantisation table
                }
            } else if (m == 0xDA) {
                for (size_t k = pos + 2; k < pos + nLength && k < b.size(); ++k)
                    AddIfInside(l.fields, b, k, 1, true);
            } else if (m == 0xC4 || m == 0xDB || m == 0xDD) {
                // Table class and number, then the first counts.
                for (size_t k = pos + 2; k < pos + 19 && k < pos + nLength; ++k)
                    AddIfInside(l.fields, b, k, 1, true);
                AddIfInside(l.fields, b, pos + 2, 2, true);
            }
            return true;
        });
        l.fields.insert(l.fields.end(), l.dims.begin(), l.dims.end());
        break;
    default:
        break;
    }
    return l;
}

// Width and height as the picture's header gives them to the reader that
// takes it; false when the header has none.
bool HeaderSize(const uint8_t *p, size_t n, Reader r, long *pWidth, long *pHeight)
{
    switch (r) {
    case READER_BMP:
        if (n < 54)
            return false;
        *pWidth = (long)(int32_t)Le32(p + 18);
        *pHeight = (long)(int32_t)Le32(p + 22);
        return true;
    case READER_TGA:
        if (n < 18)
            return false;
        *pWidth = (long)Le16(p + 12);
        *pHeight = (long)Le16(p + 14);
        return true;
    case READER_PNG:
        if (n < 24 || memcmp(p + 12, "IHDR", 4))
            return false;
        *pWidth = (long)Be32(p + 16);
        *pHeight = (long)Be32(p + 20);
        return true;
    case READER_SPI:
        if (SpiInfoSize(p, n) < sizeof(BITMAPINFOHEADER))
            return false;
        *pWidth = (long)(int32_t)Le32(p + kSpiInfo + 4);
        *pHeight = (long)(int32_t)Le32(p + kSpiInfo + 8);
        return true;
    case READER_JPEG: {
        bool bFound = false;
        WalkJpeg(p, n, [&](uint8_t m, size_t pos, size_t) {
            if (!IsJpegSof(m))
                return true;
            if (pos + 7 <= n) {
                *pHeight = (long)Be16(p + pos + 3);
                *pWidth = (long)Be16(p + pos + 5);
                bFound = true;
            }
            return false;
        });
        return bFound;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Case generation

// SplitMix64: one small state, any seed is as good as any other.
class Rng
{
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; n must not be 0.
    size_t Below(size_t n) { return (size_t)(Next() % n); }
    bool OneIn(size_t n) { return Below(n) == 0; }

private:
    uint64_t m_state;
};

uint64_t CaseSeed(uint64_t seed, Reader r, uint64_t nCase)
{
    Rng mix(seed ^ ((uint64_t)r << 56) ^ (nCase * 0xD1B54A32D192ED03ull));
    return mix.Next();
}

// Inputs never grow past this; the guarded region holds the largest.
const size_t kMaxInput = 1 << 20;

uint32_t Crc32(const uint8_t *p, size_t n)
{
    static uint32_t table[256];
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Mends the checksum of every whole chunk, so that a mutation reaches the
// code behind libpng's checksum test.
void FixPngCrcs(Bytes &b)
{
    for (size_t i = 8; i + 12 <= b.size();) {
        uint32_t nLength = Be32(&b[i]);
        if (nLength > b.size() - i - 12)
            return;
        uint32_t crc = Crc32(&b[i + 4], nLength + 4);
        Field f = { i + 8 + nLength, 4, true };
        SetField(b, f, crc);
        i += 12 + nLength;
    }
}

// Values a field is set to: the edges of every signed and unsigned width,
// and sizes whose products with a row's bytes wrap around 32 bits.
uint32_t BoundaryValue(Rng &rng, int width, uint32_t current)
{
    static const uint32_t k32[] = {
        0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x10000u, 0x10001u,
        0x40000000u, 0x40000001u, 0x20000000u, 0x3FFFFFFFu, 0xFFFFFFF0u, 0x1000000u,
    };
    static const uint32_t k16[] = { 0, 1, 0xFFFF, 0x7FFF, 0x8000, 0x7FFE, 0x4000, 0xFF, 0x100, 0xFFFE };
    static const uint32_t k8[] = { 0, 1, 0xFF, 0x7F, 0x80, 0xFE, 2, 3, 4, 8, 15, 16, 24, 32, 64 };
    switch (rng.Below(5)) {
    case 0:
        return current + 1;
    case 1:
        return current - 1;
    case 2:
        return (uint32_t)rng.Next();
    }
    if (width == 1)
        return k8[rng.Below(sizeof(k8) / sizeof(k8[0]))];
    if (width == 2)
        return k16[rng.Below(sizeof(k16) / sizeof(k16[0]))];
    return k32[rng.Below(sizeof(k32) / sizeof(k32[0]))];
}

// Width and height pairs whose pixel counts, times 1 to 4 bytes, pass or
// just miss or wrap 2^31 and 2^32.
void SetDims(Rng &rng, Bytes &b, const Layout &l)
{
    static const uint32_t kPairs[][2] = {
        { 0x10000, 0x10000 }, { 0x8000, 0x10000 }, { 0x40000001, 4 }, { 0x20000000, 8 }, { 0xFFFF, 0xFFFF },
        { 46341, 46341 }, { 0x4000, 0x8000 }, { 0x4000, 0x4001 }, { 0x7FFFFFFF, 1 }, { 1, 0x7FFFFFFF },
        { 0x80000000u, 1 }, { 0x55555556, 3 }, { 0xFFFFFFFFu, 0xFFFFFFFFu }, { 0, 0 }, { 1, 1 }, { 23170, 23170 },
    };
    const uint32_t *pair = kPairs[rng.Below(sizeof(kPairs) / sizeof(kPairs[0]))];
    bool bSwap = rng.OneIn(2);
    SetField(b, l.dims[0], pair[bSwap ? 1 : 0]);
    SetField(b, l.dims[1], pair[bSwap ? 0 : 1]);
}

struct Corpus
{
    std::vector<std::string> names[READER_COUNT];
    std::vector<Bytes> inputs[READER_COUNT];
    size_t Total() const
    {
        size_t n = 0;
        for (const auto &v : inputs)
            n += v.size();
        return n;
    }
};

const char *const kMutationName[] = { "flip", "byte", "insert", "delete", "truncate", "splice", "field", "dims", "duplicate" };
enum { MUT_FLIP, MUT_BYTE, MUT_INSERT, MUT_DELETE, MUT_TRUNCATE, MUT_SPLICE, MUT_FIELD, MUT_DIMS, MUT_DUPLICATE, MUT_COUNT };
// Plug-in blocks only: outside the draw above, so that the other readers'
// cases stay what they were.
const int MUT_BLOCKS = MUT_COUNT;

// Bit counts, compressions, the header block's size, and pixel blocks cut
// or grown around the size the header implies. b holds a whole header.
void MutateBlocks(Rng &rng, Bytes &b, char *pszText, size_t nText)
{
    const Field infoSize = { 4, 4, false }, bitCount = { kSpiInfo + 14, 2, false };
    const Field compression = { kSpiInfo + 16, 4, false }, colours = { kSpiInfo + 32, 4, false };
    uint32_t nInfo = SpiInfoSize(b.data(), b.size());
    switch (rng.Below(4)) {
    case 0: {
        static const uint32_t kBits[] = { 0, 1, 2, 4, 8, 15, 16, 24, 32, 48, 64, 0x8000, 0xFFFF };
        SetField(b, bitCount, kBits[rng.Below(sizeof(kBits) / sizeof(kBits[0]))]);
        snprintf(pszText, nText, "bitcount=%u", GetField(b, bitCount));
        break;
    }
    case 1: {
        static const uint32_t kCompressions[] = { BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG, BI_PNG, 6, 0x7FFFFFFF,
                                                  0xFFFFFFFFu };
        SetField(b, compression, kCompressions[rng.Below(sizeof(kCompressions) / sizeof(kCompressions[0]))]);
        snprintf(pszText, nText, "compression=%X", GetField(b, compression));
        break;
    }
    case 2: {
        // Moves the border between the blocks: palettes cut or taken from the rows.
        uint32_t nColours = GetField(b, colours);
        const uint32_t kSizes[] = { 0, 1, 39, 40, 41, 52, 108, 124, 40 + 1024, 40 + 1024 - 1,
                                    40 + 4 * nColours, 40 + 4 * nColours - 1, nInfo + 4, nInfo - 4, 0xFFFFFFFFu };
        SetField(b, infoSize, kSizes[rng.Below(sizeof(kSizes) / sizeof(kSizes[0]))]);
        snprintf(pszText, nText, "infosize=%X", GetField(b, infoSize));
        break;
    }
    default: {
        LONGLONG w = (int32_t)Le32(&b[kSpiInfo + 4]), h = (int32_t)Le32(&b[kSpiInfo + 8]);
        LONGLONG nStride = (std::max<LONGLONG>(w, 0) * GetField(b, bitCount) + 31) / 32 * 4;
        LONGLONG nRows = h < 0 ? -h : h;
        // Past any input either way; the product itself could pass 63 bits.
        LONGLONG nImplied = nRows && nStride > (1ll << 40) / nRows ? 1ll << 40 : nStride * nRows;
        const LONGLONG kSizes[] = { nImplied, nImplied - 1, nImplied + 1, nImplied - nStride, nImplied + nStride,
                                    nStride, nStride - 1, nImplied / 2, 0, 1 };
        LONGLONG nRoom = (LONGLONG)(kMaxInput - kSpiInfo - nInfo);
        LONGLONG nBits = kSizes[rng.Below(sizeof(kSizes) / sizeof(kSizes[0]))];
        if (nBits < 0 || nBits > nRoom)
            nBits = (LONGLONG)rng.Below(nStride > 0 && nStride < nRoom ? (size_t)nStride + 1 : 64);
        size_t nOld = b.size();
        b.resize(kSpiInfo + nInfo + (size_t)nBits);
        for (size_t i = nOld; i < b.size(); ++i)
            b[i] = (uint8_t)(i * 0x9D + 0x31);
        snprintf(pszText, nText, "pixels=%lld", (long long)nBits);
        break;
    }
    }
}

std::string Mutate(Rng &rng, Bytes &b, Reader r, const Corpus &corpus)
{
    std::string said;
    int nMutations = 1 + (int)rng.Below(4);
    if (rng.OneIn(3))
        nMutations = 1;
    for (int m = 0; m < nMutations; ++m) {
        Layout l = FindFields(b, r);
        int kind = (int)rng.Below(MUT_COUNT);
        // Field mutations are what reach past the header checks: more of them.
        if (rng.OneIn(3))
            kind = MUT_FIELD;
        if (r == READER_SPI && rng.OneIn(3))
            kind = b.size() >= kSpiInfo + sizeof(BITMAPINFOHEADER) ? MUT_BLOCKS : MUT_BYTE;
        if ((kind == MUT_FIELD && l.fields.empty()) || (kind == MUT_DIMS && l.dims.size() < 2))
            kind = MUT_BYTE;
        if (b.empty() && kind != MUT_INSERT && kind != MUT_SPLICE)
            kind = MUT_INSERT;
        char text[96];
        text[0] = 0;
        switch (kind) {
        case MUT_FLIP: {
            size_t pos = rng.Below(b.size());
            int bit = (int)rng.Below(8);
            b[pos] ^= (uint8_t)(1 << bit);
            snprintf(text, sizeof(text), "flip@%zu.%d", pos, bit);
            break;
        }
        case MUT_BYTE: {
            static const uint8_t kBytes[] = { 0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF };
            size_t pos = rng.Below(b.size());
            b[pos] = kBytes[rng.Below(sizeof(kBytes))];
            snprintf(text, sizeof(text), "byte@%zu=%02X", pos, b[pos]);
            break;
        }
        case MUT_INSERT: {
            size_t pos = rng.Below(b.size() + 1);
            size_t n = 1 + rng.Below(rng.OneIn(8) ? 4096 : 16);
            Bytes add(n);
            uint8_t fill = (uint8_t)rng.Next();
            bool bRandom = rng.OneIn(2);
            for (auto &c : add)
                c = bRandom ? (uint8_t)rng.Next() : fill;
            b.insert(b.begin() + pos, add.begin(), add.end());
            snprintf(text, sizeof(text), "insert@%zu+%zu", pos, n);
            break;
        }
        case MUT_DELETE: {
            size_t pos = rng.Below(b.size());
            size_t n = 1 + rng.Below(std::min<size_t>(b.size() - pos, rng.OneIn(4) ? 4096 : 16));
            b.erase(b.begin() + pos, b.begin() + pos + n);
            snprintf(text, sizeof(text), "delete@%zu-%zu", pos, n);
            break;
        }
        case MUT_TRUNCATE: {
            // Mostly inside the headers, where the readers' bounds matter most.
            size_t n = rng.OneIn(2) ? rng.Below(std::min<size_t>(b.size(), 128) + 1) : rng.Below(b.size() + 1);
            b.resize(n);
            snprintf(text, sizeof(text), "truncate=%zu", n);
            break;
        }
        case MUT_SPLICE: {
            // This input's head with any other input's tail.
            Reader other = r == READER_SPI && rng.OneIn(2) ? READER_SPI : (Reader)rng.Below(kBuiltInReaders);
            if (corpus.inputs[other].empty())
                other = r;
            const Bytes &o = corpus.inputs[other][rng.Below(corpus.inputs[other].size())];
            size_t head = rng.Below(b.size() + 1);
            size_t from = rng.Below(o.size() + 1);
            b.resize(head);
            b.insert(b.end(), o.begin() + from, o.end());
            snprintf(text, sizeof(text), "splice@%zu+%s[%zu..]", head, kReaderName[other], from);
            break;
        }
        case MUT_FIELD: {
            const Field &f = l.fields[rng.Below(l.fields.size())];
            uint32_t v = BoundaryValue(rng, f.width, GetField(b, f));
            SetField(b, f, v);
            snprintf(text, sizeof(text), "field@%zu/%d=%X", f.pos, f.width, GetField(b, f));
            break;
        }
        case MUT_DIMS:
            SetDims(rng, b, l);
            snprintf(text, sizeof(text), "dims=%X,%X", GetField(b, l.dims[0]), GetField(b, l.dims[1]));
            break;
        case MUT_BLOCKS:
            MutateBlocks(rng, b, text, sizeof(text));
            break;
        case MUT_DUPLICATE: {
            // A run of the input repeated elsewhere: chunks, segments, rows.
            size_t from = rng.Below(b.size());
            size_t n = 1 + rng.Below(std::min<size_t>(b.size() - from, 256));
            size_t to = rng.Below(b.size() + 1);
            Bytes run(b.begin() + from, b.begin() + from + n);
            b.insert(b.begin() + to, run.begin(), run.end());
            snprintf(text, sizeof(text), "duplicate@%zu-%zu->%zu", from, n, to);
            break;
        }
        }
        if (b.size() > kMaxInput)
            b.resize(kMaxInput);
        if (!said.empty())
            said += " ";
        said += text;
    }
    if (r == READER_PNG && !rng.OneIn(4))
        FixPngCrcs(b);
    return said;
}

// ---------------------------------------------------------------------------
// The current case, where the fault handler and the watchdog find it

struct CurrentCase
{
    volatile LONG bActive;
    volatile ULONGLONG nStartTick;
    const uint8_t *pInput;
    size_t nInput;
    uint64_t seed;
    uint64_t nCase;
    Reader group;
    const char *pszVia;
    const char *pszOrigin;
};

CurrentCase g_Case;
// --overread: every case reads one byte past its input first, to show that
// the guard page and the fault report work; --overread-block the same past
// the first plug-in block the library locks.
bool g_bOverread;
bool g_bOverreadBlock;
volatile uint8_t g_nSink;
char g_szSaveDir[MAX_PATH] = ".";
DWORD g_nHangMs = 60000;

// Text out without the C library's buffers, usable inside the handler; on
// standard output, since the codecs' warnings on standard error are
// dropped unless asked for.
void Say(const char *pszText)
{
    DWORD n;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), pszText, (DWORD)strlen(pszText), &n, 0);
}

// The reader an input reaches: the plug-in host for every input of its
// group, else the built-in one the bytes lead to.
Reader Reached(const uint8_t *p, size_t n)
{
    return g_Case.group == READER_SPI ? READER_SPI : ReaderOf(p, n);
}

// Writes the current input as DIR\READER-WHAT-sSEED-cCASE.EXT; the reader
// is the one the bytes reach, whatever corpus group they came from.
void SaveCurrent(const char *pszWhat, char *pszPath, size_t nPath)
{
    Reader r = Reached(g_Case.pInput, g_Case.nInput);
    snprintf(pszPath, nPath, "%s\\%s-%s-s%llu-c%llu%s", g_szSaveDir, kReaderName[r], pszWhat,
             (unsigned long long)g_Case.seed, (unsigned long long)g_Case.nCase, kReaderExt[r]);
    HANDLE h = CreateFileA(pszPath, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) {
        snprintf(pszPath, nPath, "(not saved: error %lu)", GetLastError());
        return;
    }
    DWORD n;
    WriteFile(h, g_Case.pInput, (DWORD)g_Case.nInput, &n, 0);
    CloseHandle(h);
}

void ReportAndEnd(const char *pszWhat, const char *pszDetail, UINT nExit)
{
    char szPath[MAX_PATH + 64];
    SaveCurrent(pszWhat, szPath, sizeof(szPath));
    char szText[1024];
    snprintf(szText, sizeof(szText),
             "\nFUZZ %s: %s\n  case %llu of seed %llu (corpus group %s, %s), %zu bytes via %s\n"
             "  saved as %s\n  replay: fuzz --seed %llu --first %llu --cases 1 --reader %s --verbose CORPUS...\n",
             pszWhat, pszDetail, (unsigned long long)g_Case.nCase, (unsigned long long)g_Case.seed,
             kReaderName[g_Case.group], g_Case.pszOrigin ? g_Case.pszOrigin : "?", g_Case.nInput, g_Case.pszVia,
             szPath, (unsigned long long)g_Case.seed, (unsigned long long)g_Case.nCase, kReaderName[g_Case.group]);
    Say(szText);
    TerminateProcess(GetCurrentProcess(), nExit);
}

bool IsFault(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
    case STATUS_HEAP_CORRUPTION:
    case STATUS_STACK_BUFFER_OVERRUN:
        return true;
    }
    return false;
}

const char *BlockGuardHit(const uint8_t *pAt);

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS *pInfo)
{
    const EXCEPTION_RECORD *rec = pInfo->ExceptionRecord;
    if (!g_Case.bActive || !IsFault(rec->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    char szDetail[256];
    if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2) {
        const uint8_t *pAt = (const uint8_t *)rec->ExceptionInformation[1];
        const uint8_t *pEnd = g_Case.pInput + g_Case.nInput;
        const char *pszWhere = pAt >= pEnd && pAt < pEnd + 4096 ? " (the guard page after the input)" : BlockGuardHit(pAt);
        snprintf(szDetail, sizeof(szDetail), "access violation %s %p at code %p%s",
                 rec->ExceptionInformation[0] ? "writing" : "reading", (const void *)pAt, rec->ExceptionAddress,
                 pszWhere);
    } else {
        snprintf(szDetail, sizeof(szDetail), "exception 0x%08lX at code %p", rec->ExceptionCode, rec->ExceptionAddress);
    }
    ReportAndEnd("fault", szDetail, 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI Watchdog(void *)
{
    for (;;) {
        Sleep(200);
        if (g_Case.bActive && GetTickCount64() - g_Case.nStartTick > g_nHangMs) {
            char szDetail[64];
            snprintf(szDetail, sizeof(szDetail), "a case ran longer than %lu s", g_nHangMs / 1000);
            ReportAndEnd("hang", szDetail, 4);
        }
    }
}

// ---------------------------------------------------------------------------
// An allocation limit: a header may claim a picture of gigabytes, which
// the library then rightly tries to allocate, clear and decode for minutes.
// Above the limit the program's allocations fail as on a machine short of
// memory, which tries those paths too. The calls go through this program's
// import table, where the library's static core finds them.

SIZE_T g_nMaxAlloc = 64u << 20;

decltype(&LocalAlloc) g_pLocalAlloc;
decltype(&LocalReAlloc) g_pLocalReAlloc;
decltype(&CreateDIBSection) g_pCreateDIBSection;
void *(*g_pMalloc)(size_t);
void *(*g_pCalloc)(size_t, size_t);
void *(*g_pRealloc)(void *, size_t);

HLOCAL WINAPI LimitedLocalAlloc(UINT flags, SIZE_T n)
{
    return n > g_nMaxAlloc ? 0 : g_pLocalAlloc(flags, n);
}

HLOCAL WINAPI LimitedLocalReAlloc(HLOCAL h, SIZE_T n, UINT flags)
{
    return n > g_nMaxAlloc ? 0 : g_pLocalReAlloc(h, n, flags);
}

HBITMAP WINAPI LimitedCreateDIBSection(HDC hdc, const BITMAPINFO *pInfo, UINT usage, void **ppBits, HANDLE hSection,
                                       DWORD offset)
{
    if (pInfo) {
        LONGLONG nBytes = (LONGLONG)pInfo->bmiHeader.biWidth * pInfo->bmiHeader.biHeight * pInfo->bmiHeader.biBitCount / 8;
        if (nBytes < 0)
            nBytes = -nBytes;
        if ((ULONGLONG)nBytes > g_nMaxAlloc)
            return 0;
    }
    return g_pCreateDIBSection(hdc, pInfo, usage, ppBits, hSection, offset);
}

void *LimitedMalloc(size_t n)
{
    return n > g_nMaxAlloc ? 0 : g_pMalloc(n);
}

void *LimitedCalloc(size_t n, size_t size)
{
    return size && n > g_nMaxAlloc / size ? 0 : g_pCalloc(n, size);
}

void *LimitedRealloc(void *p, size_t n)
{
    return n > g_nMaxAlloc ? 0 : g_pRealloc(p, n);
}

// One import of this program to point elsewhere; *ppOriginal receives the
// function it pointed at.
struct ImportHook
{
    const char *pszName;
    void **ppOriginal;
    void *pReplacement;
};

template <class F>
ImportHook Hook(const char *pszName, F *pOriginal, F replacement)
{
    return ImportHook{ pszName, reinterpret_cast<void **>(pOriginal), reinterpret_cast<void *>(replacement) };
}

// Walks this program's import table, where the library's static core
// finds the system's functions; returns how many hooks were set.
int HookImports(const ImportHook *pHooks, size_t nHooks)
{
    BYTE *pBase = reinterpret_cast<BYTE *>(GetModuleHandleA(0));
    const IMAGE_NT_HEADERS *pNt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
        pBase + reinterpret_cast<const IMAGE_DOS_HEADER *>(pBase)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int nFound = 0;
    for (const IMAGE_IMPORT_DESCRIPTOR *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(pBase + dir.VirtualAddress);
         d->Name; ++d) {
        const IMAGE_THUNK_DATA *pNames = reinterpret_cast<const IMAGE_THUNK_DATA *>(pBase + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA *pSlots = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + d->FirstThunk);
        for (; pNames->u1.AddressOfData; ++pNames, ++pSlots) {
            if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal))
                continue;
            const char *pszName = reinterpret_cast<const char *>(
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(pBase + pNames->u1.AddressOfData)->Name);
            void **ppSlot = reinterpret_cast<void **>(&pSlots->u1.Function);
            for (size_t i = 0; i < nHooks; ++i) {
                if (strcmp(pszName, pHooks[i].pszName))
                    continue;
                DWORD old;
                VirtualProtect(ppSlot, sizeof(*ppSlot), PAGE_READWRITE, &old);
                *pHooks[i].ppOriginal = *ppSlot;
                *ppSlot = pHooks[i].pReplacement;
                VirtualProtect(ppSlot, sizeof(*ppSlot), old, &old);
                ++nFound;
            }
        }
    }
    return nFound;
}

// Points this program's imports of the allocators at the limited ones.
void LimitAllocations()
{
    const ImportHook hooks[] = {
        Hook("LocalAlloc", &g_pLocalAlloc, LimitedLocalAlloc),
        Hook("LocalReAlloc", &g_pLocalReAlloc, LimitedLocalReAlloc),
        Hook("CreateDIBSection", &g_pCreateDIBSection, LimitedCreateDIBSection),
        Hook("malloc", &g_pMalloc, LimitedMalloc),
        Hook("calloc", &g_pCalloc, LimitedCalloc),
        Hook("realloc", &g_pRealloc, LimitedRealloc),
    };
    int nFound = HookImports(hooks, sizeof(hooks) / sizeof(hooks[0]));
    if (!g_pLocalAlloc || !g_pCreateDIBSection || !g_pMalloc) {
        fprintf(stderr, "fuzz: the allocators are not imported where expected (%d found)\n", nFound);
        exit(2);
    }
}

// ---------------------------------------------------------------------------
// Plug-in blocks against a guard page. LocalAlloc gives heap memory, with
// more of the heap right after a block: a read past one goes unnoticed.
// The library reads a plug-in's blocks only while it holds them locked, so
// in a plug-in case its LocalLock returns a copy of the block that ends
// where an inaccessible page begins; the last unlock copies the bytes back
// and makes the copy inaccessible too, against reads through a stale
// pointer.

class BlockViews
{
public:
    enum { SLOTS = 4 };

    void Create()
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        m_nPage = si.dwPageSize;
        m_nCapacity = (kMaxInput + m_nPage - 1) / m_nPage * m_nPage;
        for (Slot &s : m_Slots) {
            s.pBase = static_cast<uint8_t *>(VirtualAlloc(0, m_nCapacity + m_nPage, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
            if (!s.pBase) {
                fprintf(stderr, "fuzz: no guarded block views\n");
                exit(2);
            }
        }
    }
    void Reset()
    {
        for (Slot &s : m_Slots)
            s.nLocks = 0;
    }
    // The view of a block that LocalLock gave at pReal, or pReal when no
    // view is free or the block is larger than a view.
    void *Lock(HLOCAL h, void *pReal)
    {
        Slot *pFree = 0;
        for (Slot &s : m_Slots) {
            if (s.nLocks && s.h == h) {
                ++s.nLocks;
                return s.pView;
            }
            if (!s.nLocks && !pFree)
                pFree = &s;
        }
        SIZE_T n = LocalSize(h);
        if (!pFree || n > m_nCapacity)
            return pReal;
        Slot &s = *pFree;
        s.h = h;
        s.pReal = static_cast<uint8_t *>(pReal);
        s.nSize = n;
        s.pView = s.pBase + m_nCapacity - n;
        s.nSpan = (n + m_nPage - 1) / m_nPage * m_nPage;
        s.nLocks = 1;
        DWORD old;
        if (s.nSpan)
            VirtualProtect(s.pBase + m_nCapacity - s.nSpan, s.nSpan, PAGE_READWRITE, &old);
        memcpy(s.pView, pReal, n);
        if (g_bOverreadBlock) {
            volatile const uint8_t *pPast = s.pView + n;
            g_nSink = *pPast;
        }
        return s.pView;
    }
    void Unlock(HLOCAL h)
    {
        for (Slot &s : m_Slots)
            if (s.nLocks && s.h == h && --s.nLocks == 0)
                Close(s, true);
    }
    // A block freed while locked: nothing to copy back.
    void Forget(HLOCAL h)
    {
        for (Slot &s : m_Slots)
            if (s.nLocks && s.h == h) {
                s.nLocks = 0;
                Close(s, false);
            }
    }
    // What a faulting address hit, for the report; "" when none of the views.
    const char *Hit(const uint8_t *pAt) const
    {
        for (const Slot &s : m_Slots) {
            if (!s.pView)
                continue;
            if (pAt >= s.pView + s.nSize && pAt < s.pView + s.nSize + m_nPage)
                return s.nSize == m_nInfoSize ? (s.nSize == m_nBitsSize ? " (the guard page after the header or pixel block)"
                                                                        : " (the guard page after the header block)")
                                              : " (the guard page after the pixel block)";
            if (!s.nLocks && pAt >= s.pView && pAt < s.pView + s.nSize)
                return " (a plug-in block read after its last unlock)";
        }
        return "";
    }
    // The sizes the plug-in gives this case's blocks, to name them by.
    void Expect(const uint8_t *p, size_t n)
    {
        m_nInfoSize = SpiInfoSize(p, n);
        m_nBitsSize = n < kSpiInfo ? 0 : n - kSpiInfo - m_nInfoSize;
    }

private:
    struct Slot
    {
        uint8_t *pBase = 0;
        uint8_t *pView = 0;
        uint8_t *pReal = 0;
        SIZE_T nSize = 0;
        SIZE_T nSpan = 0;  // the pages the view covers
        HLOCAL h = 0;
        int nLocks = 0;
    };
    void Close(Slot &s, bool bCopyBack)
    {
        if (bCopyBack)
            memcpy(s.pReal, s.pView, s.nSize);
        DWORD old;
        if (s.nSpan)
            VirtualProtect(s.pBase + m_nCapacity - s.nSpan, s.nSpan, PAGE_NOACCESS, &old);
    }

    Slot m_Slots[SLOTS];
    size_t m_nPage = 4096;
    size_t m_nCapacity = 0;
    SIZE_T m_nInfoSize = 0, m_nBitsSize = 0;
};

BlockViews g_Views;
volatile bool g_bViewBlocks;
decltype(&LocalLock) g_pLocalLock;
decltype(&LocalUnlock) g_pLocalUnlock;
decltype(&LocalFree) g_pLocalFree;

LPVOID WINAPI ViewedLocalLock(HLOCAL h)
{
    void *p = g_pLocalLock(h);
    return p && g_bViewBlocks ? g_Views.Lock(h, p) : p;
}

BOOL WINAPI ViewedLocalUnlock(HLOCAL h)
{
    g_Views.Unlock(h);
    return g_pLocalUnlock(h);
}

HLOCAL WINAPI ViewedLocalFree(HLOCAL h)
{
    g_Views.Forget(h);
    return g_pLocalFree(h);
}

const char *BlockGuardHit(const uint8_t *pAt)
{
    return g_Views.Hit(pAt);
}

void ViewBlocks()
{
    g_Views.Create();
    const ImportHook hooks[] = {
        Hook("LocalLock", &g_pLocalLock, ViewedLocalLock),
        Hook("LocalUnlock", &g_pLocalUnlock, ViewedLocalUnlock),
        Hook("LocalFree", &g_pLocalFree, ViewedLocalFree),
    };
    if (HookImports(hooks, sizeof(hooks) / sizeof(hooks[0])) != 3) {
        fprintf(stderr, "fuzz: LocalLock, LocalUnlock and LocalFree are not imported where expected\n");
        exit(2);
    }
}

// ---------------------------------------------------------------------------
// Running a case and judging it

struct Tally
{
    uint64_t nCases = 0, nFileCases = 0, nTaken = 0, nFailed = 0, nWrong = 0;
    uint64_t nByCode[8] = {};
    double dSeconds = 0;
    double dSlowest = 0;
    uint64_t nSlowest = 0;
};

// The last code only from the plug-in host: a plug-in's header may give
// any size, which the buffer refuses.
const HRESULT kReaderCodes[] = {
    S_OK, QUIMBRELERR_UNSUPPORTEDFILE, QUIMBRELERR_UNSUPPORTEDBITCOUNT, E_OUTOFMEMORY,
    QUIMBRELERR_DIBNOTCREATED, QUIMBRELERR_MEMORYDCNOTCREATED, QUIMBRELERR_INVALIDPARAMS,
};
const char *const kReaderCodeName[] = {
    "S_OK", "UNSUPPORTEDFILE", "UNSUPPORTEDBITCOUNT", "OUTOFMEMORY", "DIBNOTCREATED", "MEMORYDCNOTCREATED",
    "INVALIDPARAMS",
};
const int kCodeCount = sizeof(kReaderCodes) / sizeof(kReaderCodes[0]);

int CodeIndex(HRESULT hr, Reader r)
{
    int nCodes = r == READER_SPI ? kCodeCount : kCodeCount - 1;
    for (int i = 0; i < nCodes; ++i)
        if (kReaderCodes[i] == hr)
            return i;
    return -1;
}

class Harness
{
public:
    // plain: every input as it is, at the start of its file, with its size;
    // spiDir: the plug-in directory of the plug-in host's cases.
    Harness(bool bPlain, const std::string &spiDir)
        : m_bPlain(bPlain), m_pFactory(new CQuimbrelFactory), m_pSentinel(0), m_FilePath(FilePath()),
          m_bstrFile(m_FilePath), m_bstrSpiDir(spiDir)
    {
        if (!m_Region.Ready()) {
            fprintf(stderr, "fuzz: no guarded region\n");
            exit(2);
        }
        if (m_pFactory->Initialize(QUIMBRELCREATE_AUTO) != S_OK
            || m_pFactory->CreateBuffer(7, 5, (long)0x80402010, 0, &m_pSentinel) != S_OK) {
            fprintf(stderr, "fuzz: no factory\n");
            exit(2);
        }
        // A pattern a stray write would disturb.
        CQuimbrelBase *p = CQuimbrelBase::FromInterface(m_pSentinel);
        for (LONG i = 0; i < p->m_nPixels; ++i)
            p->m_pBits[i] = 0x01020304u * (DWORD)(i + 1);
        m_nSentinelSum = SentinelSum();
    }
    ~Harness()
    {
        m_pSentinel->Release();
        m_pFactory->Release();
        DeleteFileA(m_FilePath.c_str());
    }

    // One input through memory, and through a file when asked; false when a
    // check failed (it says which).
    bool Run(Rng &rng, const Bytes &input, bool bFileToo, Tally &tally, bool bVerbose)
    {
        bool ok = RunMemory(rng, input, tally, bVerbose);
        if (bFileToo)
            ok = RunFile(rng, input, tally, bVerbose) && ok;
        return ok;
    }

private:
    static std::string FilePath()
    {
        char szTemp[MAX_PATH];
        GetTempPathA(MAX_PATH, szTemp);
        char szName[64];
        snprintf(szName, sizeof(szName), "quimbrel-fuzz-%lu.pic", GetCurrentProcessId());
        return std::string(szTemp) + szName;
    }

    // Only the plug-in host's cases name a plug-in directory.
    BSTR SpiDir() const { return g_Case.group == READER_SPI ? static_cast<BSTR>(m_bstrSpiDir) : nullptr; }

    uint64_t SentinelSum() const
    {
        CQuimbrelBase *p = CQuimbrelBase::FromInterface(m_pSentinel);
        uint64_t sum = 0;
        for (LONG i = 0; i < p->m_nPixels; ++i)
            sum = sum * 31 + p->m_pBits[i];
        return sum;
    }

    bool RunMemory(Rng &rng, const Bytes &input, Tally &tally, bool bVerbose)
    {
        uint8_t *p = m_Region.Place(input.data(), input.size());
        long nSize = (long)input.size();
        HRESULT expected = S_OK;
        // Now and then a size the block does not have.
        if (!m_bPlain && rng.OneIn(256)) {
            static const long kSizes[] = { -1, (long)0x80000000u, 0 };
            nSize = kSizes[rng.Below(3)];
            expected = nSize < 0 ? QUIMBRELERR_INVALIDPARAMS : QUIMBRELERR_UNSUPPORTEDFILE;
        }
        IQuimbrel *pBuffer = (IQuimbrel *)(LONG_PTR)-1;
        Before(p, input.size(), "memory");
        HRESULT hr = m_pFactory->CreateBufferFromMemory(p, nSize, SpiDir(), 0, 0, &pBuffer);
        After();
        char szWhat[64];
        snprintf(szWhat, sizeof(szWhat), "memory, size %ld", nSize);
        return Judge(hr, expected, pBuffer, p, input.size(), szWhat, tally, bVerbose);
    }

    bool RunFile(Rng &rng, const Bytes &input, Tally &tally, bool bVerbose)
    {
        // The picture at an offset inside a larger file, or at its start.
        Bytes file;
        long nOffset = 0;
        HRESULT expected = S_OK;
        if (!m_bPlain && rng.OneIn(4)) {
            nOffset = 1 + (long)rng.Below(64);
            for (long i = 0; i < nOffset; ++i)
                file.push_back((uint8_t)rng.Next());
        }
        file.insert(file.end(), input.begin(), input.end());
        if (!m_bPlain && rng.OneIn(64)) {
            // An offset no picture starts at.
            static const long kOffsets[] = { -1, (long)0x80000000u, 0x7FFFFFFF };
            nOffset = kOffsets[rng.Below(3)];
            expected = QUIMBRELERR_UNSUPPORTEDFILE;
        }
        if (!PutFileBytes(m_FilePath, file)) {
            printf("fuzz: cannot write %s\n", m_FilePath.c_str());
            return false;
        }
        ++tally.nFileCases;
        IQuimbrel *pBuffer = (IQuimbrel *)(LONG_PTR)-1;
        Before(m_Region.Place(input.data(), input.size()), input.size(), "file");
        HRESULT hr = m_pFactory->CreateBufferFromFile(m_bstrFile, nOffset, SpiDir(), 0, 0, &pBuffer);
        After();
        char szWhat[64];
        snprintf(szWhat, sizeof(szWhat), "file, offset %ld", nOffset);
        return Judge(hr, expected, pBuffer, input.data(), input.size(), szWhat, tally, bVerbose);
    }

    // p: the input where the fault handler saves it from.
    void Before(const uint8_t *p, size_t n, const char *pszVia)
    {
        g_Case.pInput = p;
        g_Case.nInput = n;
        g_Case.pszVia = pszVia;
        m_pFactory->GetBufferCount(&m_nCount);
        m_pFactory->GetUseSysMem(&m_nBytes);
        if (g_Case.group == READER_SPI) {
            g_Views.Reset();
            g_Views.Expect(p, n);
            g_bViewBlocks = true;
        }
        g_Case.nStartTick = GetTickCount64();
        g_Case.bActive = 1;
        if (g_bOverread) {
            // What a reader reading one byte too far would do.
            volatile const uint8_t *pPast = g_Case.pInput + g_Case.nInput;
            g_nSink = *pPast;
        }
    }
    void After()
    {
        g_Case.bActive = 0;
        g_bViewBlocks = false;
    }

    bool Judge(HRESULT hr, HRESULT expected, IQuimbrel *pBuffer, const uint8_t *p, size_t n, const char *pszWhat,
               Tally &tally, bool bVerbose)
    {
        std::string wrong;
        char text[256];
        int nCode = CodeIndex(hr, g_Case.group);
        if (expected != S_OK) {
            if (hr != expected) {
                snprintf(text, sizeof(text), "expected 0x%08lX, got 0x%08lX; ", (unsigned long)expected, (unsigned long)hr);
                wrong += text;
            }
        } else if (nCode < 0) {
            snprintf(text, sizeof(text), "code 0x%08lX is none a reader's failure gives; ", (unsigned long)hr);
            wrong += text;
        }
        long nCount = -1, nBytes = -1;
        m_pFactory->GetBufferCount(&nCount);
        m_pFactory->GetUseSysMem(&nBytes);
        if (SUCCEEDED(hr)) {
            wrong += CheckBuffer(pBuffer, p, n, nCount, nBytes);
            if (pBuffer && pBuffer != (IQuimbrel *)(LONG_PTR)-1)
                pBuffer->Release();
            ++tally.nTaken;
        } else {
            ++tally.nFailed;
            if (pBuffer) {
                snprintf(text, sizeof(text), "failed but the result is %p, not null; ", (void *)pBuffer);
                wrong += text;
            }
            if (nCount != m_nCount || nBytes != m_nBytes) {
                snprintf(text, sizeof(text), "failed but the factory went from %ld buffers, %ld bytes to %ld, %ld; ",
                         m_nCount, m_nBytes, nCount, nBytes);
                wrong += text;
            }
        }
        if (SentinelSum() != m_nSentinelSum) {
            wrong += "another buffer's pixels changed; ";
            m_nSentinelSum = SentinelSum();
        }
        if (nCode >= 0)
            ++tally.nByCode[nCode];
        if (bVerbose)
            printf("  %s: 0x%08lX %s\n", pszWhat, (unsigned long)hr, nCode >= 0 ? kReaderCodeName[nCode] : "?");
        if (wrong.empty())
            return true;
        ++tally.nWrong;
        printf("FUZZ check failed, case %llu (%s, %s), %s: %s\n", (unsigned long long)g_Case.nCase,
               kReaderName[g_Case.group], g_Case.pszOrigin, pszWhat, wrong.c_str());
        char szPath[MAX_PATH + 64];
        SaveCurrent("check", szPath, sizeof(szPath));
        printf("  saved as %s\n", szPath);
        return false;
    }

    std::string CheckBuffer(IQuimbrel *pBuffer, const uint8_t *p, size_t n, long nCount, long nBytes)
    {
        char text[256];
        CQuimbrelBase *pBase = pBuffer ? CQuimbrelBase::FromInterface(pBuffer) : 0;
        if (!pBase)
            return "succeeded without a buffer of the library's; ";
        std::string wrong;
        long w = 0, h = 0;
        Reader r = Reached(p, n);
        if (r == READER_SPI && SpiInfoSize(p, n) >= sizeof(BITMAPINFOHEADER)) {
            uint32_t nBitCount = Le16(p + kSpiInfo + 14);
            if (nBitCount != 8 && nBitCount != 24 && nBitCount != 32) {
                snprintf(text, sizeof(text), "taken with %u bits per pixel; ", nBitCount);
                wrong += text;
            }
        }
        if (!HeaderSize(p, n, r, &w, &h)) {
            snprintf(text, sizeof(text), "taken as %s, whose header has no size; ", kReaderName[r]);
            wrong += text;
        } else if (pBase->m_nWidth != w || pBase->m_nHeight != h) {
            snprintf(text, sizeof(text), "%s header says %ld x %ld, buffer is %ld x %ld; ", kReaderName[r], w, h,
                     (long)pBase->m_nWidth, (long)pBase->m_nHeight);
            wrong += text;
        }
        BITMAP bm = {};
        GetObjectA(pBase->m_hBitmap, sizeof(bm), &bm);
        LONGLONG nPixelBytes = (LONGLONG)pBase->m_nWidth * pBase->m_nHeight * 4;
        if (bm.bmWidth != pBase->m_nWidth || bm.bmHeight != pBase->m_nHeight || bm.bmBitsPixel != 32
            || pBase->m_nSizeImage != nPixelBytes || bm.bmBits != pBase->m_pBits) {
            snprintf(text, sizeof(text), "section %ld x %ld x %d bits for a buffer of %ld x %ld, %ld bytes; ",
                     (long)bm.bmWidth, (long)bm.bmHeight, (int)bm.bmBitsPixel, (long)pBase->m_nWidth,
                     (long)pBase->m_nHeight, (long)pBase->m_nSizeImage);
            wrong += text;
        }
        if (nCount != m_nCount + 1 || nBytes != m_nBytes + pBase->m_nSizeImage) {
            snprintf(text, sizeof(text), "the factory went from %ld buffers, %ld bytes to %ld, %ld for one of %ld; ",
                     m_nCount, m_nBytes, nCount, nBytes, (long)pBase->m_nSizeImage);
            wrong += text;
        }
        return wrong;
    }

    bool m_bPlain;
    CQuimbrelFactory *m_pFactory;
    IQuimbrel *m_pSentinel;
    uint64_t m_nSentinelSum;
    // The inputs end exactly where the inaccessible page after them begins.
    GuardedBlock m_Region{ kMaxInput, true };
    std::string m_FilePath;
    Bstr m_bstrFile;
    Bstr m_bstrSpiDir;
    long m_nCount = 0, m_nBytes = 0;
};

// ---------------------------------------------------------------------------
// The command

void AddFile(Corpus &c, const std::string &path, const std::string &name)
{
    Reader r = ReaderOfExtension(name);
    if (r == READER_NONE)
        return;
    Bytes b = FileBytes<Bytes>(path);
    if (b.size() > kMaxInput)
        b.resize(kMaxInput);
    c.names[r].push_back(name);
    c.inputs[r].push_back(b);
}

// A directory's pictures, or one picture, by extension.
void AddPath(Corpus &c, const std::string &path)
{
    DWORD attr = GetFileAttributesA(path.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
        AddFile(c, path, path.substr(path.find_last_of("/\\") + 1));
        return;
    }
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> names;
    do
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    // The search's order is the file system's; cases must not depend on it.
    std::sort(names.begin(), names.end());
    for (const auto &name : names)
        AddFile(c, path + "\\" + name, name);
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (double)(b.QuadPart - a.QuadPart) / (double)f.QuadPart;
}

struct Options
{
    uint64_t seed = 1;
    uint64_t nCases = 1000;
    uint64_t nFirst = 0;
    int nFileEvery = 16;
    int reader = -1;
    bool bReplay = false;
    bool bVerbose = false;
    std::string plugInDir;
    std::vector<std::string> paths;
};

int Usage()
{
    fprintf(stderr, "usage: fuzz [--seed N] [--cases N] [--first N] [--file-every N] [--reader bmp|jpeg|png|tga|spi]\n"
                    "            [--save DIR] [--hang-seconds N] [--max-alloc-mb N (0: none)] [--plug-ins DIR]\n"
                    "            [--verbose] CORPUS...\n"
                    "       fuzz --replay [--save DIR] [--plug-ins DIR] CORPUS...\n"
                    "(--plug-ins: the directory holding the blocks plug-in alone; spi-fuzz beside the program)\n");
    return 2;
}

bool ParseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool bHasValue = i + 1 < argc;
        if (a == "--replay")
            o.bReplay = true;
        else if (a == "--verbose")
            o.bVerbose = true;
        else if (a == "--overread")
            g_bOverread = true;
        else if (a == "--overread-block")
            g_bOverreadBlock = true;
        else if (a == "--plug-ins" && bHasValue)
            o.plugInDir = argv[++i];
        else if (a == "--seed" && bHasValue)
            o.seed = strtoull(argv[++i], 0, 0);
        else if (a == "--cases" && bHasValue)
            o.nCases = strtoull(argv[++i], 0, 0);
        else if (a == "--first" && bHasValue)
            o.nFirst = strtoull(argv[++i], 0, 0);
        else if (a == "--file-every" && bHasValue)
            o.nFileEvery = atoi(argv[++i]);
        else if (a == "--hang-seconds" && bHasValue)
            g_nHangMs = (DWORD)strtoul(argv[++i], 0, 0) * 1000;
        else if (a == "--max-alloc-mb" && bHasValue)
            g_nMaxAlloc = (SIZE_T)strtoull(argv[++i], 0, 0) << 20;
        else if (a == "--save" && bHasValue)
            lstrcpynA(g_szSaveDir, argv[++i], sizeof(g_szSaveDir));
        else if (a == "--reader" && bHasValue) {
            std::string r = argv[++i];
            for (int k = 0; k < READER_COUNT; ++k)
                if (r == kReaderName[k])
                    o.reader = k;
            if (o.reader < 0)
                return false;
        } else if (a.size() > 1 && a[0] == '-')
            return false;
        else
            o.paths.push_back(a);
    }
    return !o.paths.empty() && o.nFileEvery >= 0;
}

void PrintTally(const char *pszName, const Tally &t)
{
    printf("%-5s %9llu cases (%llu also from a file) in %6.1f s; calls: %llu taken, %llu refused, %llu wrong;",
           pszName, (unsigned long long)t.nCases, (unsigned long long)t.nFileCases, t.dSeconds,
           (unsigned long long)t.nTaken, (unsigned long long)t.nFailed, (unsigned long long)t.nWrong);
    for (int i = 1; i < kCodeCount; ++i)
        if (t.nByCode[i])
            printf(" %s %llu", kReaderCodeName[i], (unsigned long long)t.nByCode[i]);
    if (t.dSlowest > 0)
        printf(" (slowest: case %llu, %.0f ms)", (unsigned long long)t.nSlowest, t.dSlowest * 1000);
    printf("\n");
}

// The blocks plug-in's directory: it must hold a plug-in with both exports,
// or every plug-in case would fail alike and prove nothing. The plug-in
// stays loaded for the run, so that the host's own load and free of it
// only count references and a case costs no loading of a DLL.
bool HoldPlugIn(const std::string &dir)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*.spi").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "fuzz: no plug-in in %s\n", dir.c_str());
        return false;
    }
    FindClose(h);
    std::string path = dir + "\\" + fd.cFileName;
    HMODULE hPlugIn = LoadLibraryA(path.c_str());
    if (!hPlugIn || !GetProcAddress(hPlugIn, "IsSupported") || !GetProcAddress(hPlugIn, "GetPicture")) {
        fprintf(stderr, "fuzz: %s is no plug-in with IsSupported and GetPicture\n", path.c_str());
        return false;
    }
    return true;
}

std::string ProgramDir()
{
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, sz, MAX_PATH);
    std::string s(sz, n);
    return s.substr(0, s.find_last_of("\\/"));
}

// Every input once as it is, by memory and by file.
int Replay(Harness &harness, const Corpus &corpus, bool bVerbose)
{
    Tally total;
    for (int r = 0; r < READER_COUNT; ++r) {
        for (size_t i = 0; i < corpus.inputs[r].size(); ++i) {
            g_Case.group = (Reader)r;
            g_Case.nCase = i;
            g_Case.pszOrigin = corpus.names[r][i].c_str();
            if (bVerbose)
                printf("%s\n", corpus.names[r][i].c_str());
            Rng rng(i);
            harness.Run(rng, corpus.inputs[r][i], true, total, bVerbose);
            ++total.nCases;
        }
    }
    PrintTally("all", total);
    return total.nWrong ? 1 : 0;
}
}

int main(int argc, char **argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o))
        return Usage();
    setvbuf(stdout, 0, _IONBF, 0);
    // Buffered: unbuffered, each codec warning would be a call into the
    // Wine server.
    if (!o.bVerbose && (!freopen("NUL", "w", stderr) || setvbuf(stderr, 0, _IOFBF, 1 << 16)))
        return 2;
    Corpus corpus;
    for (const auto &p : o.paths)
        AddPath(corpus, p);
    if (!corpus.Total()) {
        fprintf(stderr, "fuzz: no pictures in the corpus\n");
        return 2;
    }
    if (g_nMaxAlloc)
        LimitAllocations();
    ViewBlocks();
    if (o.plugInDir.empty())
        o.plugInDir = ProgramDir() + "\\spi-fuzz";
    bool bSpi = !corpus.inputs[READER_SPI].empty() && (o.bReplay || o.reader < 0 || o.reader == READER_SPI);
    if (bSpi && !HoldPlugIn(o.plugInDir))
        return 2;
    CreateDirectoryA(g_szSaveDir, 0);
    AddVectoredExceptionHandler(1, FaultHandler);
    CloseHandle(CreateThread(0, 0, Watchdog, 0, 0, 0));
    Harness harness(o.bReplay, o.plugInDir);
    g_Case.seed = o.seed;
    if (o.bReplay)
        return Replay(harness, corpus, o.bVerbose);

    Tally all;
    for (int r = 0; r < READER_COUNT; ++r) {
        if ((o.reader >= 0 && r != o.reader) || corpus.inputs[r].empty())
            continue;
        Tally t;
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        for (uint64_t c = o.nFirst; c < o.nFirst + o.nCases; ++c) {
            Rng rng(CaseSeed(o.seed, (Reader)r, c));
            size_t k = rng.Below(corpus.inputs[r].size());
            Bytes input = corpus.inputs[r][k];
            g_Case.group = (Reader)r;
            g_Case.nCase = c;
            g_Case.pszOrigin = corpus.names[r][k].c_str();
            std::string said = Mutate(rng, input, (Reader)r, corpus);
            if (o.bVerbose)
                printf("case %llu: %s, %zu bytes: %s\n", (unsigned long long)c, corpus.names[r][k].c_str(),
                       input.size(), said.c_str());
            bool bFile = o.nFileEvery > 0 && rng.OneIn((size_t)o.nFileEvery);
            LARGE_INTEGER c0, c1;
            QueryPerformanceCounter(&c0);
            harness.Run(rng, input, bFile, t, o.bVerbose);
            QueryPerformanceCounter(&c1);
            if (Seconds(c0, c1) > t.dSlowest) {
                t.dSlowest = Seconds(c0, c1);
                t.nSlowest = c;
            }
            ++t.nCases;
            if ((c & 1023) == 1023 && !HeapValidate(GetProcessHeap(), 0, 0)) {
                printf("FUZZ the heap is damaged after case %llu\n", (unsigned long long)c);
                ++t.nWrong;
                break;
            }
        }
        QueryPerformanceCounter(&t1);
        t.dSeconds = Seconds(t0, t1);
        PrintTally(kReaderName[r], t);
        all.nCases += t.nCases;
        all.nFileCases += t.nFileCases;
        all.nTaken += t.nTaken;
        all.nFailed += t.nFailed;
        all.nWrong += t.nWrong;
        all.dSeconds += t.dSeconds;
        for (int i = 0; i < kCodeCount; ++i)
            all.nByCode[i] += t.nByCode[i];
    }
    PrintTally("all", all);
    printf("seed %llu, cases %llu to %llu\n", (unsigned long long)o.seed, (unsigned long long)o.nFirst,
           (unsigned long long)(o.nFirst + o.nCases - 1));
    return all.nWrong ? 1 : 0;
}
