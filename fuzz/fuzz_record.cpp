// Any bytes as the install record of C:\APP. The properties: no crash and no
// allocation without bound; a record is either refused whole (naming a line)
// or read; what the record says is installed names only files inside the
// folder, each with a sum of 64 lower-case hex digits; and everything that
// taking back, completing or finishing any of
// its runs would do names only a file or folder inside the installation
// folder (a relative name the record's rules accept), a start-up shortcut of
// the installer's own name, or the entry by its root.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/install_record.h"
#include "installer/texts.h"

namespace {

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_record: %s\n", What.c_str());
    std::abort();
}

void Confined(const std::string& Name, const char* What) {
    std::string Why;
    if (!ConfinedName(Name, Why)) Fail(std::string(What) + " outside the folder: " + Name);
}

void Check(const TAction& Action) {
    switch (Action.Kind) {
        case akRemoveFile:
        case akRemoveEmptyFolder:
        case akRemoveStaging:
        case akRemoveProgram: Confined(Action.Path, "a removal"); break;
        case akPutBack:
        case akMoveBack:
            Confined(Action.Path, "a file put back");
            Confined(Action.Aside, "an earlier content");
            break;
        case akRemoveShortcut:
        case akEnsureShortcut:
        case akPutBackShortcut:
        case akDropShortcutCopy: {
            const std::string Leaf = std::string("\\") + InstallerText::StartupShortcut;
            const std::string& Name = Action.Path;
            if (Name.size() < Leaf.size() + 3 || Name[1] != ':' || Name[2] != '\\' ||
                Name.find("\\..\\") != std::string::npos || Name.find('/') != std::string::npos)
                Fail("a shortcut that is no start-up shortcut: " + Name);
            // Its earlier file is kept beside it under the shortcut's name and a tag.
            if (Action.Kind == akPutBackShortcut || Action.Kind == akDropShortcutCopy) {
                const std::string& Aside = Action.Aside;
                if (Aside.size() != Name.size() + 21 || Aside.compare(0, Name.size(), Name) != 0 ||
                    Aside[Name.size()] != '.' || Aside.compare(Name.size() + 17, 4, ".~qx") != 0)
                    Fail("an earlier shortcut kept anywhere but beside it: " + Aside);
            }
            break;
        }
        case akDeleteEntry:
        case akPutBackEntry:
        case akDropEntryCopy:
        case akEnsureEntry:
            if (Action.Path != "HKLM" && Action.Path != "HKCU") Fail("an entry in no root: " + Action.Path);
            break;
        case akRemoveHome:
            if (!Action.Path.empty()) Fail("the folder itself named by a path: " + Action.Path);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    TRecordRules Rules;
    Rules.UserShortcut = "C:\\Users\\ana\\Startup\\QX Server.lnk";
    TRecordText Read;
    try {
        Read = ReadRecord(Text, "C:\\APP\\", Rules);
    } catch (const TRecordRefused& Refused) {
        if (Refused.Message().find("C:\\APP\\qxsetup.rec") == std::string::npos) Fail("a refusal that names no record");
        return 0;
    }
    if (Read.Valid > Text.size()) Fail("more read than there is");
    // What the repeat-run rule reads of it names only what lies in the folder,
    // and a sum is 64 lower-case hex digits.
    const TRecordedInstall Installed = RecordedInstall(Read.Runs);
    for (const auto& [Name, Sum] : Installed.Sums) {
        Confined(Name, "a program's sum");
        if (Sum.size() != 64 || Sum.find_first_not_of("0123456789abcdef") != std::string::npos) Fail("a sum: " + Sum);
    }
    for (const TRecordRun& Run : Read.Runs) {
        for (const TAction& Action : PlanTakeBack(Run)) Check(Action);
        for (const TAction& Action : PlanCompletion(Run)) Check(Action);
        for (const TAction& Action : PlanRemoval(Run)) Check(Action);
    }
    return 0;
}
