/* The behaviours of the tests' plug-ins (SPI_KIND), for the C++ source and
   the assembly alike. */
#ifndef QUIMBREL_TESTS_SPIKINDS_H
#define QUIMBREL_TESTS_SPIKINDS_H

#define SPI_DECODER 1
#define SPI_DECLINE 2
#define SPI_NO_GETPICTURE 3
#define SPI_FAILS 4
#define SPI_NULL_HEADER 5
#define SPI_MALFORMED 6
#define SPI_NO_EXPORTS 7
/* Opens the file that QUIMBREL_SPI_LOCK names without sharing while loaded. */
#define SPI_LOCKER 8
#define SPI_BLOCKS 9
#define SPI_PACKED 10
#define SPI_THROWS_STD 11
#define SPI_THROWS_INT 12
#define SPI_FAULTS_ASKED 13
#define SPI_FAULTS_GETTING 14
#define SPI_RAISES 15
/* Decoders whose DllMain leaves the floating-point exceptions unmasked when
   the plug-in is loaded, or when it is freed. */
#define SPI_FP_ATTACH 16
#define SPI_FP_DETACH 17
/* A decoder whose exports are the assembly's: the picture names what one of
   them leaves behind against the calling convention (MANGLE_*) and which
   (MANGLE_IN_*). */
#define SPI_MANGLER 18
/* Hands over a whole picture, then raises a structured exception whose code
   is 0. */
#define SPI_RAISES_ZERO 19

#define MANGLE_FP 1       /* every floating-point exception unmasked, one pending */
#define MANGLE_DF 2       /* the direction flag set */
#define MANGLE_REGS 3     /* every callee-saved register changed */
#define MANGLE_SP_LOW 4   /* returns with the stack pointer a slot low (i686: as cdecl) */
#define MANGLE_SP_HIGH 5  /* returns with the stack pointer a slot high */
#define MANGLE_OVERFLOW 6 /* overflows the stack */
#define MANGLE_NOUNWIND 7 /* changes the registers, then faults where there is no unwind information */
#define MANGLE_THROW 8    /* changes the registers and the floating-point state, then throws */
#define MANGLE_MSVC_THROW 9 /* raises the structured exception that MSVC's runtime throws C++ exceptions as */
/* Loads a picture through the library that called it, from a directory whose
   plug-in throws a standard exception (an int), then changes every
   callee-saved register. */
#define MANGLE_NESTED_STD 10
#define MANGLE_NESTED_INT 11

#define MANGLE_IN_ISSUPPORTED 1
#define MANGLE_IN_GETPICTURE 2

#endif
