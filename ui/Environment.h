// What the machine decides, with switches that tests can set: the Windows version, visual
// themes, the installed fonts and whether GDI+ may be used. Unset switches leave the
// machine's own answer (Wine reports Windows 7, no themes and no "Segoe UI").
#pragma once

#include "rtl/SysUtils.h"

#include <optional>
#include <vector>

namespace Environment {

struct TWindowsVersion {
    int Major = 0;
    int Minor = 0;
    int Build = 0;
};

void SetWindowsVersion(std::optional<TWindowsVersion> version);
std::optional<TWindowsVersion> WindowsVersionOverride();

void SetThemesEnabled(std::optional<bool> enabled);
std::optional<bool> ThemesOverride();

// The names the screen's font list reports instead of the installed ones.
void SetInstalledFonts(std::optional<std::vector<WideString>> fonts);
const std::optional<std::vector<WideString>>& InstalledFontsOverride();

// false keeps GDI+ out even where it could start; true or unset uses it when it starts.
void SetGdiPlusAllowed(std::optional<bool> allowed);
std::optional<bool> GdiPlusOverride();

// Restores every switch to the machine's answer.
void ResetAll();

} // namespace Environment
