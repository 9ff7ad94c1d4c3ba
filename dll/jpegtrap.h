// The libjpeg error manager that the JPEG reader and writer share: a fatal
// codec error jumps back to the caller's return point instead of ending the
// host process, and no message reaches the host's standard streams.
#ifndef QUIMBREL_JPEGTRAP_H
#define QUIMBREL_JPEGTRAP_H

#include <windows.h>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct trap_error_mgr
{
    struct jpeg_error_mgr pub;
    jmp_buf setjmp_buffer;
};

// libjpeg's error_exit for the trap: jumps with 1, prints and frees nothing.
inline void JpegErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<trap_error_mgr *>(cinfo->err)->setjmp_buffer, 1);
}

// libjpeg's output_message for the trap: warnings are counted, not printed,
// since a library writes nothing to its host's standard streams.
inline void JpegOutputMessage(j_common_ptr)
{
}

// Fills the error manager of one codec session with the trap's routines.
inline struct jpeg_error_mgr *TrapErrors(trap_error_mgr *pTrap)
{
    jpeg_std_error(&pTrap->pub);
    pTrap->pub.error_exit = JpegErrorExit;
    pTrap->pub.output_message = JpegOutputMessage;
    return &pTrap->pub;
}

#endif
