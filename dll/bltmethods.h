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
// The rotated blends put the angle and the centre point after them.
#define QUIMBREL_PARAMS_ROTATE_PLAIN QUIMBREL_PARAMS_PLAIN, long angle, POINT *CenterPt
#define QUIMBREL_PARAMS_ROTATE_ALPHA QUIMBREL_PARAMS_ALPHA, long angle, POINT *CenterPt
#define QUIMBREL_ARGS_ROTATE_PLAIN QUIMBREL_ARGS_PLAIN, angle, CenterPt
#define QUIMBREL_ARGS_ROTATE_ALPHA QUIMBREL_ARGS_ALPHA, angle, CenterPt
// What a walk takes of each shape: the request, and for a rotation its turn.
#define QUIMBREL_WALK_ARGS_PLAIN QUIMBREL_ARGS_PLAIN
#define QUIMBREL_WALK_ARGS_ALPHA QUIMBREL_ARGS_PLAIN
#define QUIMBREL_WALK_ARGS_COLOR QUIMBREL_ARGS_PLAIN
#define QUIMBREL_WALK_ARGS_ROTATE_PLAIN QUIMBREL_ARGS_PLAIN, angle, CenterPt
#define QUIMBREL_WALK_ARGS_ROTATE_ALPHA QUIMBREL_ARGS_PLAIN, angle, CenterPt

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
// before the operation's name. Each row also gives the rotated blend of the
// same operation, named with Rotate before it and taking the angle and the
// centre point besides (see QUIMBREL_ROTATED).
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

// Hands X the row of the rotated blend made from a row of QUIMBREL_BLENDS.
// The preprocessor cannot curry X into it, so each user wraps it in an
// adapter of its own that QUIMBREL_BLENDS then expands.
#define QUIMBREL_ROTATED(X, name, shape, op, make) X(Rotate##name, ROTATE_##shape, op, make)
#define QUIMBREL_DECLARE_ROTATE_PURE(name, shape, op, make) \
    QUIMBREL_ROTATED(QUIMBREL_DECLARE_BLEND_PURE, name, shape, op, make)
#define QUIMBREL_DECLARE_ROTATE_METHOD(name, shape, op, make) \
    QUIMBREL_ROTATED(QUIMBREL_DECLARE_BLT_METHOD, name, shape, op, make)

// Expanded in the class's own source file, so that the assertion names it.
// That file supplies SourceOf(this, interface), the conversion of the
// source, and includes debug.h; walk is ClipAndWalkBlt, ClipAndWalkRotate
// or a function of their shape.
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
        return walk(this, lpSrcQUIMBREL, QUIMBREL_WALK_ARGS_##shape, prefix##op make);         \
    }

#endif
