// A small registry class for the current user's and machine's keys (Windows only), ANSI names;
// string data in the code page or, exactly whatever it holds, wide.
#pragma once

#include "SysUtils.h"

#include <cstdint>

QU_DECLARE_EXCEPTION(ERegistryException, Exception);

class TRegistry {
public:
    // Root keys by their predefined handle values.
    enum class TRootKey : uint32_t { CurrentUser = 0x80000001u, LocalMachine = 0x80000002u };

    explicit TRegistry(TRootKey root = TRootKey::CurrentUser) : FRoot(root) {}
    ~TRegistry() { CloseKey(); }
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens a key below the root with full access; creates it first when canCreate.
    bool OpenKey(const AnsiString& key, bool canCreate);
    bool KeyExists(const AnsiString& key) const;
    void CloseKey();
    bool HasCurrentKey() const { return FKey != 0; }

    bool ValueExists(const AnsiString& name) const;
    AnsiString ReadString(const AnsiString& name) const; // empty when missing or not a string
    // Raises ERegistryException ("Failed to set data for '<name>'") when the system refuses.
    void WriteString(const AnsiString& name, const AnsiString& value);
    void WriteString(const AnsiString& name, const WideString& value);
    WideString ReadWideString(const AnsiString& name) const; // empty when missing or not a string
    bool DeleteValue(const AnsiString& name);
    bool DeleteKey(const AnsiString& key); // a key without subkeys, below the root

private:
    TRootKey FRoot;
    uintptr_t FKey = 0;
};
