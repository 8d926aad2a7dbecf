/*
 * Holds four process-wide switches that tests set and other code reads back. Nothing here asks the
 * machine: an empty optional tells the reader to do so. There is no locking, and a value stays
 * until it is replaced or ResetAll clears it.
 */
#include "ui/Environment.h"

namespace Environment {
namespace {
std::optional<TWindowsVersion> gVersion;
std::optional<bool> gThemes;
// An empty list is not the same as unset: it stands for a machine without fonts.
std::optional<std::vector<WideString>> gFonts;
std::optional<bool> gGdiPlus;
} // namespace

void SetWindowsVersion(std::optional<TWindowsVersion> version) { gVersion = version; }
std::optional<TWindowsVersion> WindowsVersionOverride() { return gVersion; }
void SetThemesEnabled(std::optional<bool> enabled) { gThemes = enabled; }
std::optional<bool> ThemesOverride() { return gThemes; }
void SetInstalledFonts(std::optional<std::vector<WideString>> fonts) { gFonts = std::move(fonts); }
// Returns the switch itself, not a copy, so a later set or reset shows through a kept reference.
const std::optional<std::vector<WideString>>& InstalledFontsOverride() { return gFonts; }
void SetGdiPlusAllowed(std::optional<bool> allowed) { gGdiPlus = allowed; }
std::optional<bool> GdiPlusOverride() { return gGdiPlus; }

void ResetAll()
{
    gVersion.reset();
    gThemes.reset();
    gFonts.reset();
    gGdiPlus.reset();
}

} // namespace Environment
