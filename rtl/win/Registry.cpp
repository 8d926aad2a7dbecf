// Registry class over the registry calls: ANSI names, string data in the code page or wide.
#include "rtl/Registry.h"

#include "rtl/Platform.h"

#include <windows.h>

#include <algorithm>

namespace {
// Reads and writes string values under one key of the current user's or the local machine's hive.
// OpenKey keeps the handle in FKey as an integer, zero meaning that no key is open, and the value
// methods work on that key, so it has to be opened first. KeyExists and DeleteKey go by path from
// the root and leave FKey alone. A failed read gives an empty string, while a failed write throws.
HKEY Root(TRegistry::TRootKey root)
{
    return root == TRegistry::TRootKey::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}
} // namespace

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate)
{
    // The earlier key is closed first, so after a failed open FKey is zero and reads come back
    // empty rather than from the old key.
    CloseKey();
    HKEY h = nullptr;
    // Both calls ask for full access: a key the user may only read is refused here, though
    // KeyExists, asking for KEY_READ, finds it.
    LONG rc = canCreate ? RegCreateKeyExA(Root(FRoot), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                          nullptr, &h, nullptr)
                        : RegOpenKeyExA(Root(FRoot), key.c_str(), 0, KEY_ALL_ACCESS, &h);
    if (rc != ERROR_SUCCESS)
        return false;
    FKey = reinterpret_cast<uintptr_t>(h);
    return true;
}

bool TRegistry::KeyExists(const AnsiString& key) const
{
    HKEY h = nullptr;
    if (RegOpenKeyExA(Root(FRoot), key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

void TRegistry::CloseKey()
{
    if (FKey)
        RegCloseKey(reinterpret_cast<HKEY>(FKey));
    FKey = 0;
}

bool TRegistry::ValueExists(const AnsiString& name) const
{
    return FKey && RegQueryValueExA(reinterpret_cast<HKEY>(FKey), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS;
}

AnsiString TRegistry::ReadString(const AnsiString& name) const
{
    if (!FKey)
        return {};
    DWORD type = 0, size = 0;
    HKEY h = reinterpret_cast<HKEY>(FKey);
    // This call fetches only type and size. An expandable string is accepted, but its %NAME% parts
    // stay as stored.
    if (RegQueryValueExA(h, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // "abc" stored without a NUL has size 3 and keeps 3 bytes; with one, size is 4 and the search
    // below cuts it to 3.
    AnsiString value(size + 1, '\0');
    DWORD got = size;
    if (RegQueryValueExA(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) != ERROR_SUCCESS)
        return {};
    value.resize(std::min<size_t>(got, value.size()));
    // Stored strings may or may not carry their NUL.
    size_t nul = value.find('\0');
    if (nul != AnsiString::npos)
        value.resize(nul);
    return value;
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value)
{
    if (!FKey || RegSetValueExA(reinterpret_cast<HKEY>(FKey), name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1)) !=
                     ERROR_SUCCESS)
        throw ERegistryException(Format("Failed to set data for '%s'", {name}));
}

void TRegistry::WriteString(const AnsiString& name, const WideString& value)
{
    const WideString wideName = AnsiToWide(name);
    // The length is in bytes and counts the NUL: "ab" gives (2 + 1) * 2 = 6.
    if (!FKey || RegSetValueExW(reinterpret_cast<HKEY>(FKey), reinterpret_cast<const wchar_t*>(wideName.c_str()), 0,
                                REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
        throw ERegistryException(Format("Failed to set data for '%s'", {name}));
}

WideString TRegistry::ReadWideString(const AnsiString& name) const
{
    if (!FKey)
        return {};
    const WideString wideName = AnsiToWide(name);
    const auto* n = reinterpret_cast<const wchar_t*>(wideName.c_str());
    HKEY h = reinterpret_cast<HKEY>(FKey);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(h, n, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // The size is in bytes and may be odd: 7 gives 7 / 2 + 1 = 4 units, room for 8 bytes.
    WideString value(size / sizeof(char16_t) + 1, u'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(char16_t));
    if (RegQueryValueExW(h, n, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) != ERROR_SUCCESS)
        return {};
    value.resize(std::min<size_t>(got / sizeof(char16_t), value.size()));
    // Stored strings may or may not carry their NUL.
    size_t nul = value.find(u'\0');
    if (nul != WideString::npos)
        value.resize(nul);
    return value;
}

bool TRegistry::DeleteValue(const AnsiString& name)
{
    return FKey && RegDeleteValueA(reinterpret_cast<HKEY>(FKey), name.c_str()) == ERROR_SUCCESS;
}

// A key that still has subkeys is refused, which gives false.
bool TRegistry::DeleteKey(const AnsiString& key) { return RegDeleteKeyA(Root(FRoot), key.c_str()) == ERROR_SUCCESS; }
