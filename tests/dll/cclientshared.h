/*
 * What cclient.c and dll_cclient.cpp share besides the calls they compare:
 * the pixels they fill buffers with, the words for what a call handed out,
 * the record of what EnumBuffers showed and the files of their folder.
 * C89, and C++ as well.
 */
#ifndef QUIMBREL_TESTS_CCLIENTSHARED_H
#define QUIMBREL_TESTS_CCLIENTSHARED_H

#include <windows.h>

/* Pixels of every kind of alpha: 0 and 255 where the masks decide, others
 * between. */
static DWORD Pattern(unsigned long seed, long x, long y)
{
    unsigned long v = seed * 0x01000193ul ^ (unsigned long)x * 0x9E3779B1ul ^ (unsigned long)y * 0x85EBCA77ul;
    v ^= v >> 15;
    v = v * 0x2C1B3C6Dul & 0xFFFFFFFFul;
    v ^= v >> 12;
    if ((x + y) % 5 == 0)
        v &= 0x00FFFFFFul;
    else if ((x + y) % 5 == 1)
        v |= 0xFF000000ul;
    return (DWORD)v;
}

/* What came back where an object goes; the callers put 1 there first. */
static const char *Handed(const void *p)
{
    return !p ? "null" : p == (const void *)1 ? "untouched" : "an object";
}

/* What EnumBuffers showed: each buffer's pixel count, in the order seen. */
typedef struct Visits {
    int count;
    int stopAfter;
    long pixels[16];
} Visits;

/* FOLDER\NAME into path, MAX_PATH characters; 0 where it does not fit. */
static int FolderFile(WCHAR *path, const WCHAR *folder, const WCHAR *name)
{
    if (lstrlenW(folder) + 1 + lstrlenW(name) >= MAX_PATH)
        return 0;
    lstrcpyW(path, folder);
    lstrcatW(path, L"\\");
    lstrcatW(path, name);
    return 1;
}

/* Up to size bytes of a file of the folder; 0 if unread. */
static long ReadFolderFile(const WCHAR *folder, const WCHAR *name, BYTE *buffer, long size)
{
    WCHAR path[MAX_PATH];
    HANDLE h;
    DWORD got = 0;
    if (!FolderFile(path, folder, name))
        return 0;
    h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    if (!ReadFile(h, buffer, (DWORD)size, &got, 0))
        got = 0;
    CloseHandle(h);
    return (long)got;
}

static void WriteFolderFile(const WCHAR *folder, const WCHAR *name, const BYTE *bytes, long size)
{
    WCHAR path[MAX_PATH];
    HANDLE h;
    DWORD put = 0;
    if (!FolderFile(path, folder, name))
        return;
    h = CreateFileW(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return;
    WriteFile(h, bytes, (DWORD)size, &put, 0);
    CloseHandle(h);
}

#endif
