// The registry, for the entry that lists the installed server among the
// machine's programs. Keys are paths below a root ("Software\...", "\"
// between the parts), values are named strings or 32-bit numbers; names are
// system text (code page 1252) and, as Windows has it, case-insensitive.
#pragma once

#include <cstdint>
#include <string>

enum TRegistryRoot {
    rrCurrentUser,   // the person's own settings
    rrLocalMachine,  // the machine's, for every user; writing needs administrator rights
};

class TRegistry {
public:
    explicit TRegistry(TRegistryRoot Root) : FRoot(Root) {}

    TRegistryRoot Root() const { return FRoot; }

    // Writes the value, making the key and its missing parents; false when
    // it could not be written (no rights, no such root).
    bool WriteString(const std::string& Key, const std::string& Name, const std::string& Value);
    bool WriteInteger(const std::string& Key, const std::string& Name, uint32_t Value);
    // False when the key or the value is absent, or holds the other kind.
    bool ReadString(const std::string& Key, const std::string& Name, std::string& Value) const;
    bool ReadInteger(const std::string& Key, const std::string& Name, uint32_t& Value) const;
    bool KeyExists(const std::string& Key) const;
    // Removes the key with its values (a key with subkeys of its own is kept).
    // True when the key is absent afterwards.
    bool DeleteKey(const std::string& Key);
    // Removes one value; true when it is absent afterwards.
    bool DeleteValue(const std::string& Key, const std::string& Name);
    // Writes what was changed in Key (its values, its subkeys' removal)
    // through to the disk before it returns; false when the system could not.
    bool Flush(const std::string& Key);

private:
    TRegistryRoot FRoot;
};
