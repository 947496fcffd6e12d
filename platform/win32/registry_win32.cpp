// The registry through advapi32's "A" functions. A 32-bit program on 64-bit
// Windows sees the 32-bit view of the machine's software key, which is where
// Windows looks for the entries of 32-bit programs as well.
#include <windows.h>

#include <vector>

#include "platform/registry.h"

namespace {

// Any root other than rrLocalMachine falls to the current user's. Both are predefined handles,
// which need no closing.
HKEY RootKey(TRegistryRoot Root) { return Root == rrLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Closes the key it holds however the operation ends.
struct TKey {
    // Stays null until a key is opened, so the destructor then has nothing to close. A copy would
    // close the same handle twice; pass a TKey by reference.
    HKEY Handle = nullptr;
    ~TKey() {
        if (Handle) RegCloseKey(Handle);
    }
};

// Opens the key if it is there, otherwise makes it along with any missing parents. The key stays
// even if the write that follows fails.
bool Create(TRegistryRoot Root, const std::string& Key, TKey& Opened) {
    return RegCreateKeyExA(RootKey(Root), Key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                           &Opened.Handle, nullptr) == ERROR_SUCCESS;
}

bool Open(TRegistryRoot Root, const std::string& Key, TKey& Opened) {
    return RegOpenKeyExA(RootKey(Root), Key.c_str(), 0, KEY_QUERY_VALUE, &Opened.Handle) == ERROR_SUCCESS;
}

}  // namespace

// The stored size counts the terminating zero: "abc" is written as 4 bytes.
bool TRegistry::WriteString(const std::string& Key, const std::string& Name, const std::string& Value) {
    TKey Opened;
    if (!Create(FRoot, Key, Opened)) return false;
    return RegSetValueExA(Opened.Handle, Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                          static_cast<DWORD>(Value.size() + 1)) == ERROR_SUCCESS;
}

bool TRegistry::WriteInteger(const std::string& Key, const std::string& Name, uint32_t Value) {
    TKey Opened;
    if (!Create(FRoot, Key, Opened)) return false;
    DWORD Data = Value;
    return RegSetValueExA(Opened.Handle, Name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Data),
                          sizeof Data) == ERROR_SUCCESS;
}

bool TRegistry::ReadString(const std::string& Key, const std::string& Name, std::string& Value) const {
    TKey Opened;
    if (!Open(FRoot, Key, Opened)) return false;
    DWORD Type = 0, Size = 0;
    // With no buffer, this call only fetches the type and the size to allocate. An expandable
    // string is accepted too, but its %variables% are returned as they stand.
    if (RegQueryValueExA(Opened.Handle, Name.c_str(), nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS ||
        (Type != REG_SZ && Type != REG_EXPAND_SZ))
        return false;
    // The spare zero byte ends text stored without one: "abc" kept as 3 bytes gets a buffer of 4.
    std::vector<char> Data(Size + 1, '\0');
    if (RegQueryValueExA(Opened.Handle, Name.c_str(), nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()), &Size) !=
        ERROR_SUCCESS)
        return false;
    Value = std::string(Data.data());  // up to the terminating zero, which the size may or may not count
    return true;
}

bool TRegistry::ReadInteger(const std::string& Key, const std::string& Name, uint32_t& Value) const {
    TKey Opened;
    if (!Open(FRoot, Key, Opened)) return false;
    DWORD Type = 0, Data = 0, Size = sizeof Data;
    // A value longer than four bytes fails the call; a short string could still fit, hence the
    // type test. Value is left alone on failure.
    if (RegQueryValueExA(Opened.Handle, Name.c_str(), nullptr, &Type, reinterpret_cast<BYTE*>(&Data), &Size) !=
            ERROR_SUCCESS ||
        Type != REG_DWORD)
        return false;
    Value = Data;
    return true;
}

bool TRegistry::KeyExists(const std::string& Key) const {
    TKey Opened;
    return Open(FRoot, Key, Opened);
}

// A key that is already gone counts as deleted; one that still has subkeys is refused and gives
// false.
bool TRegistry::DeleteKey(const std::string& Key) {
    LONG Result = RegDeleteKeyA(RootKey(FRoot), Key.c_str());
    return Result == ERROR_SUCCESS || Result == ERROR_FILE_NOT_FOUND;
}

bool TRegistry::DeleteValue(const std::string& Key, const std::string& Name) {
    TKey Opened;
    // If the key cannot be opened for writing, the answer is true only when KeyExists cannot open
    // it either.
    if (RegOpenKeyExA(RootKey(FRoot), Key.c_str(), 0, KEY_SET_VALUE, &Opened.Handle) != ERROR_SUCCESS)
        return !KeyExists(Key);
    LONG Result = RegDeleteValueA(Opened.Handle, Name.c_str());
    return Result == ERROR_SUCCESS || Result == ERROR_FILE_NOT_FOUND;
}

bool TRegistry::Flush(const std::string& Key) {
    TKey Opened;
    if (RegOpenKeyExA(RootKey(FRoot), Key.c_str(), 0, KEY_QUERY_VALUE, &Opened.Handle) != ERROR_SUCCESS) return false;
    // Waits until the changes are on disk, where the system would otherwise write them later.
    return RegFlushKey(Opened.Handle) == ERROR_SUCCESS;
}
