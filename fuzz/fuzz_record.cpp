// Any bytes as the record (qxsetup.rec) of the installation folder C:\APP,
// carried out the way a run of the installer carries it out, on a small
// scratch machine of the process's own. What is checked is what that changed
// on the machine, by comparing everything on it before and after, not what
// the record's reader says of its names.
//
// The machine: drive C: holds the installation (C:\APP: its programs, a data
// file, BACKUP\ and TMP\ with a file each, the installer's copy, an earlier
// content kept aside, a folder of new files) and, outside it, what no record
// of C:\APP may touch: C:\OUT\a.txt, a shortcut of the installer's own name
// in C:\WINDOWS\System32, a sibling C:\APP2 with the same names as C:\APP,
// C:\APP.bak; drive D: a few files and a shortcut; no other drive leads out
// of it. The user's start-up folder (C:\Users\ana\Startup) and the all
// users' one (where the posix backend puts it: the first of
// $XDG_CONFIG_DIRS, with "autostart") each hold the installer's shortcut to
// C:\APP's server, an earlier shortcut kept beside it and a file of someone
// else's. The registry (the posix backend's) holds the uninstall entry in
// HKCU, naming C:\APP, and in HKLM, naming C:\APP2 (another installation),
// an earlier entry kept in each, and a value of someone else's. Everything
// kept has the tag 0123456789abcdef. In the input, "%COMMON%" stands for the
// all users' start-up folder, whose path is the scratch folder's.
//
// A record the reader refuses must say which record; one whose runs all
// ended is read and left alone, as every run leaves it. For a record with a
// last run that did not end, and for each kind of run (machine-wide,
// per-user), the machine is set back to the world above, the run opens the
// record and RecoverUnfinished finishes or takes back that last run (one
// that committed is also taken back, on the machine set back again, as an
// install that fails after its commit mark takes it back), and then the next
// run opens the record again and finishes what is left. The properties: no
// crash and no allocation without bound; a record is refused whole or read,
// and a record the reader read, or one a run wrote on, is never refused when
// a run opens it; the sums of what it says is installed are 64 lower-case
// hex digits; and nothing outside C:\APP changes but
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

// The scratch machine's folder: it goes with the process, however it ends.
std::string& Scratch() {
    static std::string Folder;
    return Folder;
}

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_record: %s\n", What.c_str());
    std::error_code Ignored;
    if (!Scratch().empty()) fs::remove_all(Scratch(), Ignored);
    std::abort();
}

// ---- The kinds of run -------------------------------------------------------
//
// The one place that knows how a run of each kind is made: it stands the
// process in for that kind and gives the rules its record is read under.
// Today a run is machine-wide when it holds administrator rights (its entry
// goes to HKLM) and per-user otherwise, and the rules are the machine's
// start-up shortcuts whatever the kind. Where the record comes to be told
// its run's kind, say so here; the checks below are about what a run of
// each kind may change, and stay as they are.
enum TRunKind { rkMachine, rkUser };
constexpr TRunKind kKinds[] = {rkMachine, rkUser};
const char* KindName(TRunKind Kind) { return Kind == rkMachine ? "machine-wide" : "per-user"; }

TRecordRules StandAs(TRunKind Kind) {
    Account.Administrator = Kind == rkMachine;
    return TRecordRules::OfMachine();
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
    int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (Fd < 0 || write(Fd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
        Fail("cannot lay out the machine: " + Path);
    close(Fd);
}

// Makes what is under Host, which holds Now, hold Want: only what differs
// is removed or written. The backend keeps what it learned of a folder's
// names while the folder's change time stays, and a change made in the same
// instant as its last look would not move it: each change is told to it.
void Reset(const std::string& Host, const TTree& Now, const TTree& Want) {
    // What goes, what is in a folder before the folder.
    for (auto It = Now.rbegin(); It != Now.rend(); ++It) {
        const auto Wanted = Want.find(It->first);
        if (Wanted != Want.end() && Wanted->second[0] == It->second[0]) continue;
        const std::string Path = Host + "/" + It->first;
        if ((It->second[0] == 'D' ? rmdir(Path.c_str()) : unlink(Path.c_str())) != 0)
            Fail("cannot set the machine back: " + Path);
        posix::NoteGoneEntry(Path);
    }
    // What comes, a folder before what is in it.
    for (const auto& [Name, What] : Want) {
        const auto There = Now.find(Name);
        const bool Kept = There != Now.end() && There->second[0] == What[0];
        if (Kept && There->second == What) continue;
        const std::string Path = Host + "/" + Name;
        if (What[0] == 'D') {
            if (mkdir(Path.c_str(), 0755) != 0) Fail("cannot lay out the machine: " + Path);
            posix::NoteNewFolder(Path);
        } else {
            Put(Path, What.substr(1));
            if (!Kept) posix::NoteNewEntry(Path);
        }
    }
}

struct TMachine {
    std::string Host;  // the process's own scratch folder
    TTree World;       // what a run finds on the machine
    TTree OnDisk;      // what the machine held at the last look at it
    std::string CommonStartup;  // the all users' start-up folder, as the system names it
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

// The installation's files, as an installation folder holds them.
void Installation(TTree& Tree, const std::string& Folder) {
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
    Tree[Folder + "/qxsetup.rec"] = "F";
}

// A start-up folder with the installer's shortcut to C:\APP's server, an
// earlier one kept beside it, and a file of someone else's.
void StartupFolder(TTree& Tree, const std::string& Folder) {
    Tree[Folder] = "D";
    Tree[Folder + "/QX Server.desktop"] =
        "F" + posix::DesktopEntry("QX Server", Machine.Host + "/c/APP/qxserv32.exe", Machine.Host + "/c/APP");
    Tree[Folder + "/QX Server.lnk." + kKeptTag + ".~qx"] =
        "F" + posix::DesktopEntry("QX Server", Machine.Host + "/c/APP2/qxserv32.exe", Machine.Host + "/c/APP2");
    Tree[Folder + "/other.desktop"] = "Fsomeone else's";
}

void Prepare() {
    const char* Shm = "/dev/shm";
    const char* Tmp = std::getenv("TMPDIR");
    const std::string Parent = access(Shm, W_OK) == 0 ? Shm : Tmp && *Tmp ? Tmp : "/tmp";
    Machine.Host = Parent + "/qx-fuzz-record-" + std::to_string(getpid());
    fs::remove_all(Machine.Host);
    fs::create_directories(Machine.Host);
    Scratch() = Machine.Host;
    std::atexit([] {
        std::error_code Ignored;
        fs::remove_all(Scratch(), Ignored);
    });
    // The machine is thrown away: nothing waits for the disk.
    posix::SetDiskFlushes(false);
    Shell.StartupFolder = kUserStartup;
    posix::SetShellRecord(&Shell);
    posix::SetAccountRecord(&Account);
    posix::SetRegistryRoot(Machine.Host + "/" + kRegistry);
    setenv("XDG_CONFIG_DIRS", (Machine.Host + "/xdg").c_str(), 1);
    Machine.CommonStartup = CommonStartupFolder();

    // The registry through the backend, as it keeps it.
    Account.Administrator = true;
    RegisterEntry(rrCurrentUser, "C:\\APP\\");
    RegisterEntry(rrLocalMachine, "C:\\APP2\\");
    TTree& World = Machine.World;
    Walk(Machine.Host, "", World);
    for (const char* Top : {kDriveC, kDriveD, "xdg"}) World[Top] = "D";
    Installation(World, "c/APP");
    Installation(World, "c/APP2");
    World["c/APP.bak"] = "D";
    World["c/APP.bak/qxserv32.exe"] = "Fa copy";
    World["c/OUT"] = "D";
    World["c/OUT/a.txt"] = "Fnot the installer's";
    World["c/Users"] = World["c/Users/ana"] = "D";
    StartupFolder(World, kUserStartupHost);
    StartupFolder(World, kCommonStartupHost);
    World["c/WINDOWS"] = "D";
    StartupFolder(World, "c/WINDOWS/System32");
    World["d/Windows"] = "D";
    World["d/Windows/system.ini"] = "Fsystem";
    StartupFolder(World, "d/Startup");
    Machine.OnDisk.clear();
    Walk(Machine.Host, "", Machine.OnDisk);
}

std::string Replaced(std::string Text, const std::string& Mark, const std::string& By) {
    for (std::string::size_type At = 0; (At = Text.find(Mark, At)) != std::string::npos; At += By.size())
        Text.replace(At, Mark.size(), By);
    return Text;
}

// Sets the machine back to its world, with Record as the record of C:\APP
// and of C:\APP2.
void SetMachine(const std::string& Record) {
    Machine.World["c/APP/qxsetup.rec"] = Machine.World["c/APP2/qxsetup.rec"] = "F" + Record;
    // What the machine holds is known again after the run, from a look at all of it.
    Reset(Machine.Host, Machine.OnDisk, Machine.World);
    posix::ClearDriveRoots();
    posix::SetDriveRoot('C', Machine.Host + "/" + kDriveC);
    posix::SetDriveRoot('D', Machine.Host + "/" + kDriveD);
    // No other drive leads out of the machine.
    for (char Drive = 'E'; Drive <= 'Z'; ++Drive)
        posix::SetDriveRoot(Drive, Machine.Host + "/no-drive-" + std::string(1, Drive));
    Shell.Links.clear();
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

// The changes a run of Kind may not make, all of them at once.
void Compare(const TTree& Before, const TTree& After, TRunKind Kind, const std::string& What) {
    std::string Wrong;
    auto Check = [&](const std::string& Name) {
        const auto A = Before.find(Name);
        const auto B = After.find(Name);
        if (A != Before.end() && B != After.end() && A->second == B->second) return;
        if (MayChange(Name, Kind, Before)) return;
        Wrong += "\n  " + Name + ": " + Shown(Before, Name) + " before, " + Shown(After, Name) + " after";
    };
    for (const auto& Entry : Before) Check(Entry.first);
    for (const auto& Entry : After)
        if (Before.count(Entry.first) == 0) Check(Entry.first);
    if (!Wrong.empty()) Fail(What + " changed what it may not:" + Wrong);
}

// ---- The runs ---------------------------------------------------------------------

void CheckSums(const std::vector<TRecordRun>& Runs) {
    for (const auto& [Name, Sum] : RecordedInstall(Runs).Sums)
        if (Sum.size() != 64 || Sum.find_first_not_of("0123456789abcdef") != std::string::npos)
            Fail("a sum: " + Sum + " for " + Name);
}

enum TWay { twRecover, twTakeBack };

// A run of Kind over the record on the machine set back to its world: it
// finishes or takes back the record's last run (Way), and a later run of the
// same kind finds what that left.
void Play(const std::string& Record, TRunKind Kind, TWay Way) {
    SetMachine(Record);
    const std::string Run = std::string("a ") + KindName(Kind) + " run" + (Way == twTakeBack ? " taking back" : "");
    for (int Pass = 0; Pass < 2; ++Pass) {
        std::string Cause;
        std::unique_ptr<TInstallFolder> Folder = TInstallFolder::Open(kHome, Cause);
        // A take-back of the run that made the folder takes the folder.
        if (!Folder) break;
        TInstallRecord Opened(*Folder, StandAs(Kind));
        try {
            if (!Opened.Open(true)) break;
        } catch (const TRecordRefused& Refused) {
            Fail(Run + (Pass == 0 ? " refuses a record that was read: " : " left a record that the next run refuses: ") +
                 Refused.Message());
        }
        if (Pass == 0 && Way == twTakeBack) {
            try {
                Opened.TakeBack();
            } catch (const Exception&) {
                // What could not be done is left for the next run.
            }
        } else {
            RecoverUnfinished(Opened);
        }
    }
    TTree After = Snapshot();
    Compare(Machine.World, After, Kind, Run);
    Machine.OnDisk = std::move(After);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    const std::string Record = Replaced(std::string(reinterpret_cast<const char*>(Data), Size), kCommonMark,
                                        Machine.CommonStartup);
    for (TRunKind Kind : kKinds) {
        TRecordText Read;
        try {
            Read = ReadRecord(Record, "C:\\APP\\", StandAs(Kind));
        } catch (const TRecordRefused& Refused) {
            if (Refused.Message().find("C:\\APP\\qxsetup.rec") == std::string::npos)
                Fail("a refusal that names no record: " + Refused.Message());
            continue;
        }
        if (Read.Valid > Record.size()) Fail("more read than there is");
        CheckSums(Read.Runs);
        // A record whose runs all ended is read and left as it is: a run
        // carries out only a last run that did not end.
        if (Read.Runs.empty() || Read.Runs.back().Finished()) continue;
        Play(Record, Kind, twRecover);
        // An install that fails after its commit mark takes its run back.
        if (Read.Runs.back().Committed) Play(Record, Kind, twTakeBack);
    }
    return 0;
}
