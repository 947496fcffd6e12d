// The model's descriptors, descriptor text read and written, and the
// decision on an existing folder chain: the same on every backend.
#include "platform/security.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The model, one row a case. {U} is the installing account. Folders are
// protected (they take nothing from the folder above: the drive's root
// lets every user change what is made under it) and hand their list down;
// a file's list is what it takes from its folder, written out for a file
// that an earlier version left with other permissions; a data file adds,
// before what it takes, the one right its users need: to read and write it
// (not to remove, rename or take it over).
struct TModelRow {
    TSecurityCase Case;
    const char* Text;
};
constexpr TModelRow kModel[] = {
    {scUserFolder, "O:{U}D:P(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
    {scUserParent, "O:{U}D:P(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
    {scUserFile, "O:{U}D:AI(A;ID;FA;;;{U})(A;ID;FA;;;SY)(A;ID;FA;;;BA)"},
    {scMachineFolder, "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
    {scMachineParent, "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)"},
    {scMachineFile, "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
    {scMachineData, "O:BAD:AI(A;;0x12019f;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
    {scUserRecord, "O:{U}D:P(A;;FA;;;{U})(A;;FA;;;SY)(A;;FA;;;BA)"},
    {scMachineRecord, "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"},
};

// The SIDs descriptor text names by two letters.
struct TSidAlias {
    const char* Alias;
    const char* Sid;
};
constexpr TSidAlias kSidAliases[] = {
    {"AN", "S-1-5-7"},      {"AO", "S-1-5-32-548"}, {"AU", "S-1-5-11"},     {"BA", "S-1-5-32-544"},
    {"BG", "S-1-5-32-546"}, {"BO", "S-1-5-32-551"}, {"BU", "S-1-5-32-545"}, {"CG", "S-1-3-1"},
    {"CO", "S-1-3-0"},      {"ED", "S-1-5-9"},      {"IU", "S-1-5-4"},      {"LS", "S-1-5-19"},
    {"NO", "S-1-5-32-556"}, {"NS", "S-1-5-20"},     {"NU", "S-1-5-2"},      {"OW", "S-1-3-4"},
    {"PO", "S-1-5-32-550"}, {"PS", "S-1-5-10"},     {"PU", "S-1-5-32-547"}, {"RC", "S-1-5-12"},
    {"RD", "S-1-5-32-555"}, {"RE", "S-1-5-32-552"}, {"RU", "S-1-5-32-554"}, {"SO", "S-1-5-32-549"},
    {"SU", "S-1-5-6"},      {"SY", "S-1-5-18"},     {"WD", "S-1-1-0"},      {"WR", "S-1-5-33"},
    {"AC", "S-1-15-2-1"},
};

// Rights by their letters.
struct TRightAlias {
    const char* Alias;
    uint32_t Mask;
};
constexpr TRightAlias kRightAliases[] = {
    {"GA", 0x10000000}, {"GX", 0x20000000}, {"GW", 0x40000000}, {"GR", 0x80000000}, {"SD", 0x10000},
    {"RC", 0x20000},    {"WD", 0x40000},    {"WO", 0x80000},    {"CC", 0x1},        {"DC", 0x2},
    {"LC", 0x4},        {"SW", 0x8},        {"RP", 0x10},       {"WP", 0x20},       {"DT", 0x40},
    {"LO", 0x80},       {"CR", 0x100},      {"FA", 0x1F01FF},   {"FR", 0x120089},   {"FW", 0x120116},
    {"FX", 0x1200A0},   {"KA", 0xF003F},    {"KR", 0x20019},    {"KW", 0x20006},    {"KX", 0x20019},
};

struct TFlagAlias {
    const char* Alias;
    uint8_t Flag;
};
constexpr TFlagAlias kFlagAliases[] = {
    {"OI", AceFlag::ObjectInherit}, {"CI", AceFlag::ContainerInherit}, {"NP", AceFlag::NoPropagate},
    {"IO", AceFlag::InheritOnly},   {"ID", AceFlag::Inherited},
};

std::string SidOf(const std::string& Text) {
    for (const TSidAlias& A : kSidAliases)
        if (Text == A.Alias) return A.Sid;
    return Text;
}

bool ParseRights(const std::string& Text, uint32_t& Mask) {
    Mask = 0;
    if (Text.empty()) return true;
    if (Text[0] >= '0' && Text[0] <= '9') {
        char* End = nullptr;
        unsigned long Value = std::strtoul(Text.c_str(), &End, 0);
        if (End == nullptr || *End != '\0' || Value > 0xFFFFFFFFul) return false;
        Mask = static_cast<uint32_t>(Value);
        return true;
    }
    if (Text.size() % 2 != 0) return false;
    for (std::size_t At = 0; At < Text.size(); At += 2) {
        const std::string Letters = Text.substr(At, 2);
        bool Known = false;
        for (const TRightAlias& A : kRightAliases)
            if (Letters == A.Alias) {
                Mask |= A.Mask;
                Known = true;
            }
        if (!Known) return false;
    }
    return true;
}

bool ParseFlags(const std::string& Text, uint8_t& Flags) {
    Flags = 0;
    if (Text.size() % 2 != 0) return false;
    for (std::size_t At = 0; At < Text.size(); At += 2) {
        const std::string Letters = Text.substr(At, 2);
        bool Known = false;
        for (const TFlagAlias& A : kFlagAliases)
            if (Letters == A.Alias) {
                Flags |= A.Flag;
                Known = true;
            }
        if (!Known) return false;
    }
    return true;
}

// One entry's text between its parentheses.
bool ParseAce(const std::string& Text, TAce& Ace) {
    std::vector<std::string> Fields;
    std::size_t Start = 0;
    for (std::size_t At = 0; At <= Text.size() && Fields.size() < 6; ++At)
        if (At == Text.size() || Text[At] == ';') {
            Fields.push_back(Text.substr(Start, At - Start));
            Start = At + 1;
        }
    // A conditional entry's condition follows the SID: it can only narrow
    // whom an allowing entry serves, so the entry is taken as it stands.
    if (Fields.size() < 6) return false;
    const std::string& Sid = Fields[5];
    const std::string& Type = Fields[0];
    if (Type == "A" || Type == "OA" || Type == "XA" || Type == "ZA")
        Ace.Allows = true;
    else if (Type == "D" || Type == "OD" || Type == "XD")
        Ace.Allows = false;
    else
        return false;
    if (!ParseFlags(Fields[1], Ace.Flags) || !ParseRights(Fields[2], Ace.Mask) || Sid.empty()) return false;
    Ace.Sid = SidOf(Sid);
    return true;
}

// Where the part that starts at At ends: at the next "O:", "G:", "D:" or
// "S:" outside parentheses (a SID's text holds no colon).
std::size_t PartEnd(const std::string& Text, std::size_t At) {
    int Depth = 0;
    for (std::size_t I = At; I < Text.size(); ++I) {
        if (Text[I] == '(') ++Depth;
        if (Text[I] == ')') --Depth;
        if (Depth == 0 && I + 1 < Text.size() && Text[I + 1] == ':' &&
            (Text[I] == 'O' || Text[I] == 'G' || Text[I] == 'D' || Text[I] == 'S'))
            return I;
    }
    return Text.size();
}

bool ParseList(const std::string& Text, TObjectSecurity& Security) {
    std::size_t At = 0;
    Security.List.clear();
    Security.HasList = true;
    Security.Protected = false;
    // The list's own flags come before its first entry.
    const std::size_t First = Text.find('(');
    const std::string Flags = Text.substr(0, First);
    if (Flags.find("NO_ACCESS_CONTROL") != std::string::npos) {
        Security.HasList = false;
        return First == std::string::npos;
    }
    for (std::size_t I = 0; I < Flags.size();) {
        if (Flags.compare(I, 1, "P") == 0) {
            Security.Protected = true;
            I += 1;
        } else if (Flags.compare(I, 2, "AI") == 0 || Flags.compare(I, 2, "AR") == 0) {
            I += 2;
        } else {
            return false;
        }
    }
    At = First;
    while (At != std::string::npos && At < Text.size()) {
        if (Text[At] != '(') return false;
        int Depth = 0;
        std::size_t End = At;
        for (; End < Text.size(); ++End) {
            if (Text[End] == '(') ++Depth;
            if (Text[End] == ')' && --Depth == 0) break;
        }
        if (End == Text.size()) return false;
        TAce Ace;
        if (!ParseAce(Text.substr(At + 1, End - At - 1), Ace)) return false;
        Security.List.push_back(Ace);
        At = End + 1;
    }
    return true;
}

std::string Hex(uint32_t Value) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "0x%lx", static_cast<unsigned long>(Value));
    return Text;
}

// What may be done to the object itself by an entry, generic rights spelled out.
uint32_t Effective(uint32_t Mask) {
    if (Mask & FileRight::GenericAll) Mask |= 0x1F01FF;
    if (Mask & FileRight::GenericWrite) Mask |= 0x120116;
    return Mask;
}

// Who may take a folder of the chain away (rename, replace or remove it, or
// give themselves that right), or send what lies below it elsewhere: with
// write-data or write-attributes on a folder one turns it (emptied) into a
// junction, or retargets the junction it is. Making a folder of one's own
// beside it is not among these: every user may do so at the drive's root.
constexpr uint32_t kReplaceRights = FileRight::Delete | FileRight::DeleteChild | FileRight::WriteDac |
                                    FileRight::WriteOwner | FileRight::AddFile | FileRight::WriteAttributes;
// Who may make something in the installation folder or change what is in it.
constexpr uint32_t kInsideRights = kReplaceRights | FileRight::AddFile | FileRight::AddSubfolder;

}  // namespace

std::string SecurityText(TSecurityCase Case, const std::string& User) {
    for (const TModelRow& Row : kModel)
        if (Row.Case == Case) {
            std::string Text = Row.Text;
            for (std::size_t At; (At = Text.find("{U}")) != std::string::npos;) Text.replace(At, 3, User);
            return Text;
        }
    return std::string();
}

TSecurity SecurityFor(TSecurityCase Case) { return {SecurityText(Case, RunningAccountSid())}; }

bool ParseSecurityText(const std::string& Text, TObjectSecurity& Security) {
    Security = TObjectSecurity();
    for (std::size_t At = 0; At < Text.size();) {
        if (At + 1 >= Text.size() || Text[At + 1] != ':') return false;
        const char Part = Text[At];
        const std::size_t End = PartEnd(Text, At + 2);
        const std::string Body = Text.substr(At + 2, End - At - 2);
        if (Part == 'O') {
            if (Body.empty()) return false;
            Security.Owner = SidOf(Body);
        } else if (Part == 'D') {
            if (!ParseList(Body, Security)) return false;
        } else if (Part != 'G' && Part != 'S') {
            return false;
        }
        At = End;
    }
    return true;
}

std::string SecurityTextOf(const TObjectSecurity& Security) {
    std::string Text = "O:";
    Text += Security.Owner;
    Text += "D:";
    if (!Security.HasList) return Text + "NO_ACCESS_CONTROL";
    if (Security.Protected) Text += "P";
    for (const TAce& Ace : Security.List) {
        Text += Ace.Allows ? "(A;" : "(D;";
        for (const TFlagAlias& F : kFlagAliases)
            if (Ace.Flags & F.Flag) Text += F.Alias;
        Text += ';';
        Text += Hex(Ace.Mask);
        Text += ";;;";
        Text += Ace.Sid;
        Text += ')';
    }
    return Text;
}

TChainDecision DecideChain(const std::string& Running, const std::vector<TChainFolder>& Parents,
                           const TChainFolder* Folder, bool HoldsInstallation) {
    namespace W = WellKnownSid;
    auto Trusted = [&](const std::string& Sid) {
        return Sid == Running || Sid == W::LocalSystem || Sid == W::Administrators || Sid == W::TrustedInstaller;
    };
    // Whoever outside the model holds any of Rights by an entry that counts.
    // Denying entries are passed over: a right one of them takes away may
    // still come from a group, and the check stays on the safe side.
    // "Creator owner" stands for whoever makes an entry inside (who may make
    // one is what is checked), "owner rights" for the owner (checked too).
    auto Outsider = [&](const TObjectSecurity& Security, uint32_t Rights, bool Inheritable) -> std::string {
        if (!Security.HasList) return W::Everyone;
        for (const TAce& Ace : Security.List) {
            if (!Ace.Allows || Trusted(Ace.Sid) || Ace.Sid == W::CreatorOwner || Ace.Sid == W::OwnerRights) continue;
            const bool ForItself = (Ace.Flags & AceFlag::InheritOnly) == 0;
            const bool HandedDown = (Ace.Flags & (AceFlag::ObjectInherit | AceFlag::ContainerInherit)) != 0;
            if ((ForItself || (Inheritable && HandedDown)) && (Effective(Ace.Mask) & Rights)) return Ace.Sid;
        }
        return std::string();
    };
    TChainDecision Decision;
    auto Decide = [&](TChainVerdict Verdict, TChainReason Reason, const std::string& Path, const std::string& Who) {
        Decision.Verdict = Verdict;
        Decision.Reason = Reason;
        Decision.Path = Path;
        Decision.Who = Who;
        return Decision;
    };
    // A volume that keeps no permissions has nothing to check or to set.
    for (const TChainFolder& Parent : Parents) {
        if (!Parent.Security.Kept) continue;
        if (!Trusted(Parent.Security.Owner)) return Decide(cvRefuse, crOwner, Parent.Path, Parent.Security.Owner);
        std::string Who = Outsider(Parent.Security, kReplaceRights, false);
        if (!Who.empty()) return Decide(cvRefuse, crReplace, Parent.Path, Who);
    }
    if (Folder == nullptr || !Folder->Security.Kept) return Decision;
    if (!Trusted(Folder->Security.Owner)) return Decide(cvRefuse, crOwner, Folder->Path, Folder->Security.Owner);
    std::string Who = Outsider(Folder->Security, kInsideRights, true);
    if (!Who.empty())
        return Decide(HoldsInstallation ? cvSecure : cvRefuse, crInside, Folder->Path, Who);
    return Decision;
}
