// The libjpeg error manager that the JPEG reader and writer share: a fatal
// codec error jumps back to the caller's return point instead of ending the
// host process.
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
void JpegErrorExit(j_common_ptr cinfo);

#endif
