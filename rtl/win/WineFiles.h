// What Windows calls can't tell of a file under Wine, asked of Linux itself. A file's access list is
// its POSIX mode seen through Windows: reading it can't tell 600 from 640, and setting it gives the
// owner's bits to the group and an execute bit to both, so a mode goes from file to file as a mode.
// A POSIX link shows as the file it leads to, even opened as a reparse point.
#pragma once

#include "rtl/SysUtils.h"

#include <string>
#include <vector>

namespace Platform {

// The process runs under Wine.
bool UnderWine();
// Under Wine: `to` takes the POSIX mode of `from` (both Windows names). False when not under Wine,
// or when the mode could not be given.
bool CopyWineMode(const WideString& from, const WideString& to);
// Under Wine: 1 when the name is a POSIX link, 0 when it is none, -1 when that can't be asked.
int WineLinkAnswer(const WideString& name);

// Under Wine: the file's Linux name; empty when not under Wine or Wine can't give it.
std::string UnixNameOf(const WideString& name);
// Under Wine: runs the Linux program (an absolute path) with these arguments to its end; its exit
// status, or -1 where it can't be run.
long RunUnix(std::vector<std::string> args);

} // namespace Platform
