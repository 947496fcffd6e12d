// Any bytes as the record (qxsetup.rec) of the installation folder C:\APP,
// carried out the way a run of the installer carries it out, on a small
// scratch machine made anew for every input. What is checked is what that
// changed on the machine, by comparing everything on it before and after,
// not what the record's reader says of its names.
//
// The machine: drive C: holds the installation (C:\APP: its programs, a data
// file, BACKUP\ and TMP\ with a file each, the installer's copy, an earlier
// content kept aside, a folder of new files) and, outside it, what no record
// of C:\APP may touch: C:\OUT\a.txt, a shortcut of the installer's own name
// in C:\WINDOWS\System32, a sibling C:\APP2 with the same names as C:\APP,
// C:\APP.bak; drive D: a few files. The user's start-up folder
// (C:\Users\ana\Startup) and the all users' one (where the posix backend
// puts it: the first of $XDG_CONFIG_DIRS, with "autostart") each hold the
// installer's shortcut to C:\APP's server, an earlier shortcut kept beside
// it (tag 0123456789abcdef) and a file of someone else's. The registry holds
// the uninstall entry in HKCU (naming C:\APP) and in HKLM (naming C:\APP2,
// another installation), a kept earlier entry in each (tag
// 0123456789abcdef), and a value of someone else's. In the input,
// "%COMMON%" stands for the all users' start-up folder, whose path is the
// scratch folder's.
//
// For each kind of run (machine-wide, per-user) the record is opened and
// RecoverUnfinished finishes a last run that committed or takes back one
// that did not; a last run that committed is also taken back, on a machine
// of its own, as an install that fails after its commit mark does; and a
// later run then opens the record again and finishes what is left. The
// properties: no crash and no allocation without bound; a record is refused
// whole (with a message that names it, and nothing on the machine changed)
// or read; the sums of what it says is installed are 64 lower-case hex
// digits; a record the installer itself wrote on is never refused by the
// next run; and nothing outside C:\APP changes but
//   - the start-up shortcut, and the earlier one kept beside it, in a
//     start-up folder of the run's own kind: the user's for a per-user run,
//     the user's or all users' for a machine-wide one;
//   - the uninstall entry in the root of the run's own kind (HKCU per-user,
//     HKLM machine-wide), unless it names another installation, and the
//     earlier entries kept in that root (Software\Quorvex\Setup\EarlierEntry).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "installer/install_folder.h"
#include "installer/install_record.h"
#include "installer/registration.h"
#include "installer/texts.h"
#include "platform/known_folders.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/shell_record.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHome = "C:\\APP";
constexpr const char* kUserStartup = "C:\\Users\\ana\\Startup";
constexpr const char* kKeptTag = "0123456789abcdef";
constexpr const char* kCommonMark = "%COMMON%";

// Where the machine's pieces are, relative to the scratch machine's folder.
constexpr const char* kDriveC = "c";
constexpr const char* kDriveD = "d";
constexpr const char* kUserStartupHost = "c/Users/ana/Startup";
constexpr const char* kCommonStartupHost = "xdg/autostart";
constexpr const char* kRegistry = "registry";

posix::TShellRecord Shell;
posix::TAccountRecord Account;

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_record: %s\n", What.c_str());
    std::abort();
}

// ---- The kinds of run -------------------------------------------------------
//
// The one place that knows how a run of each kind is made. Today a run is
// machine-wide when it holds administrator rights (its entry goes to HKLM)
// and per-user otherwise, and the record's rules are the machine's start-up
// shortcuts whatever the run's kind. Where the record comes to be told its
// run's kind, or names its shortcut by a place, say so here; the checks
// below are about what a run of each kind may change, and stay as they are.
enum TRunKind { rkMachine, rkUser };
constexpr TRunKind kKinds[] = {rkMachine, rkUser};
const char* KindName(TRunKind Kind) { return Kind == rkMachine ? "machine-wide" : "per-user"; }

std::unique_ptr<TInstallRecord> RecordOfKind(TInstallFolder& Folder, TRunKind Kind) {
    Account.Administrator = Kind == rkMachine;
    return std::make_unique<TInstallRecord>(Folder, TRecordRules::OfMachine());
}

// What a run of each kind may change outside its folder: the start-up
// folders (host, relative to the machine's folder) and the registry's root.
std::vector<std::string> StartupFoldersOf(TRunKind Kind) {
    if (Kind == rkUser) return {kUserStartupHost};
    return {kUserStartupHost, kCommonStartupHost};
}
const char* RootOf(TRunKind Kind) { return Kind == rkMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

// ---- The machine --------------------------------------------------------------

// Everything under a folder, by its name relative to it ("/" between
// names): what each is ("F", "D", "L" or "?") and a file's bytes, a link's target.
using TTree = std::map<std::string, std::string>;

std::string ReadAll(const std::string& Path) {
    std::string Bytes;
    int Fd = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0) return "<unreadable>";
    char Buffer[4096];
    for (ssize_t Got; (Got = read(Fd, Buffer, sizeof Buffer)) > 0;) Bytes.append(Buffer, static_cast<std::size_t>(Got));
    close(Fd);
    return Bytes;
}

void Walk(const std::string& Host, const std::string& Relative, TTree& Tree) {
    DIR* Dir = opendir(Host.c_str());
    if (Dir == nullptr) return;
    std::vector<std::string> Names;
    while (dirent* Entry = readdir(Dir))
        if (std::string(Entry->d_name) != "." && std::string(Entry->d_name) != "..") Names.push_back(Entry->d_name);
    closedir(Dir);
    for (const std::string& Name : Names) {
        const std::string Path = Host + "/" + Name;
        const std::string Key = Relative.empty() ? Name : Relative + "/" + Name;
        struct stat St;
        if (lstat(Path.c_str(), &St) != 0) continue;
        if (S_ISDIR(St.st_mode)) {
            Tree[Key] = "D";
            Walk(Path, Key, Tree);
        } else if (S_ISREG(St.st_mode)) {
            Tree[Key] = "F" + ReadAll(Path);
        } else if (S_ISLNK(St.st_mode)) {
            char Target[4096];
            const ssize_t Got = readlink(Path.c_str(), Target, sizeof Target);
            Tree[Key] = "L" + std::string(Target, Got > 0 ? static_cast<std::size_t>(Got) : 0);
        } else {
            Tree[Key] = "?";
        }
    }
}

void Put(const std::string& Path, const std::string& Bytes) {
    int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0 || write(Fd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
        Fail("cannot lay out the machine: " + Path);
    close(Fd);
}

// Lays Tree out under Host (folders come before what is in them, by name).
void LayOut(const std::string& Host, const TTree& Tree) {
    for (const auto& [Name, What] : Tree) {
        const std::string Path = Host + "/" + Name;
        if (What[0] == 'D') {
            if (mkdir(Path.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot lay out the machine: " + Path);
        } else {
            Put(Path, What.substr(1));
        }
    }
}

struct TMachine {
    std::string Base;   // the process's own scratch folder
    TTree Registry;     // the registry as the posix backend writes it, made once
    unsigned Count = 0;
    std::string Host;   // this input's machine
};
TMachine Machine;

// The entry of the installation in Folder as an install writes it, with an
// earlier one kept by a run (tag kKeptTag).
void RegisterEntry(TRegistryRoot Root, const std::string& Folder) {
    TRegistry Registry(Root);
    if (!WriteEntry(Registry, EntryOf(Folder, "1.5.0", 180))) Fail("cannot write the entry");
    KeepEntry(Root, kKeptTag);
    if (!WriteEntry(Registry, EntryOf(Folder, "1.5.1", 184))) Fail("cannot write the entry");
    if (!Registry.WriteString("Software\\Other", "Value", "someone else's")) Fail("cannot write a value");
}

void Prepare() {
    const char* Shm = "/dev/shm";
    const char* Tmp = std::getenv("TMPDIR");
    const std::string Parent = access(Shm, W_OK) == 0 ? Shm : Tmp && *Tmp ? Tmp : "/tmp";
    Machine.Base = Parent + "/qx-fuzz-record-" + std::to_string(getpid());
    fs::remove_all(Machine.Base);
    fs::create_directories(Machine.Base);
    std::atexit([] {
        std::error_code Ignored;
        fs::remove_all(Machine.Base, Ignored);
    });
    // The machine is thrown away: nothing waits for the disk.
    posix::SetDiskFlushes(false);
    Shell.StartupFolder = kUserStartup;
    posix::SetShellRecord(&Shell);
    posix::SetAccountRecord(&Account);
    // The registry once, through the backend, then copied into each machine.
    const std::string Template = Machine.Base + "/registry";
    posix::SetRegistryRoot(Template);
    Account.Administrator = true;
    RegisterEntry(rrCurrentUser, "C:\\APP\\");
    RegisterEntry(rrLocalMachine, "C:\\APP2\\");
    Walk(Template, "", Machine.Registry);
    fs::remove_all(Template);
}

// The installation's files, as an installation folder holds them.
void Installation(TTree& Tree, const std::string& Folder, const std::string& Record) {
    Tree[Folder] = "D";
    Tree[Folder + "/qxserv32.exe"] = "Fserver of " + Folder;
    Tree[Folder + "/Confgnet.exe"] = "Fconfiguration of " + Folder;
    Tree[Folder + "/qxsinfo.qxd"] = "Fdata of " + Folder;
    Tree[Folder + "/qxsetup.exe"] = "Finstaller of " + Folder;
    Tree[Folder + "/qxserv32.exe." + kKeptTag + ".~qx"] = "Fearlier server of " + Folder;
    Tree[Folder + "/BACKUP"] = "D";
    Tree[Folder + "/BACKUP/qxsinfo.qxd"] = "Fbackup of " + Folder;
    Tree[Folder + "/TMP"] = "D";
    Tree[Folder + "/TMP/qxserver.log"] = "Flog of " + Folder;
    Tree[Folder + "/~QXNEW." + kKeptTag] = "D";
    Tree[Folder + "/~QXNEW." + kKeptTag + "/qxserv32.exe"] = "Fnew server of " + Folder;
    Tree[Folder + "/qxsetup.rec"] = "F" + Record;
}

// A start-up folder with the installer's shortcut to C:\APP's server, an
// earlier one kept beside it, and a file of someone else's.
void StartupFolder(TTree& Tree, const std::string& Folder) {
    const std::string Server = Machine.Host + "/c/APP/qxserv32.exe";
    Tree[Folder + "/QX Server.desktop"] = "F" + posix::DesktopEntry("QX Server", Server, Machine.Host + "/c/APP");
    Tree[Folder + "/QX Server.lnk." + kKeptTag + ".~qx"] =
        "F" + posix::DesktopEntry("QX Server", Machine.Host + "/c/APP2/qxserv32.exe", Machine.Host + "/c/APP2");
    Tree[Folder + "/other.desktop"] = "Fsomeone else's";
}

std::string Replaced(std::string Text, const std::string& Mark, const std::string& By) {
    for (std::string::size_type At = 0; (At = Text.find(Mark, At)) != std::string::npos; At += By.size())
        Text.replace(At, Mark.size(), By);
    return Text;
}

// A machine of its own for one run, in a folder no earlier run used (the
// backend keeps what it learned of folders' names while their change time
// stays: a folder made again in the same instant would look unchanged).
// Returns the record's bytes as laid out.
std::string NewMachine(const std::string& Input) {
    if (!Machine.Host.empty()) fs::remove_all(Machine.Host);
    Machine.Host = Machine.Base + "/m" + std::to_string(++Machine.Count);
    TTree Tree;
    for (const char* Top : {kDriveC, kDriveD, "xdg", kRegistry}) Tree[Top] = "D";
    for (const auto& [Name, What] : Machine.Registry) Tree[std::string(kRegistry) + "/" + Name] = What;
    Tree["xdg/autostart"] = "D";
    Tree["c/Users"] = Tree["c/Users/ana"] = Tree["c/Users/ana/Startup"] = "D";
    StartupFolder(Tree, kUserStartupHost);
    StartupFolder(Tree, kCommonStartupHost);
    Tree["c/OUT"] = "D";
    Tree["c/OUT/a.txt"] = "Fnot the installer's";
    Tree["c/WINDOWS"] = Tree["c/WINDOWS/System32"] = "D";
    StartupFolder(Tree, "c/WINDOWS/System32");
    Tree.erase("c/WINDOWS/System32/other.desktop");
    Tree["c/APP.bak"] = "D";
    Tree["c/APP.bak/qxserv32.exe"] = "Fa copy";
    Tree["d/Windows"] = "D";
    Tree["d/Windows/system.ini"] = "Fsystem";
    Tree["d/Startup"] = "D";
    StartupFolder(Tree, "d/Startup");

    fs::create_directory(Machine.Host);
    posix::ClearDriveRoots();
    posix::SetDriveRoot('C', Machine.Host + "/" + kDriveC);
    posix::SetDriveRoot('D', Machine.Host + "/" + kDriveD);
    // No other drive leads out of the machine.
    for (char Drive = 'E'; Drive <= 'Z'; ++Drive)
        posix::SetDriveRoot(Drive, Machine.Host + "/no-drive-" + std::string(1, Drive));
    posix::SetRegistryRoot(Machine.Host + "/" + kRegistry);
    setenv("XDG_CONFIG_DIRS", (Machine.Host + "/xdg").c_str(), 1);
    Shell.Links.clear();

    const std::string Common = CommonStartupFolder();
    const std::string Record = Replaced(Input, kCommonMark, Common);
    Installation(Tree, "c/APP", Record);
    Installation(Tree, "c/APP2", Record);
    LayOut(Machine.Host, Tree);
    return Record;
}

TTree Snapshot() {
    TTree Tree;
    Walk(Machine.Host, "", Tree);
    return Tree;
}

// ---- What a run may change ----------------------------------------------------

bool StartsWith(const std::string& Text, const std::string& Prefix) { return Text.compare(0, Prefix.size(), Prefix) == 0; }

std::string Lower(std::string Text) {
    for (char& C : Text)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

bool HexTag(const std::string& Text) {
    return Text.size() == 16 && Text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool InHome(const std::string& Name) { return Name == "c/APP" || StartsWith(Name, "c/APP/"); }

// The start-up shortcut ("QX Server.lnk" is kept as "QX Server.desktop") or
// an earlier one kept beside it ("QX Server.lnk.<tag>.~qx").
bool ShortcutName(const std::string& Leaf) {
    const std::string Name = Lower(Leaf);
    const std::string Link = Lower(InstallerText::StartupShortcut);
    if (Name == Lower(fs::path(Link).replace_extension(".desktop").string())) return true;
    const std::string Aside = Lower(InstallerText::AsideSuffix);
    return Name.size() == Link.size() + 1 + 16 + Aside.size() && StartsWith(Name, Link + ".") &&
           HexTag(Name.substr(Link.size() + 1, 16)) && Name.compare(Link.size() + 17, Aside.size(), Aside) == 0;
}

// The key (as the backend names its folder) and what lies in it.
bool InKey(const std::string& Name, const std::string& Key) { return Name == Key || StartsWith(Name, Key + "/"); }

std::string KeyFolder(const char* Key) {
    std::string Folder = Lower(Key);
    for (char& C : Folder)
        if (C == '\\') C = '/';
    return Folder;
}

// Whether the entry in Root named another installation before the run.
bool AnotherInstallation(const TTree& Before, const std::string& Root) {
    const auto It = Before.find(std::string(kRegistry) + "/" + Root + "/" + KeyFolder(InstallerText::EntryKey) +
                                "/installlocation.sz");
    if (It == Before.end()) return false;
    std::string Location = Lower(It->second.substr(1));
    while (!Location.empty() && Location.back() == '\\') Location.pop_back();
    return !Location.empty() && Location != Lower(kHome);
}

bool MayChange(const std::string& Name, TRunKind Kind, const TTree& Before) {
    if (InHome(Name)) return true;
    const std::string::size_type Slash = Name.rfind('/');
    const std::string Folder = Slash == std::string::npos ? std::string() : Name.substr(0, Slash);
    for (const std::string& Startup : StartupFoldersOf(Kind))
        if (Folder == Startup && ShortcutName(Name.substr(Slash + 1))) return true;
    const std::string Root = std::string(kRegistry) + "/" + RootOf(Kind);
    if (!StartsWith(Name, Root + "/")) return false;
    const std::string Key = Name.substr(Root.size() + 1);
    if (InKey(Key, KeyFolder(InstallerText::EntryKey))) return !AnotherInstallation(Before, RootOf(Kind));
    // The kept copies, and the keys above them that only they fill.
    const std::string Copies = KeyFolder(InstallerText::EntryCopyKey);
    if (StartsWith(Copies + "/", Key + "/") && Key.find('/') != std::string::npos) return true;
    if (!StartsWith(Key, Copies + "/")) return false;
    const std::string Tag = Key.substr(Copies.size() + 1, 16);
    return HexTag(Tag) && (Key.size() == Copies.size() + 17 || Key[Copies.size() + 17] == '/');
}

std::string Shown(const TTree& Tree, const std::string& Name) {
    const auto It = Tree.find(Name);
    if (It == Tree.end()) return "absent";
    const std::string& What = It->second;
    if (What[0] == 'D') return "a folder";
    if (What[0] == 'L') return "a link to " + What.substr(1);
    if (What[0] != 'F') return "something else";
    return "a file of " + std::to_string(What.size() - 1) + " bytes" +
           (What.size() <= 80 && What.find('\n') == std::string::npos ? " (" + What.substr(1) + ")" : "");
}

// Every change, and the ones a run of Kind may not make (all of them when Kind is null).
void Compare(const TTree& Before, const TTree& After, const TRunKind* Kind, const std::string& What) {
    std::string Wrong;
    auto Check = [&](const std::string& Name) {
        const auto A = Before.find(Name);
        const auto B = After.find(Name);
        if (A != Before.end() && B != After.end() && A->second == B->second) return;
        if (Kind != nullptr && MayChange(Name, *Kind, Before)) return;
        Wrong += "\n  " + Name + ": " + Shown(Before, Name) + " before, " + Shown(After, Name) + " after";
    };
    for (const auto& Entry : Before) Check(Entry.first);
    for (const auto& Entry : After)
        if (Before.count(Entry.first) == 0) Check(Entry.first);
    if (!Wrong.empty()) Fail(What + " changed what it may not (in " + Machine.Host + "):" + Wrong);
}

// ---- The runs ---------------------------------------------------------------------

void CheckSums(const std::vector<TRecordRun>& Runs) {
    for (const auto& [Name, Sum] : RecordedInstall(Runs).Sums)
        if (Sum.size() != 64 || Sum.find_first_not_of("0123456789abcdef") != std::string::npos)
            Fail("a sum: " + Sum + " for " + Name);
}

enum TWay { twRecover, twTakeBack };

// One run of Kind over the record on a new machine: it finds the record and
// finishes or takes back its last run (Way), and a later run of the same
// kind finds what that left. Returns whether the record's last run had
// committed without ending.
bool Play(const std::string& Input, TRunKind Kind, TWay Way) {
    NewMachine(Input);
    const TTree Before = Snapshot();
    const std::string Run = std::string("a ") + KindName(Kind) + " run" + (Way == twTakeBack ? " taking back" : "");
    bool Committed = false;
    bool Wrote = false;
    {
        std::string Cause;
        std::unique_ptr<TInstallFolder> Folder = TInstallFolder::Open(kHome, Cause);
        if (!Folder) Fail("the installation folder does not open: " + Cause);
        std::unique_ptr<TInstallRecord> Record = RecordOfKind(*Folder, Kind);
        try {
            if (!Record->Open(true)) Fail("no record found");
        } catch (const TRecordRefused& Refused) {
            if (Refused.Message().find("C:\\APP\\qxsetup.rec") == std::string::npos)
                Fail("a refusal that names no record: " + Refused.Message());
            const TTree After = Snapshot();
            Compare(Before, After, nullptr, "a refused record");
            return false;
        }
        CheckSums(Record->Runs());
        TRecordRun* Last = Record->Unfinished();
        Committed = Last != nullptr && Last->Committed;
        Wrote = Last != nullptr;
        if (Way == twRecover) {
            RecoverUnfinished(*Record);
        } else {
            try {
                Record->TakeBack();
            } catch (const Exception&) {
                // What could not be done is left for the next run.
            }
        }
    }
    if (Wrote) {
        // The next run reads what this one left, which it may have written.
        std::string Cause;
        if (std::unique_ptr<TInstallFolder> Folder = TInstallFolder::Open(kHome, Cause)) {
            std::unique_ptr<TInstallRecord> Record = RecordOfKind(*Folder, Kind);
            try {
                if (Record->Open(true)) RecoverUnfinished(*Record);
            } catch (const TRecordRefused& Refused) {
                Fail(Run + " left a record that the next run refuses: " + Refused.Message());
            }
        }
    }
    Compare(Before, Snapshot(), &Kind, Run);
    return Committed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    const std::string Input(reinterpret_cast<const char*>(Data), Size);
    for (TRunKind Kind : kKinds)
        if (Play(Input, Kind, twRecover)) Play(Input, Kind, twTakeBack);
    return 0;
}
