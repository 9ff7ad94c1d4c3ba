// Saving over a file without losing it: the new bytes go to a scratch file
// first, and only a complete one takes the target's place.
#ifndef QUIMBREL_FILEREPLACEMENT_H
#define QUIMBREL_FILEREPLACEMENT_H

#include <windows.h>

#include "file.h"

// A file written to take the place of another. The bytes go to a scratch
// file that the system removes when its handle closes; only a complete one
// is renamed over the target, and only where the rename keeps what the
// target had (its attributes, security and single name). A new target gets
// the scratch file under its name, and a name taken meanwhile (a link that
// leads nowhere among them) is opened as "wb" would open it. Any other
// target is written over in place from the complete scratch file.
class CFileReplacement
{
public:
    CFileReplacement();
    // A scratch file not put in place goes here.
    ~CFileReplacement();

    // Opens File() on a new scratch file for the target path; false when
    // the path is no full path or no scratch file can be made anywhere.
    bool Open(const char *pszPath);
    CFile &File() { return m_File; }
    // Closes File() and puts what it holds in place of the target.
    bool Commit();

private:
    CFileReplacement(const CFileReplacement &);
    CFileReplacement &operator=(const CFileReplacement &);

    bool OpenScratch(const char *pszDir, const char *pszAvoid);
    // Marks the scratch file again to go when its handle closes where it
    // still stands at its own name, else leaves it to be removed by name.
    void MarkScratch();

    CFile m_File;
    HANDLE m_hScratch;
    // Whether a rename may put the scratch file in place at m_szPlace.
    bool m_bRename;
    // Whether no file was found at the target when it was opened.
    bool m_bNew;
    // Whether the scratch file is left to be removed by name.
    bool m_bRemoveByName;
    char m_szScratch[MAX_PATH];
    // The full path given, and the file it leads to through any link.
    char m_szTarget[MAX_PATH];
    char m_szPlace[MAX_PATH];
    // What the renamed file takes over from the target.
    FILE_BASIC_INFO m_Kept;
};

#endif
