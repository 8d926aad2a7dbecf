// Who may reach a new image: what the file it replaces allowed, as found when the run began, or
// what any new file gets in its folder. Nothing is read at the end, so nothing planted meanwhile
// (a link to another file, say) hands its owner or set-id bits to the image.
#pragma once

#include <sys/types.h>

#include <string>

namespace iso {

struct ImageAccess {
    bool Replacing = false; // a regular file was there: the values below are its own
    uid_t Uid = 0;
    gid_t Gid = 0;
    mode_t Mode = 0;
    std::string Acl;           // its access list in the system's form, empty without one
    std::string FolderDefault; // for a new image: the folder's default access list
    mode_t Umask = 022;
};

// What 'path' (never a link: links are followed before) and its folder allow now.
ImageAccess FindAccess(const std::string& path, const std::string& folder, mode_t umask);

// Gives the image open as 'fd' the access 'found' asks for, where the system lets us: the owner and
// group, the access list, the mode. Set-id bits go with the owner or group they were given for only;
// another group gets no more than everybody had; a new image gets no set-id bits.
void GiveAccess(int fd, const ImageAccess& found);

} // namespace iso
