#include "filereplacement.h"

#include <cstring>
#include <aclapi.h>
#include <winternl.h>

#include "scratchfile.h"

namespace {
// The attributes a rename keeps by setting them on the new file first. Any
// other one makes the target one to write in place; read-only among them,
// which refuses that write as it refuses a plain one.
const DWORD KEPT_BY_RENAME = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                             FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The scratch file's name in a folder that leaves nRoom characters for it:
// "qsvXXXX.tmp" where that fits, else nRoom base-36 digits. Returns how
// many values the form tells apart, at most 65536.
unsigned ScratchName(unsigned nValue, size_t nRoom, char *pszOut)
{
    static const char s_Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (nRoom >= 11) {
        snprintf(pszOut, 12, "qsv%04x.tmp", nValue & 0xFFFF);
        return 0x10000;
    }
    unsigned nValues = 1;
    for (size_t i = nRoom; i-- > 0; nValue /= 36) {
        pszOut[i] = s_Digits[nValue % 36];
        if (nValues < 0x10000)
            nValues *= 36;
    }
    pszOut[nRoom] = '\0';
    return nValues < 0x10000 ? nValues : 0x10000;
}

// The path of the file an open handle refers to, links followed, in the
// form the A functions take; false when it does not fit in MAX_PATH.
bool FinalPath(HANDLE h, char (&szOut)[MAX_PATH])
{
    char sz[MAX_PATH + 8];
    DWORD n = GetFinalPathNameByHandleA(h, sz, sizeof(sz), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof(sz))
        return false;
    const char *p = sz;
    if (strncmp(sz, "\\\\?\\UNC\\", 8) == 0) {
        sz[6] = '\\';
        p = sz + 6;
    } else if (strncmp(sz, "\\\\?\\", 4) == 0) {
        p = sz + 4;
    }
    if (strlen(p) >= MAX_PATH || !strrchr(p, '\\'))
        return false;
    strcpy(szOut, p);
    return true;
}

// A file's owner and access list.
struct FileSecurity
{
    explicit FileSecurity(HANDLE h)
    {
        dwError = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &pOwner, 0, &pAcl, 0, &pDescriptor);
        DWORD dwRevision;
        if (dwError == ERROR_SUCCESS && !GetSecurityDescriptorControl(pDescriptor, &control, &dwRevision))
            dwError = GetLastError();
    }
    ~FileSecurity()
    {
        if (pDescriptor)
            LocalFree(pDescriptor);
    }
    // Both unreadable alike (a volume without security) is the same too.
    bool operator==(const FileSecurity &other) const
    {
        if (dwError != ERROR_SUCCESS || other.dwError != ERROR_SUCCESS)
            return dwError == other.dwError;
        return ((control ^ other.control) & SE_DACL_PROTECTED) == 0 && SameSid(pOwner, other.pOwner) &&
               SameAcl(pAcl, other.pAcl);
    }

private:
    static bool SameSid(PSID a, PSID b) { return !a || !b ? a == b : EqualSid(a, b) != FALSE; }
    static bool SameAcl(PACL a, PACL b)
    {
        if (!a || !b)
            return a == b;
        ACL_SIZE_INFORMATION sa, sb;
        if (!GetAclInformation(a, &sa, sizeof(sa), AclSizeInformation) ||
            !GetAclInformation(b, &sb, sizeof(sb), AclSizeInformation))
            return false;
        return sa.AceCount == sb.AceCount && sa.AclBytesInUse == sb.AclBytesInUse &&
               memcmp(a + 1, b + 1, sa.AclBytesInUse - sizeof(ACL)) == 0;
    }
    FileSecurity(const FileSecurity &);
    FileSecurity &operator=(const FileSecurity &);

    PSID pOwner = 0;
    PACL pAcl = 0;
    PSECURITY_DESCRIPTOR pDescriptor = 0;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwError;
};

// Renames the complete scratch file over the place, with the target's
// attributes and creation time.
bool RenameOver(HANDLE hScratch, const char *pszPlace, const FILE_BASIC_INFO &kept, bool bReplace)
{
    FILE_BASIC_INFO basic = kept;
    if (basic.FileAttributes && !SetFileInformationByHandle(hScratch, FileBasicInfo, &basic, sizeof(basic)))
        return false;
    return scratch::RenameOver(hScratch, pszPlace, bReplace);
}

// Gives the complete scratch file the name of a new target as a second
// name, which, unlike a rename, never replaces what has the name now: a
// file made meanwhile, or a link that leads nowhere (which a rename would
// replace on some systems). The scratch name goes when the handle closes.
enum NewName { NEW_NAME_GIVEN, NEW_NAME_TAKEN, NEW_NAME_UNSUPPORTED };
NewName GiveNewName(HANDLE hScratch, const char *pszPlace)
{
    typedef LONG(NTAPI * SetInformationFile)(HANDLE, IO_STATUS_BLOCK *, void *, ULONG, int);
    const LONG STATUS_NAME_COLLISION = (LONG)0xC0000035;
    const int LINK_INFORMATION = 11;
    HMODULE hNt = GetModuleHandleA("ntdll.dll");
    SetInformationFile pfnSet =
        hNt ? reinterpret_cast<SetInformationFile>(reinterpret_cast<void *>(GetProcAddress(hNt, "NtSetInformationFile")))
            : 0;
    struct
    {
        FILE_LINK_INFORMATION info;
        WCHAR szRest[MAX_PATH + 8];
    } link = {};
    const bool bUnc = pszPlace[0] == '\\' && pszPlace[1] == '\\';
    if (!pfnSet || !scratch::PutName(link.info, bUnc ? pszPlace + 1 : pszPlace, bUnc ? L"\\??\\UNC" : L"\\??\\"))
        return NEW_NAME_UNSUPPORTED;
    IO_STATUS_BLOCK io = {};
    const LONG status = pfnSet(hScratch, &io, &link, sizeof(link), LINK_INFORMATION);
    return status == 0 ? NEW_NAME_GIVEN : status == STATUS_NAME_COLLISION ? NEW_NAME_TAKEN : NEW_NAME_UNSUPPORTED;
}

bool SetEnd(HANDLE h, LONGLONG nAt)
{
    LARGE_INTEGER at;
    at.QuadPart = nAt;
    return SetFilePointerEx(h, at, 0, FILE_BEGIN) && SetEndOfFile(h);
}

// Copies bytes nFrom to nTo of one file to the same place in another.
bool CopyRange(HANDLE hIn, HANDLE hOut, LONGLONG nFrom, LONGLONG nTo)
{
    LARGE_INTEGER at;
    at.QuadPart = nFrom;
    if (!SetFilePointerEx(hIn, at, 0, FILE_BEGIN) || !SetFilePointerEx(hOut, at, 0, FILE_BEGIN))
        return false;
    BYTE buffer[16384];
    for (LONGLONG nLeft = nTo - nFrom; nLeft > 0;) {
        DWORD nChunk = nLeft < (LONGLONG)sizeof(buffer) ? (DWORD)nLeft : (DWORD)sizeof(buffer);
        DWORD nRead = 0, nDone = 0;
        if (!ReadFile(hIn, buffer, nChunk, &nRead, 0) || nRead != nChunk)
            return false;
        if (!WriteFile(hOut, buffer, nChunk, &nDone, 0) || nDone != nChunk)
            return false;
        nLeft -= nChunk;
    }
    return true;
}

// Opens a file for writing as "wb" would, sharing reading and writing, with
// the right to remove it through the handle where that is granted.
HANDLE OpenToWrite(const char *pszPath, DWORD dwDisposition, bool bDelete)
{
    const DWORD dwAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES, dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (bDelete) {
        h = CreateFileA(pszPath, dwAccess | DELETE, dwShare, 0, dwDisposition, FILE_ATTRIBUTE_NORMAL, 0);
        const DWORD dwError = GetLastError();
        if (h != INVALID_HANDLE_VALUE || (dwError != ERROR_ACCESS_DENIED && dwError != ERROR_SHARING_VIOLATION))
            return h;
    }
    return CreateFileA(pszPath, dwAccess, dwShare, 0, dwDisposition, FILE_ATTRIBUTE_NORMAL, 0);
}

// Opens the target to be written in place, made where there is none, and
// tells whether this open made it: only such a file goes again when the
// copy fails, never one that another program made meanwhile. An open that
// makes a file only where none is there answers that exactly. A name it
// finds taken that yet leads to no file is a link that leads nowhere,
// through which some systems make a file only by an open that may also
// find one, and then report the file as found: it counts as ours, as the
// name led to none just before.
HANDLE OpenInPlace(const char *pszPath, bool *pbMade)
{
    *pbMade = true;
    HANDLE h = OpenToWrite(pszPath, CREATE_NEW, true);
    if (h != INVALID_HANDLE_VALUE || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
        return h;
    *pbMade = false;
    h = OpenToWrite(pszPath, OPEN_EXISTING, false);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND)
        return h;
    *pbMade = true;
    return OpenToWrite(pszPath, OPEN_ALWAYS, true);
}

// Writes the complete scratch file over the target without emptying it
// first: the part past the target's end goes first, and a disk too full for
// it leaves the old bytes as they were; the rest then overwrites space the
// file already has. A target this makes goes again when the copy fails,
// through its own handle: the file, never a link that led to it.
bool WriteInPlace(HANDLE hScratch, const char *pszPath)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hScratch, &size))
        return false;
    bool bMade;
    HANDLE hOut = OpenInPlace(pszPath, &bMade);
    if (hOut == INVALID_HANDLE_VALUE)
        return false;
    const LONGLONG nBytes = size.QuadPart;
    bool bDone = false;
    LARGE_INTEGER old;
    if (GetFileSizeEx(hOut, &old)) {
        const LONGLONG nOverwrite = old.QuadPart < nBytes ? old.QuadPart : nBytes;
        if (CopyRange(hScratch, hOut, nOverwrite, nBytes))
            bDone = CopyRange(hScratch, hOut, 0, nOverwrite) && SetEnd(hOut, nBytes);
        else
            SetEnd(hOut, old.QuadPart);
    }
    // Without the right to remove it (a folder that refuses it) the empty
    // file stays, as no other way could remove it either.
    if (!bDone && bMade)
        scratch::MarkForDeletion(hOut, true);
    CloseHandle(hOut);
    return bDone;
}
}

CFileReplacement::CFileReplacement()
    : m_hScratch(INVALID_HANDLE_VALUE), m_bRename(false), m_bNew(false), m_bRemoveByName(false), m_Kept()
{
    m_szTarget[0] = m_szPlace[0] = m_szScratch[0] = '\0';
}

CFileReplacement::~CFileReplacement()
{
    m_File.Close();
    if (m_hScratch != INVALID_HANDLE_VALUE)
        CloseHandle(m_hScratch);
    if (m_bRemoveByName)
        DeleteFileA(m_szScratch);
}

bool CFileReplacement::Open(const char *pszPath)
{
    char *pszName = 0;
    DWORD n = pszPath ? GetFullPathNameA(pszPath, MAX_PATH, m_szTarget, &pszName) : 0;
    if (m_hScratch != INVALID_HANDLE_VALUE || n == 0 || n >= MAX_PATH || !pszName || !*pszName)
        return false;
    strcpy(m_szPlace, m_szTarget);

    // A rename replaces the name it is given, not the file a link leads to,
    // and keeps nothing of the old file: only a target with a single name,
    // attributes the new file can take and the security it gets anyway is
    // replaced so, at the place its name leads to.
    HANDLE hTarget = CreateFileA(m_szTarget, FILE_READ_ATTRIBUTES | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, OPEN_EXISTING, 0, 0);
    BY_HANDLE_FILE_INFORMATION target;
    if (hTarget == INVALID_HANDLE_VALUE)
        m_bRename = m_bNew = GetLastError() == ERROR_FILE_NOT_FOUND;
    else
        m_bRename = GetFileInformationByHandle(hTarget, &target) && target.nNumberOfLinks == 1 &&
                    !(target.dwFileAttributes & ~KEPT_BY_RENAME) && FinalPath(hTarget, m_szPlace);

    // Beside the file itself, a rename stays on its volume and the scratch
    // file gets the security that folder gives.
    const char *pszBeside = m_bRename ? m_szPlace : m_szTarget;
    const char *pszLeaf = strrchr(pszBeside, '\\') + 1;
    char szDir[MAX_PATH];
    lstrcpynA(szDir, pszBeside, (int)(pszLeaf - pszBeside) + 1);
    const bool bBeside = OpenScratch(szDir, pszLeaf);
    if (bBeside && m_bRename && hTarget != INVALID_HANDLE_VALUE) {
        m_bRename = FileSecurity(hTarget) == FileSecurity(m_hScratch);
        m_Kept.CreationTime.QuadPart =
            (LONGLONG)target.ftCreationTime.dwHighDateTime << 32 | target.ftCreationTime.dwLowDateTime;
        m_Kept.FileAttributes = target.dwFileAttributes ? target.dwFileAttributes : FILE_ATTRIBUTE_NORMAL;
    }
    if (hTarget != INVALID_HANDLE_VALUE)
        CloseHandle(hTarget);
    if (bBeside)
        return true;

    // A folder that takes no scratch file, or none it could remove, may
    // still let the target be written in place.
    m_bRename = false;
    n = GetTempPathA(MAX_PATH, szDir);
    return n > 0 && n < MAX_PATH && OpenScratch(szDir, "");
}

bool CFileReplacement::OpenScratch(const char *pszDir, const char *pszAvoid)
{
    char szScratch[MAX_PATH];
    const size_t nDir = strlen(pszDir);
    if (nDir + 1 >= MAX_PATH)
        return false;
    memcpy(szScratch, pszDir, nDir);
    char *pszName = szScratch + nDir;
    const size_t nRoom = MAX_PATH - 1 - nDir;
    const unsigned nStart = GetTickCount() ^ GetCurrentProcessId() << 8;
    for (unsigned i = 0, nValues = 1; i < nValues; ++i) {
        nValues = ScratchName(nStart + i, nRoom, pszName);
        if (lstrcmpiA(pszName, pszAvoid) == 0)
            continue;
        bool bTaken;
        HANDLE h = scratch::CreateScratch(szScratch, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, &bTaken);
        if (h != INVALID_HANDLE_VALUE) {
            m_File.OpenOnHandle(h, szScratch, "wb");
            if (!m_File) {
                CloseHandle(h);
                return false;
            }
            m_hScratch = h;
            strcpy(m_szScratch, szScratch);
            return true;
        }
        if (!bTaken)
            return false;
    }
    return false;
}

void CFileReplacement::MarkScratch()
{
    m_bRemoveByName = !scratch::MarkAgain(m_hScratch, m_szScratch);
}

bool CFileReplacement::Commit()
{
    m_File.Close();
    if (m_hScratch == INVALID_HANDLE_VALUE)
        return false;
    if (m_bRename && m_bNew && scratch::MarkForDeletion(m_hScratch, false)) {
        const NewName name = GiveNewName(m_hScratch, m_szPlace);
        MarkScratch();
        if (name == NEW_NAME_GIVEN)
            return true;
        if (name == NEW_NAME_TAKEN)
            return WriteInPlace(m_hScratch, m_szTarget);
    }
    if (m_bRename) {
        if (RenameOver(m_hScratch, m_szPlace, m_Kept, !m_bNew))
            return true;
        MarkScratch();
    }
    return WriteInPlace(m_hScratch, m_szTarget);
}
