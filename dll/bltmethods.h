// The non-rotating blit methods as tables: each row names the method, the
// shape of its parameters and the per-pixel operation with its constructor
// arguments. One macro turns a row into the interface method, which converts
// the source, and its worker, which refuses a missing source and walks.
#ifndef QUIMBREL_BLTMETHODS_H
#define QUIMBREL_BLTMETHODS_H

// Parameters after the source pointer, and the arguments that pass them on.
#define QUIMBREL_PARAMS_PLAIN long nDstX, long nDstY, SIZE *DstSize, POINT *SrcPt, SIZE *SrcSize
#define QUIMBREL_PARAMS_ALPHA QUIMBREL_PARAMS_PLAIN, BYTE Alpha
#define QUIMBREL_PARAMS_COLOR QUIMBREL_PARAMS_PLAIN, long Color
#define QUIMBREL_ARGS_PLAIN nDstX, nDstY, DstSize, SrcPt, SrcSize
#define QUIMBREL_ARGS_ALPHA QUIMBREL_ARGS_PLAIN, Alpha
#define QUIMBREL_ARGS_COLOR QUIMBREL_ARGS_PLAIN, Color

// The buffer's own blits; they accept a source of either class.
#define QUIMBREL_PLAIN_BLITS(X)                                                                   \
    X(Blt, PLAIN, CopyOp, ())                                                                     \
    X(ColorKeyBlt, PLAIN, ColorKeyCopyOp, (lpSrcQUIMBREL->m_ColorKey))                            \
    X(RGBToAlphaBlt, PLAIN, RGBToAlphaOp, ())                                                     \
    X(RToAlphaBlt, PLAIN, RToAlphaOp, ())                                                         \
    X(GToAlphaBlt, PLAIN, GToAlphaOp, ())                                                         \
    X(BToAlphaBlt, PLAIN, BToAlphaOp, ())                                                         \
    X(AlphaToAlphaBlt, PLAIN, AlphaToAlphaOp, ())                                                 \
    X(ColorKeyToColorBlt, COLOR, ColorKeyToColorOp, (lpSrcQUIMBREL->m_ColorKey, (QUIMBRELCOLOR)Color))

// The ten blends; each implementation class puts its prefix (X86, Mmx)
// before the operation's name.
#define QUIMBREL_BLENDS(X)                                                                        \
    X(AlphaBlendBlt, ALPHA, AlphaBlendOp, (Alpha))                                                \
    X(ColorKeyAlphaBlendBlt, ALPHA, ColorKeyAlphaBlendOp, (lpSrcQUIMBREL->m_ColorKey, Alpha))     \
    X(AddBlendBlt, PLAIN, AddBlendOp, ())                                                         \
    X(AddAlphaBlendBlt, ALPHA, AddAlphaBlendOp, (Alpha))                                          \
    X(SubBlendBlt, PLAIN, SubBlendOp, ())                                                         \
    X(SubAlphaBlendBlt, ALPHA, SubAlphaBlendOp, (Alpha))                                          \
    X(AlphaChannelBlt, PLAIN, AlphaChannelOp, ())                                                 \
    X(AlphaChannelAlphaBlendBlt, ALPHA, AlphaChannelAlphaBlendOp, (Alpha))                        \
    X(AlphaChannelMaskBlt, PLAIN, AlphaChannelMaskOp, ())                                         \
    X(AlphaChannelMaskAlphaBlendBlt, ALPHA, AlphaChannelMaskAlphaBlendOp, (Alpha))

// Inside a class declaration whose SourceClass names the class a worker
// takes its source as.
#define QUIMBREL_DECLARE_BLT_WORKER(name, shape, op, make) \
    HRESULT name##Impl(SourceClass *lpSrcQUIMBREL, QUIMBREL_PARAMS_##shape);
#define QUIMBREL_DECLARE_BLEND_PURE(name, shape, op, make) \
    STDMETHOD(name)(IQuimbrel *SrcQuimbrel, QUIMBREL_PARAMS_##shape) = 0;
#define QUIMBREL_DECLARE_BLT_METHOD(name, shape, op, make) \
    STDMETHOD(name)(IQuimbrel *SrcQuimbrel, QUIMBREL_PARAMS_##shape); \
    QUIMBREL_DECLARE_BLT_WORKER(name, shape, op, make)

// Expanded in the class's own source file, so that the assertion names it.
// That file supplies SourceOf(this, interface), the conversion of the
// source, and includes debug.h; walk is ClipAndWalkBlt or a function of its
// shape.
#define QUIMBREL_DEFINE_BLT(Class, prefix, walk, name, shape, op, make)                        \
    STDMETHODIMP Class::name(IQuimbrel *SrcQuimbrel, QUIMBREL_PARAMS_##shape)                  \
    {                                                                                          \
        return name##Impl(SourceOf(this, SrcQuimbrel), QUIMBREL_ARGS_##shape);                 \
    }                                                                                          \
    HRESULT Class::name##Impl(SourceClass *lpSrcQUIMBREL, QUIMBREL_PARAMS_##shape)             \
    {                                                                                          \
        QUIMBREL_ASSERT(lpSrcQUIMBREL != NULL);                                                \
        if (!lpSrcQUIMBREL)                                                                    \
            return QUIMBRELERR_INVALIDOBJECT;                                                  \
        return walk(this, lpSrcQUIMBREL, QUIMBREL_ARGS_PLAIN, prefix##op make);                \
    }

#endif
