// Both interfaces under hostile arguments: null pointers, a client's own
// IQuimbrel, positions and sizes at the ends of the 32-bit range, angles of
// any value, sizes past the walks' bound and 1 x 1 buffers. Every method is
// called with the cross product of small tables of such arguments. Each call
// must give a code the method can give for them, write nothing outside the
// clip rectangle (the pixels around it are canaries), read nothing outside
// its sources (their pixels lie against pages that cannot be touched), leave
// its sources alone, and end. A fault names the call it happened in.
#include "bltmodel.h"
#include "bstr.h"
#include "filebytes.h"
#include "fixtures.h"
#include "guardpages.h"
#include "tempdir.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

QUIMBRELCOLOR Canary(long x, long y)
{
    // The value depends on both x and y, so a pixel copied from elsewhere in the destination
    // differs from the canary expected at its new place.
    return 0xA5000000u ^ (QUIMBRELCOLOR)(x * 0x010307 + y * 0x0B0D00);
}

QUIMBRELCOLOR SourcePixel(long x, long y)
{
    // Source pixels vary with position, so a read from the wrong place changes the result. The top
    // bit of the alpha byte is always set.
    return 0x80000000u | (QUIMBRELCOLOR)(x * 0x3F1F07 + y * 0x0717F3);
}

// The call being made, named when the process faults in it.
const char *g_pszMethod;
// Set together by NameCall just before a call. g_pszMethod is cleared after each call, so a fault
// outside a call names nothing.
std::string (*g_pfnDescribe)(const void *);
const void *g_pArgs;

LONG CALLBACK NameTheFault(EXCEPTION_POINTERS *p)
{
    const DWORD code = p->ExceptionRecord->ExceptionCode;
    // Only these codes print a message. Every other exception code passes without one.
    const bool fatal = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_INT_DIVIDE_BY_ZERO ||
                       code == EXCEPTION_ILLEGAL_INSTRUCTION || code == EXCEPTION_STACK_OVERFLOW ||
                       code == EXCEPTION_INT_OVERFLOW;
    if (fatal && g_pszMethod) {
        std::string what = g_pfnDescribe ? g_pfnDescribe(g_pArgs) : std::string();
        // The stream is flushed so the line is out before the process ends on the fault.
        fprintf(stderr, "HOSTILE fault 0x%08lX in %s %s\n", (unsigned long)code, g_pszMethod, what.c_str());
        fflush(stderr);
    }
    // The handler only names the fault. The search goes on, so the exception reaches the handlers
    // that would have seen it anyway.
    return EXCEPTION_CONTINUE_SEARCH;
}

struct FaultNamer
{
    // The first argument of 1 puts this handler ahead of those already registered. The destructor
    // removes it and clears the method name.
    FaultNamer() : h(AddVectoredExceptionHandler(1, NameTheFault)) {}
    ~FaultNamer()
    {
        RemoveVectoredExceptionHandler(h);
        g_pszMethod = nullptr;
    }
    void *h;
};

template <class T>
void NameCall(const char *method, const T &args)
{
    // Only the address of args is stored, so args must outlive the call being named.
    g_pszMethod = method;
    g_pArgs = &args;
    // The lambda captures nothing, so it converts to the plain function pointer and casts back to
    // T to get the text. T must therefore have Text().
    g_pfnDescribe = [](const void *p) { return static_cast<const T *>(p)->Text(); };
}

bool Assertions(const DebugOutputSpy &spy)
{
    // Any captured debug line that contains this text counts as an assertion.
    return spy.Contains("Assertion failed");
}

// The failed calls of one method; every call runs, the first few are told.
struct Failures
{
    // A std::list never moves its elements, so the reference that Add returns stays valid as more
    // failures are added.
    std::list<std::ostringstream> texts;
    std::ostringstream &Add()
    {
        texts.emplace_back();
        return texts.back();
    }
    void Report(const char *method, const char *dst) const
    {
        if (texts.empty())
            return;
        std::string first;
        int n = 0;
        // Only the first five texts are shown, but the total count is reported. This turns
        // thousands of failing calls into one readable failure per method and destination.
        for (auto it = texts.begin(); it != texts.end() && n < 5; ++it, ++n)
            first += "\n  " + it->str();
        ADD_FAILURE() << method << " on " << dst << ": " << texts.size() << " calls failed, among them:" << first;
    }
};

std::string Codes(const std::vector<HRESULT> &codes)
{
    std::string s;
    // The texts of the codes are joined with " or ", so two codes read as "first or second".
    for (HRESULT hr : codes)
        s += (s.empty() ? "" : " or ") + HrText(hr);
    return s;
}

// Values at and near the ends of the range, and around the buffers' edges.
const long kPositions[] = { LONG_MIN, LONG_MIN + 1, -40000, -1, 0, 4, 19, 20, 23, 24, LONG_MAX - 1, LONG_MAX };
// Extents run from the ends of the range through zero and one to sizes far larger than the 24x20
// destination.
const long kExtents[] = { LONG_MIN, LONG_MIN + 1, -1, 0, 1, 16, 32770, 65537, LONG_MAX };

// ---------------------------------------------------------------------------
// The buffer methods.

enum SrcKind
{
    // The order matters. BlitArgSets loops from kOwnGuardAfter to kForeignSrc, which leaves out
    // only kOwnWide and kOwnTall, and kSrcNames is indexed by these values.
    kOwnGuardAfter, kOwnGuardBefore, kOwnTiny, kOtherClass, kSelf, kNullSrc, kForeignSrc, kOwnWide, kOwnTall
};
const char *const kSrcNames[] = { "own 5x4 (guard after)", "own 5x4 (guard before)", "own 1x1", "other class 5x4",
                                  "itself", "null", "foreign", "own 32775x4", "own 3x65540" };

// These values index kRuleNames and Scene::rules, and BlitArgSets loops over all of them from
// kRuleGood to kRuleTall.
enum RuleKind { kRuleGood, kRuleSelf, kRuleNull, kRuleForeign, kRuleOther, kRuleWide, kRuleTall };
const char *const kRuleNames[] = { "rule", "itself as rule", "null rule", "foreign rule", "other-class rule",
                                   "rule one wider", "rule one taller" };

// One hostile argument set; each method takes the fields it has.
struct Args
{
    // The defaults make an ordinary call: the 5x4 source placed at (4, 3), with no optional sizes
    // or points.
    SrcKind src = kOwnGuardAfter;
    RuleKind rule = kRuleGood;
    long x = 4, y = 3;
    // An unset Opt makes RunOne pass a null pointer for that argument.
    Opt dstSize = kNone, srcPt = kNone, srcSize = kNone, center = kNone;
    long angle = 0;
    BYTE alpha = 200;
    short phase = 0x4000;
    BYTE vague = 64;
    long flags = 0;
    long n[6] = { 0, 0, 0, 0, 0, 0 }; // shapes, clip areas, pixels, getters
    long color = (long)0x80FF8040u;
    bool nullOut = false;             // a null out-pointer or rectangle
    int file = 0;                     // which file name and save options

    std::string Text() const;
};

std::string OptText(const char *name, const Opt &o)
{
    // An unset option adds nothing, so the description lists only the options actually given.
    if (!o.set)
        return "";
    std::ostringstream os;
    os << " " << name << "(" << o.a << "," << o.b << ")";
    return os.str();
}

std::string Args::Text() const
{
    // A default Args is the reference, so Text prints only the fields that differ from an ordinary
    // call.
    const Args d;
    std::ostringstream os;
    os << "src " << kSrcNames[src] << " at (" << x << "," << y << ")" << OptText("DstSize", dstSize)
       << OptText("SrcPt", srcPt) << OptText("SrcSize", srcSize) << OptText("CenterPt", center);
    if (rule != d.rule)
        os << ", " << kRuleNames[rule];
    if (alpha != d.alpha)
        os << " alpha " << (int)alpha;
    if (angle != d.angle)
        os << " angle " << angle;
    if (phase != d.phase || vague != d.vague || flags != d.flags)
        os << " phase " << phase << " vague " << (int)vague << " flags " << flags;
    if (!std::equal(n, n + 6, d.n))
        os << " args {" << n[0] << "," << n[1] << "," << n[2] << "," << n[3] << "," << n[4] << "," << n[5] << "}";
    if (color != d.color)
        os << " color " << HrText(color);
    if (nullOut)
        os << " null out-pointer";
    if (file)
        os << " file " << file;
    return os.str();
}

enum Family
{
    // Methods in one family share argument tables and verdict rules. ArgSets and Judge both switch
    // on this value.
    kSave, kSaveEx, kBlit, kBlend, kRotate, kRotateBlend, kTrans, kWhole, kSetKey, kClipArea, kClipRect, kGetClip,
    kGetter, kScanLine, kFileName, kSetPixel, kGetPixel, kDraw, kRect, kMosaic, kLine, kEllipse, kQuery
};

// The order matters. For a buffer, indices 0 and 1 must succeed. For the factory, indices 1 and 2
// must succeed.
const IID *const kInterfaces[] = { &IID_IQuimbrel, &IID_IUnknown, &IID_IQuimbrelFactory, &GUID_NULL };

// The arguments of one call, resolved against the buffers of the scene.
struct Call
{
    // The pointer fields are null when the matching Opt is unset. Otherwise they point at the
    // value fields of this same Call, so a copy would still point into the original.
    IQuimbrel *src, *rule;
    long x, y;
    SIZE ds, ss;
    POINT sp, center;
    SIZE *pDs, *pSs;
    POINT *pSp, *pCenter;
    const Args *a;
    BSTR name;
    QUIMBRELSAVEPICINFO info;
    QUIMBRELSAVEPICINFO *pInfo;
};

typedef std::function<HRESULT(IQuimbrel *, const Call &)> Invoke;

struct Method
{
    const char *name;
    Family family;
    Invoke call;
    // For the Add and Sub shapes and the filters: arguments that end the call
    // with S_OK before any clipping.
    bool (*skips)(const Args &);
};

bool AddSubSkips(const Args &a)
{
    // For example, 0x00FF8040 has zero alpha and 0xFF000000 has zero colour, so both end the call
    // early. 0x80FF8040 does not.
    return ((QUIMBRELCOLOR)a.color >> 24) == 0 || ((QUIMBRELCOLOR)a.color & 0x00FFFFFFu) == 0;
}

bool StrengthSkips(const Args &a)
{
    // The strength is the low byte of n[4], matching the BYTE cast in the call. So 256 skips,
    // while 300 runs with strength 44.
    return (BYTE)a.n[4] == 0;
}

bool BrightSkips(const Args &a)
{
    // Bright takes the whole long, so 256 does not skip: it runs and leaves every pixel as it was.
    return a.n[4] == 0;
}

// The six arguments every blit shares, in the order each method takes them.
#define B_ARGS c.src, c.x, c.y, c.pDs, c.pSp, c.pSs
// Each macro builds one Method entry: the method's name as a string, its family, and a lambda with
// no captures that passes the resolved Call's fields.
#define BLIT(m) { #m, kBlit, [](IQuimbrel *d, const Call &c) { return d->m(B_ARGS); }, nullptr }
#define BLEND(m) { #m, kBlend, [](IQuimbrel *d, const Call &c) { return d->m(B_ARGS); }, nullptr }
#define BLEND_A(m) { #m, kBlend, [](IQuimbrel *d, const Call &c) { return d->m(B_ARGS, c.a->alpha); }, nullptr }
#define ROTATE(f, m) { #m, f, [](IQuimbrel *d, const Call &c) { return d->m(B_ARGS, c.a->angle, c.pCenter); }, nullptr }
#define ROTATE_A(m)                                                                                         \
    { #m, kRotateBlend, [](IQuimbrel *d, const Call &c) { return d->m(B_ARGS, c.a->alpha, c.a->angle, c.pCenter); }, \
      nullptr }
#define TRANS(m)                                                                                              \
    { #m, kTrans,                                                                                             \
      [](IQuimbrel *d, const Call &c) { return d->m(B_ARGS, c.rule, c.a->phase, c.a->vague, c.a->flags); }, \
      nullptr }
// The first four n values and the colour, for the shapes.
#define N4(m, f, skip) { #m, f, [](IQuimbrel *d, const Call &c) { const long *n = c.a->n; \
    return d->m(n[0], n[1], n[2], n[3], c.a->color); }, skip }
#define GETTER(m, T)                                                                                           \
    { #m, kGetter,                                                                                             \
      [](IQuimbrel *d, const Call &c) { T v{}; return d->m(c.a->nullOut ? nullptr : &v); }, nullptr }

const Method kMethods[] = {
    { "QueryInterface", kQuery,
      [](IQuimbrel *d, const Call &c) {
          // p starts out pointing at itself, so a failed call that leaves p untouched is caught by
          // the nullptr check below.
          void *p = &p;
          HRESULT hr = d->QueryInterface(*kInterfaces[c.a->n[0]], c.a->nullOut ? nullptr : &p);
          if (hr == S_OK) {
              EXPECT_EQ((void *)d, p) << "another pointer for the same object";
              // A successful query adds a reference. It is released so the buffer's count stays as
              // it was.
              d->Release();
          } else if (!c.a->nullOut) {
              EXPECT_EQ(nullptr, p) << "a pointer handed out on failure";
          }
          return hr;
      },
      nullptr },
    { "SaveAsFile", kSave, [](IQuimbrel *d, const Call &c) { return d->SaveAsFile(c.name); }, nullptr },
    { "SaveAsFileEx", kSaveEx,
      [](IQuimbrel *d, const Call &c) {
          // The size starts at -7, so a failed save that never writes the size is caught by the
          // zero check.
          long size = -7;
          HRESULT hr = d->SaveAsFileEx(c.name, c.pInfo, c.a->nullOut ? nullptr : &size);
          if (!c.a->nullOut && hr == QUIMBRELERR_FILENOTCREATED) {
              EXPECT_EQ(0, size) << "bytes reported for a save that failed";
          }
          if (!c.a->nullOut && hr == S_OK) {
              EXPECT_GT(size, 0) << "no bytes reported for a save";
          }
          return hr;
      },
      nullptr },
    BLIT(Blt),
    BLIT(ColorKeyBlt),
    BLEND_A(AlphaBlendBlt),
    BLEND_A(ColorKeyAlphaBlendBlt),
    BLEND(AddBlendBlt),
    BLEND_A(AddAlphaBlendBlt),
    BLEND(SubBlendBlt),
    BLEND_A(SubAlphaBlendBlt),
    BLEND(AlphaChannelBlt),
    BLEND_A(AlphaChannelAlphaBlendBlt),
    BLEND(AlphaChannelMaskBlt),
    BLEND_A(AlphaChannelMaskAlphaBlendBlt),
    ROTATE(kRotate, RotateBlt),
    ROTATE(kRotate, RotateColorKeyBlt),
    ROTATE_A(RotateAlphaBlendBlt),
    ROTATE_A(RotateColorKeyAlphaBlendBlt),
    ROTATE(kRotateBlend, RotateAddBlendBlt),
    ROTATE_A(RotateAddAlphaBlendBlt),
    ROTATE(kRotateBlend, RotateSubBlendBlt),
    ROTATE_A(RotateSubAlphaBlendBlt),
    ROTATE(kRotateBlend, RotateAlphaChannelBlt),
    ROTATE_A(RotateAlphaChannelAlphaBlendBlt),
    ROTATE(kRotateBlend, RotateAlphaChannelMaskBlt),
    ROTATE_A(RotateAlphaChannelMaskAlphaBlendBlt),
    TRANS(UniversalTransBlt),
    TRANS(UniversalTransColorKeyBlt),
    TRANS(UniversalTransAlphaChannelBlt),
    BLIT(RGBToAlphaBlt),
    BLIT(RToAlphaBlt),
    BLIT(GToAlphaBlt),
    BLIT(BToAlphaBlt),
    BLIT(AlphaToAlphaBlt),
    { "ColorKeyToColorBlt", kBlit,
      [](IQuimbrel *d, const Call &c) { return d->ColorKeyToColorBlt(B_ARGS, c.a->color); }, nullptr },
    { "ColorKeyToAlpha", kWhole, [](IQuimbrel *d, const Call &) { return d->ColorKeyToAlpha(); }, nullptr },
    { "SetColorKey", kSetKey, [](IQuimbrel *d, const Call &c) { return d->SetColorKey(c.a->color); }, nullptr },
    { "SetClipArea", kClipArea,
      [](IQuimbrel *d, const Call &c) { return d->SetClipArea(c.a->n[0], c.a->n[1], c.a->n[2], c.a->n[3]); }, nullptr },
    { "SetClipRect", kClipRect,
      [](IQuimbrel *d, const Call &c) {
          // n is read as left, top, right, bottom.
          RECT rc = { c.a->n[0], c.a->n[1], c.a->n[2], c.a->n[3] };
          return d->SetClipRect(c.a->nullOut ? nullptr : &rc);
      },
      nullptr },
    { "GetClipRect", kGetClip,
      [](IQuimbrel *d, const Call &c) {
          RECT rc = {};
          return d->GetClipRect(c.a->nullOut ? nullptr : &rc);
      },
      nullptr },
    GETTER(GetSize, SIZE),
    GETTER(GetWidth, long),
    GETTER(GetHeight, long),
    GETTER(GetDC, LONG_PTR),
    GETTER(GetBitmap, LONG_PTR),
    GETTER(GetBits, LONG_PTR),
    { "GetScanLine", kScanLine,
      [](IQuimbrel *d, const Call &c) {
          // v starts at 1, so a success for a row outside the buffer that leaves v unwritten is
          // caught by the zero check.
          LONG_PTR v = 1;
          HRESULT hr = d->GetScanLine(c.a->n[0], c.a->nullOut ? nullptr : &v);
          const CQuimbrelBase *b = CQuimbrelBase::FromInterface(d);
          // A row inside the buffer must give that row's own address from m_ppLines. A row outside
          // it must give 0 if the call succeeds.
          if (!c.a->nullOut && c.a->n[0] >= 0 && c.a->n[0] < b->m_nHeight) {
              EXPECT_EQ((LONG_PTR)b->m_ppLines[c.a->n[0]], v) << "the address of row " << c.a->n[0];
          } else if (!c.a->nullOut && hr == S_OK) {
              EXPECT_EQ(0, v) << "an address for row " << c.a->n[0];
          }
          return hr;
      },
      nullptr },
    GETTER(GetScanLineBuffer, LONG_PTR),
    GETTER(GetColorKey, long),
    GETTER(GetPixels, long),
    GETTER(GetSizeImage, long),
    { "GetFileName", kFileName,
      [](IQuimbrel *d, const Call &c) {
          BSTR name = nullptr;
          HRESULT hr = d->GetFileName(c.a->nullOut ? nullptr : &name);
          // The name is freed whether or not the call set it, since it starts as null.
          SysFreeString(name);
          return hr;
      },
      nullptr },
    { "SetPixel", kSetPixel, [](IQuimbrel *d, const Call &c) { return d->SetPixel(c.a->n[0], c.a->n[1], c.a->color); },
      nullptr },
    { "GetPixel", kGetPixel,
      [](IQuimbrel *d, const Call &c) {
          long v = 0x1234;
          HRESULT hr = d->GetPixel(c.a->n[0], c.a->n[1], c.a->nullOut ? nullptr : &v);
          if (hr != S_OK && !c.a->nullOut) {
              // 0x1234 is kept as long as nothing writes to v, so any colour written for a refused
              // point shows up here.
              EXPECT_EQ(0x1234, v) << "colour written for a point refused";
          }
          return hr;
      },
      nullptr },
    { "Draw", kDraw, [](IQuimbrel *d, const Call &c) { return d->Draw((LONG_PTR)c.a->n[0]); }, nullptr },
    { "Clear", kWhole, [](IQuimbrel *d, const Call &c) { return d->Clear(c.a->color); }, nullptr },
    N4(Rectangle, kRect, nullptr),
    N4(RectangleAlpha, kRect, nullptr),
    N4(RectangleAdd, kRect, AddSubSkips),
    N4(RectangleSub, kRect, AddSubSkips),
    N4(Line, kLine, nullptr),
    N4(LineAlpha, kLine, nullptr),
    N4(LineAdd, kLine, nullptr),
    N4(LineSub, kLine, nullptr),
    N4(Ellipse, kEllipse, nullptr),
    N4(EllipseAlpha, kEllipse, nullptr),
    N4(EllipseAdd, kEllipse, nullptr),
    N4(EllipseSub, kEllipse, nullptr),
    { "Nega", kRect,
      [](IQuimbrel *d, const Call &c) { const long *n = c.a->n; return d->Nega(n[0], n[1], n[2], n[3]); }, nullptr },
    { "Mono", kRect,
      [](IQuimbrel *d, const Call &c) { const long *n = c.a->n; return d->Mono(n[0], n[1], n[2], n[3], (BYTE)n[4]); },
      StrengthSkips },
    { "Sepia", kRect,
      [](IQuimbrel *d, const Call &c) {
          const long *n = c.a->n;
          return d->Sepia(n[0], n[1], n[2], n[3], (BYTE)n[4], c.a->color);
      },
      StrengthSkips },
    { "Bright", kRect,
      [](IQuimbrel *d, const Call &c) { const long *n = c.a->n; return d->Bright(n[0], n[1], n[2], n[3], n[4]); },
      BrightSkips },
    { "Mosaic", kMosaic,
      [](IQuimbrel *d, const Call &c) {
          const long *n = c.a->n;
          return d->Mosaic(n[0], n[1], n[2], n[3], n[4], n[5]);
      },
      nullptr },
};

// The destinations: one with a clip rectangle inside it and canaries around,
// the same clipped to a corner that lies against a guard page, 1 x 1 buffers
// against a guard page after and before their pixel, and two whose clip
// rectangle is wider or taller than one pass of the walks.
struct DstKind
{
    const char *name;
    long w, h;
    RECT clip;
    bool guardAfter;
    bool big;
};
// Clip rectangles give left, top, right and bottom, with right and bottom excluded. The second and
// third kinds put the clip in a corner beside the guard page.
const DstKind kDsts[] = {
    { "24x20 clipped to 4,3-20,17", 24, 20, { 4, 3, 20, 17 }, true, false },
    { "24x20 clipped to its last corner", 24, 20, { 19, 16, 24, 20 }, true, false },
    { "24x20 clipped to its first corner", 24, 20, { 0, 0, 5, 4 }, false, false },
    { "1x1 (guard after)", 1, 1, { 0, 0, 1, 1 }, true, false },
    { "1x1 (guard before)", 1, 1, { 0, 0, 1, 1 }, false, false },
    { "32775x4 clipped to 2,1-32773,3", 32775, 4, { 2, 1, 32773, 3 }, true, true },
    { "3x65540 clipped to 1,1-2,65539", 3, 65540, { 1, 1, 2, 65539 }, false, true },
};

// The argument sets of each family, as cross products of small tables.
std::vector<Args> BlitArgSets(Family f)
{
    std::vector<Args> sets;
    // Destination sizes include zeros, both ends of the range, negative sizes that mirror, and
    // sizes past both buffer dimensions.
    const Opt dstSizes[] = { kNone, Of(0, 1), Of(1, 0), Of(1, 1), Of(-1, -1), Of(LONG_MIN, 1), Of(1, LONG_MIN),
                             Of(LONG_MAX, LONG_MAX), Of(-LONG_MAX, -LONG_MAX), Of(40000, 3), Of(3, 70000),
                             Of(-32770, -65537), Of(LONG_MIN + 1, 2) };
    // Every source and every position of the corner table.
    const POINT corners[] = { { 4, 3 }, { -2, -1 }, { LONG_MIN, LONG_MIN }, { LONG_MAX, LONG_MAX },
                              { LONG_MIN + 1, LONG_MAX - 1 } };
    // The sources run only up to kForeignSrc, because the wide and tall sources get their own loop
    // below.
    for (int s = kOwnGuardAfter; s <= kForeignSrc; ++s)
        for (const POINT &p : corners)
            for (Opt ds : { kNone, Of(3, 2), Of(-40000, 70000) }) {
                Args a;
                a.src = (SrcKind)s;
                a.x = p.x;
                a.y = p.y;
                a.dstSize = ds;
                sets.push_back(a);
            }
    // Positions along each axis and both, with every destination size.
    for (long v : kPositions)
        for (int axis = 0; axis < 3; ++axis)
            for (const Opt &ds : dstSizes) {
                Args a;
                // Axis 0 varies x with y fixed at 5, axis 1 varies y with x at 5, and axis 2
                // varies both. That makes 12 positions, 3 axes and 13 sizes, or 468 sets.
                a.x = axis == 1 ? 5 : v;
                a.y = axis == 0 ? 5 : v;
                a.dstSize = ds;
                sets.push_back(a);
            }
    // Source points and sizes, inside, at the edges of and outside the 5x4 source.
    const Opt srcPts[] = { kNone, Of(0, 0), Of(4, 3), Of(5, 0), Of(0, 4), Of(-1, 0), Of(0, -1),
                           Of(LONG_MIN, LONG_MIN), Of(LONG_MAX, LONG_MAX) };
    const Opt srcSizes[] = { kNone, Of(0, 1), Of(1, 0), Of(1, 1), Of(-1, -1), Of(LONG_MIN, 2), Of(2, LONG_MIN),
                             Of(LONG_MAX, LONG_MAX), Of(40000, 70000) };
    // Three sources, nine points, nine source sizes and four destination sizes give 972 sets, all
    // at the default position.
    for (SrcKind s : { kOwnGuardAfter, kOwnGuardBefore, kOwnTiny })
        for (const Opt &sp : srcPts)
            for (const Opt &ss : srcSizes)
                for (Opt ds : { kNone, Of(1, 1), Of(-3, -2), Of(LONG_MAX, 1) }) {
                    Args a;
                    a.src = s;
                    a.srcPt = sp;
                    a.srcSize = ss;
                    a.dstSize = ds;
                    sets.push_back(a);
                }
    // Sources wider and taller than one pass of the walks, at their ends.
    for (SrcKind s : { kOwnWide, kOwnTall }) {
        // These match the wide and tall buffers that Build makes for own[3] and own[4].
        const long w = s == kOwnWide ? 32775 : 3, h = s == kOwnWide ? 4 : 65540;
        // The points are the first pixel, the last pixel, the last column of the first row, and
        // one past both ends.
        for (Opt sp : { kNone, Of(0, 0), Of(w - 1, h - 1), Of(w - 1, 0), Of(w, h) })
            for (Opt ss : { kNone, Of(1, 1), Of(LONG_MAX, LONG_MAX), Of(40000, 70000) })
                for (Opt ds : { kNone, Of(1, 1), Of(-3, -2), Of(32770, 2) }) {
                    Args a;
                    a.src = s;
                    a.srcPt = sp;
                    a.srcSize = ss;
                    a.dstSize = ds;
                    sets.push_back(a);
                }
        // Rotating families also rotate the wide and tall sources by a few angles, with and
        // without a centre.
        if (f == kRotate || f == kRotateBlend)
            for (long angle : { 1L, 64L, 128L, 300L })
                for (Opt c : { kNone, Of(10, 10) })
                    for (Opt ds : { kNone, Of(1, 1), Of(-7, 3) }) {
                        Args a;
                        a.src = s;
                        a.angle = angle;
                        a.center = c;
                        a.dstSize = ds;
                        sets.push_back(a);
                    }
    }
    // Constant alphas at the ends, from a source and onto itself.
    for (SrcKind s : { kOwnGuardAfter, kSelf })
        for (BYTE alpha : { (BYTE)0, (BYTE)1, (BYTE)255 })
            for (Opt ds : { kNone, Of(-3, -2) }) {
                Args a;
                a.src = s;
                a.alpha = alpha;
                a.dstSize = ds;
                sets.push_back(a);
            }
    if (f == kRotate || f == kRotateBlend) {
        // Twelve angles, six centres, six sizes and two positions give 864 sets.
        const long angles[] = { LONG_MIN, LONG_MIN + 1, -129, -1, 0, 1, 64, 128, 256, 511, 512, LONG_MAX };
        const Opt centers[] = { kNone, Of(0, 0), Of(10, 10), Of(LONG_MIN, LONG_MIN), Of(LONG_MAX, LONG_MAX),
                                Of(LONG_MIN, LONG_MAX) };
        for (long angle : angles)
            for (const Opt &c : centers)
                for (Opt ds : { kNone, Of(1, 1), Of(-7, 3), Of(LONG_MAX, 1), Of(32769, 1), Of(1, 65536) })
                    for (const POINT &p : { POINT{ 4, 3 }, POINT{ LONG_MIN, LONG_MAX } }) {
                        Args a;
                        a.angle = angle;
                        a.center = c;
                        a.dstSize = ds;
                        a.x = p.x;
                        a.y = p.y;
                        sets.push_back(a);
                    }
    }
    if (f == kTrans) {
        // Seven rules, six sources and three sizes give 126 sets, covering every way a rule or
        // source can be refused.
        for (int r = kRuleGood; r <= kRuleTall; ++r)
            for (SrcKind s : { kOwnGuardAfter, kOwnTiny, kSelf, kNullSrc, kForeignSrc, kOtherClass })
                for (Opt ds : { kNone, Of(0, 0), Of(-30, 25) }) {
                    Args a;
                    a.rule = (RuleKind)r;
                    a.src = s;
                    a.dstSize = ds;
                    sets.push_back(a);
                }
        // Phase, vague and flags are tried at their ends from position (-3, 1). That is 5 * 3 * 5
        // * 2 = 150 sets.
        for (short phase : { (short)0, (short)-1, (short)SHRT_MIN, (short)SHRT_MAX, (short)1 })
            for (BYTE vague : { (BYTE)0, (BYTE)1, (BYTE)255 })
                for (long flags : { 0L, 3L, -1L, LONG_MIN, LONG_MAX })
                    for (Opt ds : { Of(-30, -25), Of(2, 2) }) {
                        Args a;
                        a.x = -3;
                        a.y = 1;
                        a.phase = phase;
                        a.vague = vague;
                        a.flags = flags;
                        a.dstSize = ds;
                        sets.push_back(a);
                    }
    }
    return sets;
}

Args WithN(long n0, long n1, long n2, long n3, long n4 = 0, long n5 = 0)
{
    // Fields other than n keep the defaults of an ordinary call.
    Args a;
    const long n[6] = { n0, n1, n2, n3, n4, n5 };
    std::copy(n, n + 6, a.n);
    return a;
}

// The same arguments with a null out-pointer, then with a real one.
void AddWithNullOutAndWithout(std::vector<Args> &sets, Args a)
{
    for (bool nullOut : { true, false }) {
        a.nullOut = nullOut;
        sets.push_back(a);
    }
}

// (x, y, w, h): positions and extents along each axis and both.
void AddRects(std::vector<Args> &sets, long n4, long n5, long color)
{
    // Twelve positions, nine extents and three axes give 324 sets per call. n4 and n5 stay fixed
    // for all of them.
    for (long p : kPositions)
        for (long e : kExtents)
            for (int axis = 0; axis < 3; ++axis) {
                Args a = axis == 0 ? WithN(p, 5, e, 5, n4, n5) : axis == 1 ? WithN(5, p, 5, e, n4, n5)
                                                                            : WithN(p, p, e, e, n4, n5);
                a.color = color;
                sets.push_back(a);
            }
}

std::vector<Args> ShapeArgSets(Family f)
{
    std::vector<Args> sets;
    switch (f) {
    case kRect:
        // Three colours: one that draws, one with zero alpha and one with zero colour. The last
        // two make RectangleAdd and RectangleSub return early.
        for (long color : { (long)0x80FF8040u, (long)0x00FF8040u, (long)0xFF000000u })
            AddRects(sets, 200, 0, color);
        // The extra value goes to n[4] as a strength or amount. 256 has a zero low byte, so Mono
        // and Sepia skip while Bright runs.
        for (long extra : { 0L, 1L, 255L, 256L, -256L, 300L, -300L, LONG_MIN, LONG_MAX })
            for (const Args &r : { WithN(4, 3, 16, 14), WithN(LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX),
                                   WithN(30, 30, 0, 1) }) {
                Args a = r;
                a.n[4] = extra;
                sets.push_back(a);
            }
        break;
    case kMosaic:
        // The block sizes 3 and 2 are fixed while the rectangles vary. The loop below then varies
        // the block sizes.
        AddRects(sets, 3, 2, 0);
        for (long bw : { LONG_MIN, LONG_MIN + 1, -1L, 0L, 1L, 3L, 17L, LONG_MAX })
            for (long bh : { LONG_MIN, -2L, 0L, 1L, 65537L, LONG_MAX })
                for (const Args &r : { WithN(4, 3, 16, 14), WithN(LONG_MIN, LONG_MIN, -1, -1), WithN(0, 0, 0, 5) }) {
                    Args a = r;
                    a.n[4] = bw;
                    a.n[5] = bh;
                    sets.push_back(a);
                }
        break;
    case kLine: {
        const long ends[] = { LONG_MIN, -1, 0, 10, 23, LONG_MAX };
        // Six values for each of the four ends give 1296 lines.
        for (long x0 : ends)
            for (long y0 : ends)
                for (long x1 : ends)
                    for (long y1 : ends)
                        sets.push_back(WithN(x0, y0, x1, y1));
        break;
    }
    case kEllipse: {
        const long centres[] = { LONG_MIN, -3, 10, 25, LONG_MAX };
        const long radii[] = { LONG_MIN, LONG_MIN + 1, -1, 0, 1, 7, 663, 664, 17516, 65535, 65536, LONG_MAX };
        // Five centres on each axis and twelve radii on each give 3600 ellipses.
        for (long x0 : centres)
            for (long y0 : centres)
                for (long rx : radii)
                    for (long ry : radii)
                        sets.push_back(WithN(x0, y0, rx, ry));
        break;
    }
    default:
        break;
    }
    return sets;
}

// Save options: every file type with every depth, valid or not, and the
// ends of the JPEG settings; with what the saver makes of a buffer's pixels
// (it has no palette, so 8-bit output is refused): 1 saved, 0 refused, 2
// either.
struct SaveOption
{
    QUIMBRELSAVEPICINFO info;
    int saved;
};

std::vector<SaveOption> SaveOptions()
{
    std::vector<SaveOption> options;
    for (long type : { 10L, 20L, 30L, 40L, 0L, 50L, LONG_MIN })
        for (long bpp : { 30L, 40L, 10L, 0L, 24L, 32L, LONG_MAX }) {
            // Only the listed pairs of type and depth count as saved. The other pairs of the 7 * 7
            // = 49 must be refused.
            const bool saved = ((type == 10 || type == 30 || type == 40) && (bpp == 30 || bpp == 40)) ||
                               (type == 20 && bpp == 30);
            // The fields are type, depth, progression and quality, so every pair here uses
            // progression 0 and quality 85.
            options.push_back({ { (QUIMBRELPICTURETYPE)type, (QUIMBRELBITSPERPIXEL)bpp, 0, 85 }, saved ? 1 : 0 });
        }
    for (long progression : { LONG_MIN, 1L, LONG_MAX })
        for (long quality : { LONG_MIN, -1L, 0L, 101L, LONG_MAX })
            options.push_back({ { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, progression, quality }, 2 });
    return options;
}

// Built once before any test runs. Args::n[0] holds an index plus one into it, and 0 means no
// options.
const std::vector<SaveOption> kSaveOptions = SaveOptions();

std::vector<Args> OtherArgSets(Family f)
{
    std::vector<Args> sets;
    switch (f) {
    case kWhole:
    case kSetKey:
        // The whole-buffer methods and SetColorKey share these colours.
        for (long color : { 0L, -1L, LONG_MIN, LONG_MAX, (long)0xFF000000u }) {
            Args a;
            a.color = color;
            sets.push_back(a);
        }
        break;
    case kClipArea:
        AddRects(sets, 0, 0, 0);
        break;
    case kClipRect: {
        Args a;
        a.nullOut = true;
        // A null rectangle comes first, then 7^4 = 2401 rectangles built from edges at and around
        // 0, the 24x20 buffer's size, and the ends of the range.
        sets.push_back(a);
        const long edges[] = { LONG_MIN, -1, 0, 1, 23, 24, LONG_MAX };
        for (long l : edges)
            for (long t : edges)
                for (long r : edges)
                    for (long b : edges)
                        sets.push_back(WithN(l, t, r, b));
        break;
    }
    case kQuery:
        for (long iid = 0; iid < 4; ++iid)
            AddWithNullOutAndWithout(sets, WithN(iid, 0, 0, 0));
        break;
    case kGetClip:
    case kGetter:
    case kFileName:
        AddWithNullOutAndWithout(sets, Args());
        break;
    case kScanLine:
        // Rows 19 and 20 straddle the last row of the 20-row destinations.
        for (long line : { LONG_MIN, -1L, 0L, 1L, 19L, 20L, 65536L, LONG_MAX })
            AddWithNullOutAndWithout(sets, WithN(line, 0, 0, 0));
        break;
    case kSetPixel:
    case kGetPixel:
        // Every pair of positions gives 144 points. GetPixel also gets three calls with a null
        // out-pointer, since only it has one.
        for (long x : kPositions)
            for (long y : kPositions)
                sets.push_back(WithN(x, y, 0, 0));
        if (f == kGetPixel)
            for (long p : { 0L, 5L, LONG_MIN }) {
                Args a = WithN(p, p, 0, 0);
                a.nullOut = true;
                sets.push_back(a);
            }
        break;
    case kDraw:
        for (long dc : { 0L, -1L, 0x12345L, LONG_MIN })
            sets.push_back(WithN(dc, 0, 0, 0));
        break;
    case kSave:
    case kSaveEx:
        // Every name with no options and the first; every option with a name
        // that works and one without a type.
        for (int file = 0; file < 8; ++file)
            for (size_t option = 0; option <= (f == kSave ? 0 : kSaveOptions.size()); ++option)
                for (bool nullOut : { false, true }) {
                    // SaveAsFile has no out-pointer, so its nullOut sets are skipped. Options past
                    // the first are tried only with names 2 and 6. That gives SaveAsFileEx 32 + 63
                    // * 2 * 2 = 284 sets.
                    if ((f == kSave && nullOut) || (option > 1 && file != 6 && file != 2))
                        continue;
                    Args a;
                    a.file = file;
                    a.n[0] = (long)option;
                    a.nullOut = nullOut;
                    sets.push_back(a);
                }
        break;
    default:
        return ShapeArgSets(f);
    }
    return sets;
}

// For the destinations past the walks' bound: requests that cover the whole
// clip rectangle, stretched, plain, mirrored and onto itself.
std::vector<Args> BigArgSets(Family f)
{
    std::vector<Args> sets;
    auto blit = [&](SrcKind src, long x, long y, Opt ds, Opt ss = kNone) {
        Args a;
        a.src = src;
        a.x = x;
        a.y = y;
        a.dstSize = ds;
        a.srcSize = ss;
        sets.push_back(a);
    };
    auto shape = [&](long n0, long n1, long n2, long n3, long n4 = 200, long n5 = 3) {
        sets.push_back(WithN(n0, n1, n2, n3, n4, n5));
    };
    switch (f) {
    case kBlit:
    case kBlend:
    case kTrans:
        blit(kOwnGuardAfter, 0, 0, kNone);
        // A negative size mirrors the copy. Starting at (-3, -3), the copy still has to cover the
        // whole clip.
        blit(kOwnGuardBefore, -3, -3, Of(-70000, -70000));
        blit(kOwnTiny, LONG_MIN, LONG_MIN, Of(LONG_MAX, LONG_MAX));
        blit(kSelf, 0, 0, kNone);
        blit(kSelf, 1, 1, Of(-70000, -70000), Of(70000, 70000));
        break;
    case kRotate:
    case kRotateBlend:
        for (long angle : { 0L, 128L, 256L, 64L })
            blit(kOwnGuardAfter, -2, -2, kNone), sets.back().angle = angle;
        blit(kSelf, 0, 0, Of(32769, 1));
        blit(kSelf, 0, 0, Of(1, 65536));
        break;
    case kRect:
    case kMosaic:
        shape(LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX);
        shape(0, 0, -LONG_MAX, -LONG_MAX, 1, 1);
        shape(-1, -1, LONG_MIN + 1, LONG_MIN + 1, 40000, 70000);
        break;
    case kLine:
        shape(LONG_MIN, 1, LONG_MAX, 2);
        shape(1, LONG_MIN, 1, LONG_MAX);
        shape(LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN);
        shape(0, 0, 32775, 65540);
        break;
    case kEllipse:
        for (long rx : { 1L, 40000L, 17516L, LONG_MAX })
            for (long ry : { 1L, 70000L, LONG_MAX })
                shape(16387, 32770, rx, ry);
        break;
    case kWhole:
        // Clear and ColorKeyToAlpha ignore the clip, so they reuse the ordinary colour sets.
        return OtherArgSets(f);
    default:
        break;
    }
    return sets;
}

std::vector<Args> ArgSets(Family f, bool big)
{
    if (big)
        return BigArgSets(f);
    switch (f) {
    case kBlit:
    case kBlend:
    case kRotate:
    case kRotateBlend:
    case kTrans:
        return BlitArgSets(f);
    default:
        return OtherArgSets(f);
    }
}

// File names for the saves: none, empty, without a type, of a type not
// written, into a missing directory, too long, and two that work.
std::wstring SaveName(int file, const std::string &dir)
{
    auto wide = [](const std::string &s) { return std::wstring(s.begin(), s.end()); };
    // Cases 0 and 1 both give an empty string, but RunOne passes a null BSTR for case 0. So only
    // case 1 sends an empty name.
    switch (file) {
    case 1: return L"";
    case 2: return wide(dir + "\\noextension");
    case 3: return wide(dir + "\\picture.gif");
    case 4: return wide(dir + "\\missing\\picture.png");
    case 5: return wide(dir + "\\" + std::string(300, 'n') + ".bmp");
    case 6: return wide(dir + "\\picture.bmp");
    case 7: return wide(dir + "\\picture.tga");
    default: return L"";
    }
}

// What a call may give, whether it may report an assertion, and whether it
// may change pixels at all.
struct Verdict
{
    // Any of these codes is accepted.
    std::vector<HRESULT> codes;
    bool mayAssert = false;
    // False means no pixel may change, not even inside the clip.
    bool writes = true;
    // Set for methods that write the whole buffer, so RunOne skips the pixel scan.
    bool ignoresClip = false;
    const char *mustReport = nullptr; // the assertion the debug build names
};

bool Zero(const Opt &o)
{
    // A size that is given with a zero in either component.
    return o.set && (o.a == 0 || o.b == 0);
}

bool Wide(const Opt &o)
{
    // A size that is given with -2^31 in either component.
    return o.set && (o.a == LONG_MIN || o.b == LONG_MIN);
}

Verdict JudgeBlit(Family f, const Args &a, const RECT &clip, long srcW, long srcH, bool sizeMatches)
{
    Verdict v;
    // Blends, rotated blends and transitions must refuse the other class. Plain blits and plain
    // rotations accept it.
    const bool ownClassOnly = f == kBlend || f == kRotateBlend || f == kTrans;
    const bool rotating = f == kRotate || f == kRotateBlend;
    if (a.src == kNullSrc || a.src == kForeignSrc || (ownClassOnly && a.src == kOtherClass)) {
        v.codes = { QUIMBRELERR_INVALIDOBJECT };
        v.mayAssert = true;
        v.mustReport = "lpSrcQUIMBREL != NULL";
        return v;
    }
    if (f == kTrans) {
        if (a.rule == kRuleNull || a.rule == kRuleForeign || a.rule == kRuleOther) {
            v.codes = { QUIMBRELERR_INVALIDOBJECT };
            v.mayAssert = true;
            v.mustReport = "lpRuleQUIMBREL != NULL";
            return v;
        }
        // The rule must be the destination's exact size. The wide and tall rules are one pixel
        // off, so they end here.
        if (!sizeMatches) {
            v.codes = { QUIMBRELERR_INVALIDPARAMS };
            return v;
        }
    }
    if (Zero(a.dstSize) || Zero(a.srcSize)) {
        v.codes = { QUIMBRELS_INVALIDPOSITION };
        return v;
    }
    // A source point outside the source is reported, unless a size of -2^31
    // refused the request before the point was looked at.
    v.mayAssert = a.srcPt.set && (a.srcPt.a < 0 || a.srcPt.b < 0 || a.srcPt.a >= srcW || a.srcPt.b >= srcH);
    if (v.mayAssert && !Wide(a.dstSize) && !Wide(a.srcSize))
        v.mustReport = a.srcPt.a < 0 ? "nSrcX>=0" : a.srcPt.b < 0 ? "nSrcY>=0" : "nSrcX<lpSrc->m_nWidth";
    // Only unrotated calls are refused outright when the position lies at or past the clip's right
    // or bottom edge.
    if (!rotating && (a.x >= clip.right || a.y >= clip.bottom)) {
        v.codes = { QUIMBRELS_INVALIDPOSITION };
        return v;
    }
    v.codes = { S_OK, QUIMBRELS_INVALIDPOSITION };
    if (rotating)
        v.codes.push_back(QUIMBRELS_ROTATEBLT64BIT);
    return v;
}

// The clip rectangle that SetClipRect gives a buffer of w x h, or false.
bool Intersect(const RECT &rc, long w, long h, RECT *out)
{
    // For example, {-5, 2, 30, 10} on a 24x20 buffer becomes {0, 2, 24, 10}. A rectangle that is
    // empty at the start, or that becomes empty after clamping, gives false.
    if (rc.left >= rc.right || rc.top >= rc.bottom)
        return false;
    RECT r = { std::max(rc.left, 0L), std::max(rc.top, 0L), std::min(rc.right, w), std::min(rc.bottom, h) };
    if (r.left >= r.right || r.top >= r.bottom)
        return false;
    *out = r;
    return true;
}

Verdict Judge(const Method &m, const Args &a, const RECT &clip, long w, long h)
{
    Verdict v;
    // Only the families that draw set writes back to true.
    v.writes = false;
    const long *n = a.n;
    switch (m.family) {
    case kSave:
        // Name 0 is a null BSTR. Names 1 to 3 are an empty name, no extension and a type that is
        // not written. Name 4 points into a missing directory, name 5 is too long, and 6 and 7
        // succeed.
        v.codes = a.file == 0 ? std::vector<HRESULT>{ QUIMBRELERR_INVALIDPARAMS }
                  : a.file <= 3 ? std::vector<HRESULT>{ QUIMBRELERR_UNSUPPORTEDFILE }
                  : a.file == 4 ? std::vector<HRESULT>{ QUIMBRELERR_FILENOTCREATED }
                  : a.file == 5 ? std::vector<HRESULT>{ QUIMBRELERR_INVALIDPARAMS, QUIMBRELERR_FILENOTCREATED }
                                : std::vector<HRESULT>{ S_OK };
        break;
    case kSaveEx:
        if (a.file == 0)
            v.codes = { QUIMBRELERR_INVALIDPARAMS };
        else if (a.file == 5)
            v.codes = { QUIMBRELERR_INVALIDPARAMS, QUIMBRELERR_FILENOTCREATED };
        else if (n[0] == 0 || a.file == 1 || a.file == 4 || kSaveOptions[n[0] - 1].saved == 0)
            v.codes = { QUIMBRELERR_FILENOTCREATED };
        else if (kSaveOptions[n[0] - 1].saved == 2)
            v.codes = { S_OK, QUIMBRELERR_FILENOTCREATED };
        else
            v.codes = { S_OK };
        break;
    case kBlit:
    case kBlend:
    case kRotate:
    case kRotateBlend:
    case kTrans:
        break;
    case kWhole:
        v.codes = { S_OK };
        v.writes = v.ignoresClip = true;
        break;
    case kSetKey:
    case kGetter:
    case kGetClip:
        v.codes = { a.nullOut ? E_POINTER : S_OK };
        break;
    case kFileName:
        v.codes = { a.nullOut ? E_POINTER : S_FALSE };
        break;
    case kQuery:
        // The interfaces at indices 0 and 1 succeed on a buffer, and the others give
        // E_NOINTERFACE.
        v.codes = { a.nullOut ? E_POINTER : n[0] < 2 ? S_OK : E_NOINTERFACE };
        break;
    case kScanLine:
        if (a.nullOut)
            v.codes = { E_POINTER };
        else if (n[0] >= 0 && n[0] < h)
            v.codes = { S_OK };
        else
            v.codes = { QUIMBRELERR_INVALIDPARAMS, S_OK };
        break;
    case kClipArea:
    case kClipRect: {
        RECT rc = { n[0], n[1], n[2], n[3] };
        if (m.family == kClipArea) {
            // Width and height are added in unsigned arithmetic so that overflow wraps. For
            // example, x = LONG_MAX with w = 1 gives right = LONG_MIN, an empty rectangle that
            // must be refused.
            rc.right = (LONG)((DWORD)n[0] + (DWORD)n[2]);
            rc.bottom = (LONG)((DWORD)n[1] + (DWORD)n[3]);
        }
        RECT out;
        v.codes = { a.nullOut ? E_POINTER : Intersect(rc, w, h, &out) ? S_OK : (HRESULT)QUIMBRELERR_INVALIDPARAMS };
        break;
    }
    case kSetPixel:
    case kGetPixel: {
        // The test is against the clip rectangle, not the buffer.
        const bool inside = n[0] >= clip.left && n[0] < clip.right && n[1] >= clip.top && n[1] < clip.bottom;
        v.codes = { a.nullOut ? E_POINTER : inside ? S_OK : (HRESULT)QUIMBRELS_INVALIDPOSITION };
        v.writes = m.family == kSetPixel;
        break;
    }
    case kDraw:
        v.codes = { S_OK, S_FALSE };
        break;
    case kRect:
    case kMosaic: {
        v.writes = true;
        // Calls that return early, such as Add or Sub colours, zero strengths, a zero Bright
        // amount or a zero mosaic block, succeed without writing.
        if ((m.skips && m.skips(a)) || (m.family == kMosaic && (n[4] == 0 || n[5] == 0))) {
            v.codes = { S_OK };
            v.writes = false;
        } else if (n[2] == 0 || n[3] == 0 || n[0] >= clip.right || n[1] >= clip.bottom) {
            v.codes = { QUIMBRELS_INVALIDPOSITION };
        } else {
            v.codes = { S_OK, QUIMBRELS_INVALIDPOSITION };
        }
        break;
    }
    case kLine:
    case kEllipse:
        // Lines and ellipses succeed whatever their ends or radii, and only the clip check limits
        // what they may write.
        v.codes = { S_OK };
        v.writes = true;
        break;
    }
    return v;
}

class Hostile : public ModeTest
{
protected:
    // The buffers of one destination kind: the destination and every source
    // and rule the argument sets name, each against a guard page.
    struct Scene
    {
        // The own buffers follow the order that Source uses.
        IQuimbrel *dst = nullptr, *own[5] = {}, *other = nullptr;
        IQuimbrel *rules[7] = {};
        ForeignQuimbrel foreign;
        std::vector<std::unique_ptr<GuardedPixels>> guards;
        std::vector<IQuimbrel *> all;
        ~Scene()
        {
            // The guards are destroyed before the buffers they were made from are released.
            guards.clear();
            for (IQuimbrel *p : all)
                p->Release();
        }
    };

    IQuimbrel *Guarded(Scene &s, IQuimbrel *p, bool after)
    {
        s.all.push_back(p);
        CQuimbrelBase *b = CQuimbrelBase::FromInterface(p);
        for (long y = 0; y < b->m_nHeight; ++y)
            for (long x = 0; x < b->m_nWidth; ++x)
                b->m_ppLines[y][x] = SourcePixel(x, y);
        // The key is set to a pixel that occurs in the source, so key-based methods meet pixels
        // that match it.
        b->m_ColorKey = b->m_ppLines[0][0];
        s.guards.emplace_back(new GuardedPixels(b, after));
        return p;
    }

    void Build(Scene &s, const DstKind &k)
    {
        s.dst = Guarded(s, NewBuffer(k.w, k.h), k.guardAfter);
        s.own[0] = Guarded(s, NewBuffer(5, 4), true);
        s.own[1] = Guarded(s, NewBuffer(5, 4), false);
        s.own[2] = Guarded(s, NewBuffer(1, 1), true);
        s.own[3] = Guarded(s, NewBuffer(32775, 4), true);
        s.own[4] = Guarded(s, NewBuffer(3, 65540), false);
        s.other = Guarded(s, NewOtherBuffer(5, 4), true);
        s.rules[kRuleGood] = Guarded(s, NewBuffer(k.w, k.h), true);
        // The self rule is the destination itself, so it is not added to all a second time. The
        // null rule stays null from the initialiser.
        s.rules[kRuleSelf] = s.dst;
        // The foreign object comes from ForeignQuimbrel and is not in all, so Scene does not
        // release it.
        s.rules[kRuleForeign] = s.foreign.Get();
        s.rules[kRuleOther] = Guarded(s, NewOtherBuffer(k.w, k.h), true);
        s.rules[kRuleWide] = Guarded(s, NewBuffer(k.w + 1, k.h), true);
        s.rules[kRuleTall] = Guarded(s, NewBuffer(k.w, k.h + 1), false);
    }

    IQuimbrel *Source(Scene &s, SrcKind k)
    {
        switch (k) {
        case kOwnGuardAfter: return s.own[0];
        case kOwnGuardBefore: return s.own[1];
        case kOwnTiny: return s.own[2];
        case kOwnWide: return s.own[3];
        case kOwnTall: return s.own[4];
        case kOtherClass: return s.other;
        case kSelf: return s.dst;
        case kForeignSrc: return s.foreign.Get();
        default: return nullptr;
        }
    }

    static std::vector<QUIMBRELCOLOR> Snapshot(IQuimbrel *p)
    {
        std::vector<QUIMBRELCOLOR> px;
        // Rows are copied through m_ppLines. An object that FromInterface gives null for yields an
        // empty snapshot.
        if (CQuimbrelBase *b = CQuimbrelBase::FromInterface(p))
            for (long y = 0; y < b->m_nHeight; ++y)
                px.insert(px.end(), b->m_ppLines[y], b->m_ppLines[y] + b->m_nWidth);
        return px;
    }

    static bool Unchanged(IQuimbrel *p, const std::vector<QUIMBRELCOLOR> &px)
    {
        const CQuimbrelBase *b = CQuimbrelBase::FromInterface(p);
        for (long y = 0; y < b->m_nHeight; ++y)
            if (!std::equal(b->m_ppLines[y], b->m_ppLines[y] + b->m_nWidth, px.begin() + (size_t)y * b->m_nWidth))
                return false;
        return true;
    }

    // Runs every argument set of each method in the families named, on every
    // destination kind.
    void Run(std::initializer_list<Family> families)
    {
        // One handler covers every call in the run.
        FaultNamer namer;
        TempDir dir("quimbrel_hostile");
        long calls = 0;
        for (const DstKind &k : kDsts) {
            Scene s;
            Build(s, k);
            CQuimbrelBase *dst = CQuimbrelBase::FromInterface(s.dst);
            std::vector<std::vector<QUIMBRELCOLOR>> sources;
            for (IQuimbrel *p : s.all)
                sources.push_back(p == s.dst ? std::vector<QUIMBRELCOLOR>() : Snapshot(p));
            DebugOutputSpy spy;
            for (const Method &m : kMethods) {
                if (std::find(families.begin(), families.end(), m.family) == families.end())
                    continue;
                Failures failures;
                // The argument sets are rebuilt for each method, and ArgSets picks the short big
                // tables for the two large destinations.
                for (const Args &a : ArgSets(m.family, k.big)) {
                    calls++;
                    RunOne(m, a, k, s, dst, dir, spy, sources, failures);
                }
                failures.Report(m.name, k.name);
            }
        }
        // The total is recorded as a property in the test report and also printed.
        RecordProperty("calls", (int)calls);
        printf("%ld calls\n", calls);
    }

    bool RunOne(const Method &m, const Args &a, const DstKind &k, Scene &s, CQuimbrelBase *dst, const TempDir &dir,
                DebugOutputSpy &spy, const std::vector<std::vector<QUIMBRELCOLOR>> &sources, Failures &failures)
    {
        // Each call starts from the canary pattern and the kind's clip, so writes from one call
        // cannot affect the verdict on the next.
        for (long y = 0; y < k.h; ++y)
            for (long x = 0; x < k.w; ++x)
                dst->m_ppLines[y][x] = Canary(x, y);
        dst->m_rcClip = k.clip;
        // The key is saved here and checked after the call.
        const QUIMBRELCOLOR key = dst->m_ColorKey;

        Call c = {};
        c.a = &a;
        c.src = Source(s, a.src);
        c.rule = s.rules[a.rule];
        c.x = a.x;
        c.y = a.y;
        c.ds = { a.dstSize.a, a.dstSize.b };
        c.ss = { a.srcSize.a, a.srcSize.b };
        c.sp = { a.srcPt.a, a.srcPt.b };
        c.center = { a.center.a, a.center.b };
        c.pDs = a.dstSize.set ? &c.ds : nullptr;
        c.pSs = a.srcSize.set ? &c.ss : nullptr;
        c.pSp = a.srcPt.set ? &c.sp : nullptr;
        c.pCenter = a.center.set ? &c.center : nullptr;
        const std::wstring name = SaveName(a.file, dir.Path());
        // The Bstr owns the string until RunOne returns.
        const Bstr file(name);
        c.name = a.file ? static_cast<BSTR>(file) : nullptr;
        // n[0] - 1 indexes kSaveOptions. n[0] of 0 leaves pInfo null.
        if (m.family == kSaveEx && a.n[0] >= 1)
            c.info = kSaveOptions[a.n[0] - 1].info;
        c.pInfo = m.family == kSaveEx && a.n[0] ? &c.info : nullptr;

        Verdict v;
        const bool blit = m.family == kBlit || m.family == kBlend || m.family == kRotate ||
                          m.family == kRotateBlend || m.family == kTrans;
        if (blit) {
            const CQuimbrelBase *src = CQuimbrelBase::FromInterface(c.src);
            const CQuimbrelBase *rule = CQuimbrelBase::FromInterface(c.rule);
            // A missing source is judged with size 0 x 0, and the rule has to match the
            // destination's size exactly.
            v = JudgeBlit(m.family, a, k.clip, src ? src->m_nWidth : 0, src ? src->m_nHeight : 0,
                          rule && rule->m_nWidth == k.w && rule->m_nHeight == k.h);
        } else {
            v = Judge(m, a, k.clip, k.w, k.h);
        }

        spy.Clear();
        // The call is named just before it runs and cleared just after, so a fault message can
        // only name this call.
        NameCall(m.name, a);
        const DWORD start = GetTickCount();
        const HRESULT hr = m.call(s.dst, c);
        // The unsigned subtraction gives the right duration even if the tick count wraps during
        // the call.
        const DWORD took = GetTickCount() - start;
        g_pszMethod = nullptr;

        auto what = [&] { return std::string(m.name) + " on " + k.name + ": " + a.Text(); };
        bool ok = true;
        if (std::find(v.codes.begin(), v.codes.end(), hr) == v.codes.end()) {
            failures.Add() << what() << ": gave " << HrText(hr) << ", expected " << Codes(v.codes);
            ok = false;
        }
        // A call over two seconds counts as one that did not end.
        if (took > 2000) {
            failures.Add() << what() << ": took " << took << " ms";
            ok = false;
        }
        if (v.mustReport && !spy.Contains(v.mustReport)) {
            failures.Add() << what() << ": did not report \"" << v.mustReport << "\"";
            ok = false;
        }
        if (!v.mayAssert && Assertions(spy)) {
            failures.Add() << what() << ": reported an assertion: " << spy.Lines().front();
            ok = false;
        }
        // Pixels inside the clip may change only after a code that counts as drawing. Pixels
        // outside the clip must never change.
        const bool drew = v.writes && (hr == S_OK || hr == QUIMBRELS_ROTATEBLT64BIT);
        const RECT &clip = k.clip;
        // ok stops the scan after an earlier failure, and break ends it at the first changed
        // pixel, so each call reports one pixel at most.
        for (long y = 0; ok && !v.ignoresClip && y < k.h; ++y)
            for (long x = 0; x < k.w; ++x) {
                const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                if ((!inside || !drew) && dst->m_ppLines[y][x] != Canary(x, y)) {
                    failures.Add() << what() << ": gave " << HrText(hr) << " and changed pixel (" << x << "," << y
                                  << ")" << (inside ? " without drawing" : " outside the clip");
                    ok = false;
                    break;
                }
            }
        if (m.family == kClipArea || m.family == kClipRect) {
            const RECT &r = dst->m_rcClip;
            // A refused clip call must leave the clip as it was. Any clip call must leave a
            // non-empty clip inside the buffer.
            if (hr != S_OK && !EqualRect(&r, &k.clip)) {
                failures.Add() << what() << ": the clip changed on a refusal";
                ok = false;
            }
            if (r.left < 0 || r.top < 0 || r.right > k.w || r.bottom > k.h || r.left >= r.right || r.top >= r.bottom) {
                failures.Add() << what() << ": left the clip " << r.left << "," << r.top << "-" << r.right << ","
                              << r.bottom;
                ok = false;
            }
        } else if (!EqualRect(&dst->m_rcClip, &k.clip)) {
            failures.Add() << what() << ": changed the clip";
            ok = false;
        }
        // Only SetColorKey may change the key. The key is put back either way, so the next call
        // starts from the same one.
        if (m.family != kSetKey && dst->m_ColorKey != key) {
            failures.Add() << what() << ": changed the colour key";
            ok = false;
        }
        dst->m_ColorKey = key;
        // The wide and tall sources are too large to compare after every
        // call; the small ones, read by the same walks, stand for them.
        for (size_t i = 0; blit && ok && i < s.all.size(); ++i)
            if (s.all[i] != s.dst && (s.all[i] == c.src || (m.family == kTrans && s.all[i] == c.rule)) &&
                sources[i].size() <= 4096 && !Unchanged(s.all[i], sources[i])) {
                failures.Add() << what() << ": changed a source or rule";
                ok = false;
            }
        return ok;
    }
};
INSTANTIATE_FOR_BOTH_MODES(Hostile);

TEST_P(Hostile, Blits)
{
    Run({ kBlit, kBlend });
}

TEST_P(Hostile, Rotations)
{
    Run({ kRotate, kRotateBlend });
}

TEST_P(Hostile, Transitions)
{
    Run({ kTrans });
}

TEST_P(Hostile, ShapesAndFilters)
{
    // The whole-buffer methods run alongside the shapes and filters.
    Run({ kRect, kMosaic, kLine, kEllipse, kWhole });
}

TEST_P(Hostile, ClipPixelsAndGetters)
{
    Run({ kQuery, kSetKey, kClipArea, kClipRect, kGetClip, kGetter, kScanLine, kFileName, kSetPixel, kGetPixel,
                    kDraw });
}

TEST_P(Hostile, Saving)
{
    Run({ kSave, kSaveEx });
}

// A size component of -2^31 has no magnitude in 32 bits. Every method that
// takes a size refuses it as it refuses a zero size: nothing drawn, nothing
// reported, whichever component and argument it stands in.
TEST_P(Hostile, SizesOfMinus2To31AreRefusedEverywhere)
{
    const struct
    {
        const char *what;
        Opt dstSize, srcSize;
    } blitSizes[] = {
        { "DstSize cx", Of(LONG_MIN, 3), Of(3, 3) },
        { "DstSize cy", Of(3, LONG_MIN), Of(3, 3) },
        { "SrcSize cx", Of(3, 3), Of(LONG_MIN, 3) },
        { "SrcSize cy", Of(3, 3), Of(3, LONG_MIN) },
        { "SrcSize cx, no DstSize", kNone, Of(LONG_MIN, 3) },
        { "SrcSize cy, no DstSize", kNone, Of(3, LONG_MIN) },
    };
    const struct
    {
        const char *what;
        long w, h;
    } rectSizes[] = { { "Width", LONG_MIN, 3 }, { "Height", 3, LONG_MIN } };

    // The rule matches the 8x8 destination, so transitions get past their rule checks to the size
    // checks.
    IQuimbrel *dst = NewBuffer(8, 8), *src = NewBuffer(4, 4, 0xFF336699u), *rule = NewBuffer(8, 8, 0xFF808080u);
    CQuimbrelBase *d = CQuimbrelBase::FromInterface(dst);
    DebugOutputSpy spy;
    auto expectRefused = [&](const Method &m, const Args &a, const char *what) {
        // Fresh canaries before each call. The whole destination is compared, since a refused call
        // may change nothing anywhere.
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 8; ++x)
                d->m_ppLines[y][x] = Canary(x, y);
        const std::vector<QUIMBRELCOLOR> before = Snapshot(dst);
        Call c = {};
        c.a = &a;
        c.src = src;
        c.rule = rule;
        c.x = a.x;
        c.y = a.y;
        c.ds = { a.dstSize.a, a.dstSize.b };
        c.ss = { a.srcSize.a, a.srcSize.b };
        c.pDs = a.dstSize.set ? &c.ds : nullptr;
        c.pSs = a.srcSize.set ? &c.ss : nullptr;
        spy.Clear();
        const HRESULT hr = m.call(dst, c);
        EXPECT_EQ(HrText(QUIMBRELS_INVALIDPOSITION), HrText(hr)) << m.name << ", " << what << " -2^31";
        EXPECT_TRUE(Unchanged(dst, before)) << m.name << ", " << what << " -2^31 drew";
        EXPECT_FALSE(Assertions(spy)) << m.name << ", " << what << " -2^31: " << spy.Lines().front();
    };
    for (const Method &m : kMethods) {
        if (m.family == kBlit || m.family == kBlend || m.family == kRotate || m.family == kRotateBlend ||
            m.family == kTrans) {
            for (const auto &s : blitSizes) {
                Args a;
                a.x = a.y = 1;
                a.dstSize = s.dstSize;
                a.srcSize = s.srcSize;
                // The angle is non-zero, so the rotations do rotate.
                a.angle = 64;
                expectRefused(m, a, s.what);
            }
        } else if (m.family == kRect || m.family == kMosaic) {
            // A colour, strength, amount and blocks that draw.
            for (const auto &s : rectSizes) {
                Args a;
                const long n[6] = { 1, 1, s.w, s.h, 200, 2 };
                std::copy(n, n + 6, a.n);
                // Non-zero alpha and colour, so RectangleAdd and RectangleSub do not skip.
                a.color = (long)0x80FFFFFFu;
                expectRefused(m, a, s.what);
            }
        }
    }
    for (IQuimbrel *p : { dst, src, rule })
        p->Release();
}

// ---------------------------------------------------------------------------
// The factory methods.

struct FactoryCase
{
    std::string what;
    bool fresh; // made on a factory that was never initialised
    std::function<HRESULT(IQuimbrelFactory *, IQuimbrel **)> call;
    std::vector<HRESULT> codes;
    // Gives the text that the fault handler prints through NameCall.
    std::string Text() const { return what; }
};

// A memory block's bytes against a guard page, after them or before them.
struct GuardedCopy
{
    GuardedCopy(const std::vector<BYTE> &bytes, size_t n, bool after) : block(n, after), size(n)
    {
        // Only the first n bytes are copied into a block of exactly n bytes. A read one past them,
        // or one before them, reaches the guard page.
        memcpy(block.Data(), bytes.data(), n);
    }
    GuardedBlock block;
    size_t size;
};

BOOL CALLBACK CountBuffer(IQuimbrel *, LONG_PTR lParam)
{
    // Counts each buffer into the long at lParam and returns TRUE for every one.
    ++*reinterpret_cast<long *>(lParam);
    return TRUE;
}

class HostileFactory : public ModeTest
{
protected:
    struct Totals
    {
        // Read starts both totals at -1, so a getter that fails shows up as -1.
        long count, bytes;
        bool operator==(const Totals &o) const { return count == o.count && bytes == o.bytes; }
    };
    static Totals Read(IQuimbrelFactory *f)
    {
        Totals t = { -1, -1 };
        f->GetBufferCount(&t.count);
        f->GetUseSysMem(&t.bytes);
        return t;
    }
};
INSTANTIATE_FOR_BOTH_MODES(HostileFactory);

TEST_P(HostileFactory, EveryMethodUnderHostileArguments)
{
    FaultNamer namer;
    TempDir dir("quimbrel_hostile_factory");
    auto wide = [](const std::string &s) { return std::wstring(s.begin(), s.end()); };
    const std::string data = QUIMBREL_TEST_DATA;
    const std::string bmp = data + "/bmp24.bmp";
    std::vector<Bstr> names;
    auto Name = [&](const std::wstring &w) {
        // The cases hold raw BSTRs, so each Bstr stays in names for the rest of the test.
        names.emplace_back(w);
        return static_cast<BSTR>(names.back());
    };
    const std::string longName(300, 'q');
    // An empty file and a one-byte file, both named as bitmaps.
    PutFileBytes(dir.File("empty.bmp"), "");
    PutFileBytes(dir.File("one.bmp"), "B");

    // Pictures of each reader, the later three written by the library itself.
    IQuimbrel *picture = NewBuffer(3, 2, 0x80402010u);
    std::vector<std::pair<std::string, std::vector<BYTE>>> pictures = { { "BMP", FileBytes<std::vector<BYTE>>(bmp) } };
    const QUIMBRELSAVEPICINFO infos[] = { { QUIMBRELPICTYPE_PNG, QUIMBRELPICBPP_32, 0, 85 },
                                          { QUIMBRELPICTYPE_JPG, QUIMBRELPICBPP_24, 1, 85 },
                                          { QUIMBRELPICTYPE_TGA, QUIMBRELPICBPP_32, 0, 85 } };
    // Each format is saved to the same path and read back before the next save overwrites it.
    for (const QUIMBRELSAVEPICINFO &info : infos) {
        const std::string path = dir.File("saved.pic");
        BSTR name = Name(wide(path));
        QUIMBRELSAVEPICINFO copy = info;
        ASSERT_EQ(S_OK, picture->SaveAsFileEx(name, &copy, nullptr));
        pictures.push_back({ info.PicType == QUIMBRELPICTYPE_PNG ? "PNG" : info.PicType == QUIMBRELPICTYPE_JPG ? "JPEG"
                                                                                                          : "TGA",
                             FileBytes<std::vector<BYTE>>(path) });
    }
    picture->Release();
    for (const auto &p : pictures)
        ASSERT_GT(p.second.size(), 20u) << p.first;

    ForeignQuimbrel foreign;
    IQuimbrel *own = NewBuffer(1, 1);
    IQuimbrel *other = NewOtherBuffer(5, 4);
    HMODULE self = GetModuleHandleA(nullptr);
    // static keeps these strings alive for the whole run, since their addresses are passed as
    // resource names.
    static const std::wstring kEmptyName, kNoSuchName = L"NOSUCHBITMAP", kLongName(300, L'R');
    std::vector<std::unique_ptr<GuardedCopy>> blocks;

    std::vector<FactoryCase> cases;
    auto add = [&](const std::string &what, std::function<HRESULT(IQuimbrelFactory *, IQuimbrel **)> call,
                   std::vector<HRESULT> codes, bool fresh = false) {
        // fresh cases run on a new factory that is never initialised. The rest run on the
        // fixture's factory.
        cases.push_back({ what, fresh, call, codes });
    };

    for (QUIMBRELCREATEMODE mode : { QUIMBRELCREATE_AUTO, QUIMBRELCREATE_X86, QUIMBRELCREATE_PMMX,
                                     (QUIMBRELCREATEMODE)0x300, (QUIMBRELCREATEMODE)-1,
                                     (QUIMBRELCREATEMODE)LONG_MIN }) {
        auto initialize = [=](IQuimbrelFactory *f, IQuimbrel **) { return f->Initialize(mode); };
        // The fixture's factory is already initialised, so every mode, valid or not, must give
        // ALREADYINITIALIZED.
        add("Initialize again with " + HrText(mode), initialize, { QUIMBRELERR_ALREADYINITIALIZED });
        if (mode != QUIMBRELCREATE_AUTO && mode != QUIMBRELCREATE_X86 && mode != QUIMBRELCREATE_PMMX)
            add("Initialize with " + HrText(mode), initialize, { S_FALSE }, true);
    }

    const long sizes[] = { LONG_MIN, -1, 0, 1, 2, 32770, 46341, 65537, 0x20000000, LONG_MAX };
    for (long w : sizes)
        for (long h : sizes) {
            // Valid sizes need both sides at least 1 and at most 0x7FFFFFFF / 4 pixels, computed
            // in long long so the product cannot wrap. 46341 * 46341 = 2147488281 is too large,
            // while 32770 * 2 passes. A valid size may still fail to get its DIB.
            const bool valid = w >= 1 && h >= 1 && (long long)w * h <= 0x7FFFFFFF / 4;
            std::ostringstream os;
            os << "CreateBuffer " << w << " x " << h;
            add(os.str(), [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBuffer(w, h, -1, 0, r); },
                valid ? std::vector<HRESULT>{ S_OK, QUIMBRELERR_DIBNOTCREATED }
                      : std::vector<HRESULT>{ QUIMBRELERR_INVALIDPARAMS, QUIMBRELERR_DIBNOTCREATED });
            if (w == 2 && h == 2)
                add(os.str() + " uninitialised", [=](IQuimbrelFactory *f, IQuimbrel **r) {
                    return f->CreateBuffer(w, h, 0, 0, r);
                }, { QUIMBRELERR_NOTINITIALIZED }, true);
        }
    for (LONG_PTR dc : { (LONG_PTR)0x12345, (LONG_PTR)-1 })
        add("CreateBuffer with the device context " + HrText((HRESULT)dc),
            [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBuffer(2, 2, 0, dc, r); },
            { S_OK, QUIMBRELERR_MEMORYDCNOTCREATED });
    add("CreateBuffer without Ret",
        [](IQuimbrelFactory *f, IQuimbrel **) { return f->CreateBuffer(2, 2, 0, 0, nullptr); }, { E_POINTER });
    add("CreateBuffer 0 x 0 without Ret",
        [](IQuimbrelFactory *f, IQuimbrel **) { return f->CreateBuffer(0, 0, 0, 0, nullptr); },
        { QUIMBRELERR_INVALIDPARAMS, E_POINTER });

    // Files: no name, empty, a directory, missing, too long, empty and
    // one-byte files, offsets off both ends, and plug-in directories.
    const struct { const char *what; BSTR name; std::vector<HRESULT> codes; } files[] = {
        { "no name", nullptr, { QUIMBRELERR_INVALIDPARAMS } },
        { "empty name", Name(L""), { QUIMBRELERR_FILENOTFOUND, QUIMBRELERR_UNSUPPORTEDFILE } },
        { "a directory", Name(wide(data)), { QUIMBRELERR_FILENOTFOUND, QUIMBRELERR_UNSUPPORTEDFILE } },
        { "missing", Name(wide(dir.File("missing.bmp"))), { QUIMBRELERR_FILENOTFOUND } },
        { "too long", Name(wide(dir.File(longName.c_str()))), { QUIMBRELERR_INVALIDPARAMS, QUIMBRELERR_FILENOTFOUND } },
        { "empty file", Name(wide(dir.File("empty.bmp"))), { QUIMBRELERR_UNSUPPORTEDFILE } },
        { "one-byte file", Name(wide(dir.File("one.bmp"))), { QUIMBRELERR_UNSUPPORTEDFILE } },
    };
    for (const auto &file : files) {
        BSTR name = file.name;
        add(std::string("CreateBufferFromFile, ") + file.what,
            [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBufferFromFile(name, 0, nullptr, 0, 0, r); },
            file.codes);
    }
    add("CreateBufferFromFile, no name, uninitialised",
        [](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBufferFromFile(nullptr, 0, nullptr, 0, 0, r); },
        { QUIMBRELERR_INVALIDPARAMS }, true);
    BSTR good = Name(wide(bmp));
    add("CreateBufferFromFile uninitialised",
        [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBufferFromFile(good, 0, nullptr, 0, 0, r); },
        { QUIMBRELERR_NOTINITIALIZED }, true);
    add("CreateBufferFromFile without Ret",
        [=](IQuimbrelFactory *f, IQuimbrel **) { return f->CreateBufferFromFile(good, 0, nullptr, 0, 0, nullptr); },
        { E_POINTER });
    // Only offset 0 must succeed. Every other offset may give any of three refusals.
    for (long offset : { LONG_MIN, -1L, 0L, 1L, 100000L, LONG_MAX }) {
        add("CreateBufferFromFile at offset " + std::to_string(offset),
            [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBufferFromFile(good, offset, nullptr, 0, 0, r); },
            offset == 0 ? std::vector<HRESULT>{ S_OK }
                        : std::vector<HRESULT>{ QUIMBRELERR_UNSUPPORTEDFILE, QUIMBRELERR_FILENOTFOUND,
                                                QUIMBRELERR_INVALIDPARAMS });
    }
    const struct { const char *what; BSTR dir; std::vector<HRESULT> codes; } spiDirs[] = {
        { "empty", Name(L""), { S_OK } },
        { "missing", Name(wide(dir.File("nospi"))), { S_OK, QUIMBRELERR_UNSUPPORTEDFILE } },
        { "a file", good, { S_OK, QUIMBRELERR_UNSUPPORTEDFILE } },
        { "too long", Name(wide(dir.File(longName.c_str()))),
          { S_OK, QUIMBRELERR_UNSUPPORTEDFILE, QUIMBRELERR_INVALIDPARAMS } },
    };
    for (const auto &spi : spiDirs) {
        BSTR spiDir = spi.dir;
        add(std::string("CreateBufferFromFile, plug-in directory ") + spi.what,
            [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBufferFromFile(good, 0, spiDir, 0, 0, r); },
            spi.codes);
    }

    // Memory: no block, sizes 0, -1 and -2^31, and every reader's picture cut
    // short, against a guard page after its last byte or before its first.
    const std::vector<BYTE> &bmpBytes = pictures[0].second;
    for (bool after : { true, false })
        for (const auto &p : pictures) {
            const size_t full = p.second.size();
            // The cuts run from 1 byte through small sizes to half the file, one byte short and
            // the whole file. Cuts larger than the picture are skipped.
            for (size_t n : { (size_t)1, (size_t)2, (size_t)8, (size_t)14, (size_t)18, (size_t)54, full / 2, full - 1,
                              full }) {
                if (n > full)
                    continue;
                blocks.emplace_back(new GuardedCopy(p.second, n, after));
                BYTE *mem = blocks.back()->block.Data();
                std::ostringstream os;
                os << "CreateBufferFromMemory, " << p.first << " " << n << " of " << full << " bytes, guard "
                   << (after ? "after" : "before");
                add(os.str(), [=](IQuimbrelFactory *f, IQuimbrel **r) {
                    return f->CreateBufferFromMemory(mem, (long)n, nullptr, 0, 0, r);
                }, n == full ? std::vector<HRESULT>{ S_OK }
                   : n < 8   ? std::vector<HRESULT>{ QUIMBRELERR_UNSUPPORTEDFILE }
                             : std::vector<HRESULT>{ QUIMBRELERR_UNSUPPORTEDFILE, QUIMBRELERR_UNSUPPORTEDBITCOUNT,
                                                     S_OK });
            }
        }
    blocks.emplace_back(new GuardedCopy(bmpBytes, bmpBytes.size(), true));
    BYTE *whole = blocks.back()->block.Data();
    for (long size : { 0L, -1L, LONG_MIN }) {
        add("CreateBufferFromMemory of " + std::to_string(size) + " bytes",
            [=](IQuimbrelFactory *f, IQuimbrel **r) {
                return f->CreateBufferFromMemory(whole, size, nullptr, 0, 0, r);
            },
            { size ? QUIMBRELERR_INVALIDPARAMS : QUIMBRELERR_UNSUPPORTEDFILE });
        add("CreateBufferFromMemory without a block, " + std::to_string(size) + " bytes",
            [=](IQuimbrelFactory *f, IQuimbrel **r) {
                return f->CreateBufferFromMemory(nullptr, size, nullptr, 0, 0, r);
            },
            { E_POINTER });
    }
    add("CreateBufferFromMemory without a block, uninitialised",
        [](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBufferFromMemory(nullptr, 1, nullptr, 0, 0, r); },
        { E_POINTER }, true);
    add("CreateBufferFromMemory without Ret", [=](IQuimbrelFactory *f, IQuimbrel **) {
        return f->CreateBufferFromMemory(whole, (long)bmpBytes.size(), nullptr, 0, 0, nullptr);
    }, { E_POINTER });

    // Resources: identifier 0, identifiers and names the module lacks, a name
    // too long, and a bitmap of the system's.
    const struct { const char *what; LONG_PTR id; } ids[] = {
        { "0", 0 },
        { "1", 1 },
        { "0xFFFF", 0xFFFF },
        { "an empty name", (LONG_PTR)kEmptyName.c_str() },
        { "a name not there", (LONG_PTR)kNoSuchName.c_str() },
        { "a name too long", (LONG_PTR)kLongName.c_str() },
    };
    // Each identifier is tried with no module and with the program's own module.
    for (HMODULE module : { (HMODULE)nullptr, self })
        for (const auto &id : ids) {
            LONG_PTR bitmap = id.id;
            add(std::string("CreateBufferFromResource ") + id.what + (module ? " of the program" : " of no module"),
                [=](IQuimbrelFactory *f, IQuimbrel **r) {
                    return f->CreateBufferFromResource((LONG_PTR)module, bitmap, 0, 0, r);
                }, !bitmap ? std::vector<HRESULT>{ QUIMBRELERR_INVALIDPARAMS }
                   : bitmap == (LONG_PTR)kLongName.c_str()
                       ? std::vector<HRESULT>{ QUIMBRELERR_INVALIDPARAMS, QUIMBRELERR_DIBNOTCREATED }
                       : std::vector<HRESULT>{ QUIMBRELERR_DIBNOTCREATED });
        }
    add("CreateBufferFromResource 0, uninitialised",
        [](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBufferFromResource(0, 0, 0, 0, r); },
        { QUIMBRELERR_INVALIDPARAMS }, true);
    add("CreateBufferFromResource of a system bitmap",
        [](IQuimbrelFactory *f, IQuimbrel **r) { return f->CreateBufferFromResource(0, 32754, 0, 0, r); },
        { S_OK, QUIMBRELERR_DIBNOTCREATED });
    add("CreateBufferFromResource of a system bitmap without Ret",
        [](IQuimbrelFactory *f, IQuimbrel **) { return f->CreateBufferFromResource(0, 32754, 0, 0, nullptr); },
        { E_POINTER, QUIMBRELERR_DIBNOTCREATED });

    // Copies: nothing, a client's object, either class, and no Ret.
    IQuimbrel *alien = foreign.Get();
    for (bool fresh : { false, true }) {
        add("DuplicateBuffer of null",
            [](IQuimbrelFactory *f, IQuimbrel **r) { return f->DuplicateBuffer(nullptr, r); },
            { QUIMBRELERR_INVALIDOBJECT }, fresh);
        add("DuplicateBuffer of a foreign object",
            [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->DuplicateBuffer(alien, r); },
            { QUIMBRELERR_INVALIDOBJECT }, fresh);
    }
    add("DuplicateBuffer of the other class",
        [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->DuplicateBuffer(other, r); }, { S_OK });
    add("DuplicateBuffer of 1 x 1", [=](IQuimbrelFactory *f, IQuimbrel **r) { return f->DuplicateBuffer(own, r); },
        { S_OK });
    add("DuplicateBuffer without Ret",
        [=](IQuimbrelFactory *f, IQuimbrel **) { return f->DuplicateBuffer(own, nullptr); }, { E_POINTER });
    add("DuplicateBuffer of null without Ret",
        [](IQuimbrelFactory *f, IQuimbrel **) { return f->DuplicateBuffer(nullptr, nullptr); },
        { QUIMBRELERR_INVALIDOBJECT });

    for (size_t i = 0; i < sizeof(kInterfaces) / sizeof(kInterfaces[0]); ++i)
        for (bool nullOut : { true, false }) {
            const IID *iid = kInterfaces[i];
            add("QueryInterface " + std::to_string(i) + (nullOut ? " into null" : ""),
                [=](IQuimbrelFactory *f, IQuimbrel **) {
                    void *p = &p;
                    HRESULT hr = f->QueryInterface(*iid, nullOut ? nullptr : &p);
                    if (hr == S_OK) {
                        EXPECT_EQ((void *)f, p) << "another pointer for the factory";
                        f->Release();
                    } else if (!nullOut) {
                        EXPECT_EQ(nullptr, p) << "a pointer handed out on failure";
                    }
                    return hr;
                }, { nullOut ? E_POINTER : (i == 1 || i == 2) ? S_OK : E_NOINTERFACE });
        }
    for (bool fresh : { false, true }) {
        add("GetUseSysMem into null", [](IQuimbrelFactory *f, IQuimbrel **) { return f->GetUseSysMem(nullptr); },
            { E_POINTER }, fresh);
        add("GetBufferCount into null", [](IQuimbrelFactory *f, IQuimbrel **) { return f->GetBufferCount(nullptr); },
            { E_POINTER }, fresh);
        add("EnumBuffers without a callback",
            [](IQuimbrelFactory *f, IQuimbrel **) { return f->EnumBuffers(nullptr, (LONG_PTR)LONG_MIN); },
            { E_POINTER }, fresh);
    }
    add("EnumBuffers", [](IQuimbrelFactory *f, IQuimbrel **) {
        long seen = 0;
        HRESULT hr = f->EnumBuffers(reinterpret_cast<LONG_PTR *>(&CountBuffer), (LONG_PTR)&seen);
        long count = -1;
        f->GetBufferCount(&count);
        // Every buffer the factory counts must be visited exactly once.
        EXPECT_EQ(count, seen) << "buffers enumerated";
        return hr;
    }, { S_OK });

    for (const FactoryCase &c : cases) {
        CQuimbrelFactory *fresh = nullptr;
        // A fresh factory is made for each case that asks for one and released at its end. It is
        // never initialised.
        if (c.fresh)
            fresh = new CQuimbrelFactory;
        IQuimbrelFactory *f = c.fresh ? fresh : m_pFactory;
        const Totals before = Read(f);
        IQuimbrel *const sentinel = alien;
        // Ret is preset to a foreign object, so a call that does not write it can be told apart
        // from one that writes null.
        IQuimbrel *ret = sentinel;
        NameCall("factory", c);
        const HRESULT hr = c.call(f, &ret);
        g_pszMethod = nullptr;
        EXPECT_NE(c.codes.end(), std::find(c.codes.begin(), c.codes.end(), hr))
            << c.what << ": gave " << HrText(hr) << ", expected " << Codes(c.codes);
        if (hr == S_OK && ret != sentinel) {
            EXPECT_TRUE(ret && CQuimbrelBase::FromInterface(ret)) << c.what << ": no buffer";
            // A buffer handed out raises the count by one. Releasing it must bring the count back,
            // which the totals check below requires.
            EXPECT_EQ(before.count + 1, Read(f).count) << c.what;
            if (ret)
                ret->Release();
        } else if (FAILED(hr)) {
            EXPECT_TRUE(ret == sentinel || ret == nullptr) << c.what << ": a buffer handed out on failure";
        }
        // Every case must leave the count and the bytes as they were once any buffer it made has
        // been released.
        EXPECT_TRUE(before == Read(f)) << c.what << ": count " << before.count << " -> " << Read(f).count
                                       << ", bytes " << before.bytes << " -> " << Read(f).bytes;
        if (fresh)
            fresh->Release();
    }
    own->Release();
    other->Release();
}

} // namespace
