// A new file that is to take a user's file's place is no more open to others than that file from the
// moment it exists: before the first byte of the new content is in it, not only once it is moved.
#include "rtl/win/FileCalls.h"
#include "rtl/win/WineFiles.h"

#include <vector>

namespace {

const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// A self-relative descriptor whose protected access list lets in `user` alone, or nobody without one.
std::vector<BYTE> OnlyFor(PSID user)
{
    std::vector<BYTE> list(sizeof(ACL) + (user ? sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user) : 0));
    auto* acl = reinterpret_cast<ACL*>(list.data());
    SECURITY_DESCRIPTOR sd;
    DWORD size = 0;
    if (!InitializeAcl(acl, DWORD(list.size()), ACL_REVISION) ||
        (user && !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user)) ||
        !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
        (MakeSelfRelativeSD(&sd, nullptr, &size), size == 0))
        return {};
    std::vector<BYTE> out(size);
    if (!MakeSelfRelativeSD(&sd, out.data(), &size))
        out.clear();
    return out;
}

// What a file takes that only this process's user may open.
std::vector<BYTE> UserOnly()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool known = size && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    return known ? OnlyFor(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : std::vector<BYTE>();
}

} // namespace

namespace Platform {

HANDLE CreateNewLike(const WideString& target, const WideString& name, DWORD access, DWORD share, DWORD flags)
{
    const bool absent =
        target.empty() || (GetFileAttributesW(W(target)) == INVALID_FILE_ATTRIBUTES &&
                           (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND));
    if (absent)
        return CreateFileW(W(name), access, share, nullptr, CREATE_NEW, flags, nullptr);
    // Under Wine an access list that lets the user in lets the group in as well (it becomes the mode,
    // the owner's bits given to the group): the file is made open to nobody, mode 000, and then takes
    // the target's mode, its owner's alone should that fail. Where the target's list can't be read,
    // the user's alone.
    const bool wine = UnderWine();
    std::vector<BYTE> security = wine ? OnlyFor(nullptr) : AccessListOf(target);
    if (security.empty())
        security = UserOnly();
    if (security.empty())
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.data(), FALSE};
    HANDLE h = CreateFileW(W(name), access, share, &attributes, CREATE_NEW, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE && wine) {
        // Its owner may still read and write it meanwhile, by name too (the zip component and the
        // engine open a job's self-extractor so) where the old file is read-only to everyone: the
        // replace gives it the old mode exactly. Others get no more than they had.
        const bool copied = CopyWineMode(target, name);
        const std::string own = UnixNameOf(name);
        if (!own.empty())
            RunUnix({"/bin/chmod", "-f", copied ? "u+rw" : "600", "--", own});
    }
    return h;
}

} // namespace Platform
