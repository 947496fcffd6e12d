// qxarc: lists, tests, extracts and packs archive sets.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_scanner.h"
#include "archive/backup.h"
#include "archive/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "tools/qxarc/checked_set.h"
#include "tools/qxarc/console.h"
#include "tools/qxarc/pack.h"
#include "tools/qxarc/volumes.h"

namespace {

// In kilobytes: 2^30 of them are 2^40 bytes. Run uses it both for the check and for the text of
// the refusal.
constexpr int64_t kMaxVolumeKB = int64_t{1} << 30;
constexpr const char* kVersion = "qxarc 1.5.2\n";
constexpr const char* kUsage =
    "usage:\n"
    "  qxarc list [--volumes DIR] ARCHIVE\n"
    "  qxarc test [--volumes DIR] ARCHIVE\n"
    "  qxarc extract [--mode all|no-overwrite|newer|existing|existing-newer] [--full-path]\n"
    "                [--volumes DIR] ARCHIVE [DESTDIR]\n"
    "  qxarc pack -o ARCHIVE [--title TEXT] [--volume-size KB] [--prefix PREFIX] [--verify] PATH...\n"
    "  qxarc seal [--embed] [--product-version VERSION] [-o OUTPUT] SETUP.EXE ARCHIVE\n"
    "ARCHIVE may also be a sealed SETUP.EXE for list, test and extract.\n"
    "  qxarc --help | --version\n";

// Names the problem first, then prints the whole usage, both on standard error. The exit status 2
// tells a wrong command line from an operation that failed, which gives 1.
int Usage(const std::string& Problem) {
    qxarc::SayHost("qxarc: " + Problem);
    std::fputs(kUsage, stderr);
    return 2;
}

// Unpacks an MS-DOS date and time: from the top, 7 bits of years since 1980, 4 of month, 5 of day,
// 5 of hour, 6 of minute and 5 of seconds halved, so seconds come out even. For example 0x5A216000
// gives 2025-01-01 12:00:00, since 0x5A216000 >> 25 is 45. Years from 2044 on set the top bit and
// make Stamp negative, hence the unsigned copy.
std::string StampText(int32_t Stamp) {
    uint32_t S = static_cast<uint32_t>(Stamp);
    char Text[48];
    std::snprintf(Text, sizeof Text, "%04u-%02u-%02u %02u:%02u:%02u", ((S >> 25) & 0x7F) + 1980, (S >> 21) & 0x0F,
                  (S >> 16) & 0x1F, (S >> 11) & 0x1F, (S >> 5) & 0x3F, (S & 0x1F) * 2);
    return Text;
}

// Rounds down and stays within 0 to 100 even when Done passes Total: 50 of 200 gives 25, 250 of
// 200 gives 100. An empty file, with Total 0, counts as finished, which also avoids the division
// by zero.
int Percent(int64_t Done, int64_t Total) {
    return Total > 0 ? static_cast<int>(std::clamp<int64_t>(Done * 100 / Total, 0, 100)) : 100;
}

// A folder given on the command line, untouched (UTF-8, "\\" and all), or "" for none.
std::string OptionalSystemPath(const std::string& HostFolder) {
    return HostFolder.empty() ? std::string() : SystemFolderFromHost(HostFolder);
}

// A stored name as list shows it: control characters (which could retitle
// the terminal or split the line) as \xNN, everything else as it is.
std::string ShownName(const std::string& Stored) {
    std::string Escaped;
    for (char C : Stored) {
        // Where char is signed, bytes from 0x80 up would be negative and all pass the test for
        // less than 0x20. The five high values tested are those that code page 1252 leaves without
        // a character. An escape byte, for instance, is shown as \x1B.
        const auto U = static_cast<unsigned char>(C);
        if (U < 0x20 || U == 0x7F || U == 0x81 || U == 0x8D || U == 0x8F || U == 0x90 || U == 0x9D) {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\x%02X", U);
            Escaped += Hex;
        } else {
            Escaped += C;
        }
    }
    return ConsoleText(Escaped);
}

// The first volume of Set: the archive given, or the one a sealed program
// names beside it, which may also lie in the folder named with --volumes
// (VolumesFolder, a system folder or ""). False, once said, when it is not
// there: the archive as typed, or the volume where it was looked for.
bool FindFirstVolume(const qxarc::TCheckedSet& Set, const std::string& Archive, const std::string& VolumesFolder,
                     std::string& First) {
    // First is set even when the result is false; callers must then not use it.
    First = Set.FirstVolume();
    if (FileExists(First)) return true;
    if (!Set.BesideProgram()) {
        qxarc::SayHost("qxarc: no such archive: " + Archive);
        return false;
    }
    // The folder and the name are simply joined, so VolumesFolder must already end in a separator.
    // The place beside the program was tried first and wins when both hold the volume.
    if (!VolumesFolder.empty() && FileExists(VolumesFolder + ExtractFileName(First))) {
        First = VolumesFolder + ExtractFileName(First);
        return true;
    }
    qxarc::SayHost("qxarc: missing volume " + HostPathText(First));
    return false;
}

// list prints each entry; test only reads and decodes. A volume that cannot
// be found is a failure for both.
int Scan(const std::string& Archive, bool Print, const std::string& VolumesDir) {
    // Set may own the temporary folder that First lies in, and its destructor removes that folder.
    // It is declared before the finder and the scanner so that it outlives both.
    qxarc::TCheckedSet Set(Archive);
    const std::string VolumesFolder = OptionalSystemPath(VolumesDir);
    std::string First;
    if (!FindFirstVolume(Set, Archive, VolumesFolder, First)) return 1;
    qxarc::TVolumeFinder Finder(First, VolumesFolder);
    // Every volume the scan is given, for messages that name one.
    std::vector<std::string> Given{First};
    // The product version the seal names, before the entries.
    if (Print && Set.Manifest() && !Set.Manifest()->Version.empty())
        std::printf("version %s\n", Set.Manifest()->Version.c_str());
    TArchiveScanner Scanner;
    Scanner.Manifest = Set.Manifest();
    qxarc::TProgressLine Progress;
    int64_t Files = 0;
    // The progress line is cleared before the search, so that whatever is said about the missing
    // volume starts on a clean line. Only volumes that were found join Given.
    Scanner.OnNeedVolume = [&](const std::string& Current, uint16_t Disk, std::string& Next) {
        Progress.Clear();
        if (!Finder.Find(Current, Disk, Next)) return false;
        Given.push_back(Next);
        return true;
    };
    Scanner.OnEntry = [&](const TScanEntry& Entry) {
        ++Files;
        if (!Print) return;
        std::printf("%s %lld %s\n", StampText(Entry.Stamp).c_str(), static_cast<long long>(Entry.Size),
                    ShownName(Entry.Name).c_str());
    };
    // list writes its entries to standard output as they come, so only test draws a progress line.
    if (!Print)
        Scanner.OnProgress = [&](const std::string& Name, int64_t Done, int32_t Total) {
            Progress.Show(Name, Percent(Done, Total), Done);
        };
    bool Whole = false;
    try {
        Whole = Scanner.Scan(First);
    } catch (const Exception& Failure) {
        Progress.Clear();
        qxarc::Say(Failure.Message(), Given);
        return 1;
    }
    // A scan that ends without an exception and yet is not whole is put down to a volume that was
    // not found, so the finder supplies the reason.
    if (!Whole) {
        Progress.Clear();
        qxarc::SayHost("qxarc: " + Finder.Problem());
        return 1;
    }
    Progress.Clear();
    if (Print) return 0;
    std::printf("ok: %lld files, %lld bytes\n", static_cast<long long>(Files),
                static_cast<long long>(Scanner.BytesDone()));
    // Decoding finds most damage, not all: say which of the two was done.
    if (Set.Manifest())
        std::printf("checked: %zu volume(s) against %s\n", Scanner.Volumes().size(), Set.ManifestSource().c_str());
    else
        std::printf("not checked: no manifest %s\n", HostPathText(Set.SideFile()).c_str());
    return 0;
}

int Extract(const std::string& Archive, const std::string& DestDir, TRestoreMode Mode, bool FullPath,
            const std::string& VolumesDir) {
    // Declared first for the same reason as in Scan: embedded volumes lie in a folder that
    // disappears with Set, and the restore reads from it.
    qxarc::TCheckedSet Set(Archive);
    const std::string VolumesFolder = OptionalSystemPath(VolumesDir);
    std::string First;
    if (!FindFirstVolume(Set, Archive, VolumesFolder, First)) return 1;
    qxarc::TVolumeFinder Finder(First, VolumesFolder);
    // Every volume the restore is given, for messages that name one.
    std::vector<std::string> Given{First};
    qxarc::TProgressLine Progress;
    bool GaveUp = false;
    TBackupFile Backup;
    Backup.RestoreMode = Mode;
    Backup.RestoreFullPath = FullPath;
    Backup.Manifest = Set.Manifest();
    Backup.OnNeedDisk = [&](TBackupFile& Sender, uint16_t Disk, bool& Continue) {
        Progress.Clear();
        std::string Found;
        // The interrupt is tested on both sides of the search. Before it, so that no search starts
        // after an interrupt; after it, so that an interrupt during the search is not reported as
        // a missing volume, since GaveUp then stays false.
        bool Have = !Interrupted() && Finder.Find(Sender.ArchiveName, Disk, Found);
        if (Interrupted()) {
            Continue = false;
            return;
        }
        if (!Have) {
            GaveUp = true;
            Continue = false;
            return;
        }
        // The component gives the name its disk extension itself.
        Sender.ArchiveName = Found;
        Given.push_back(Found);
    };
    Backup.OnProgress = [&](TBackupFile& Sender, std::string Name, TPercentage Value, bool& Continue) {
        // An interrupt is only noted when it comes; the restore is asked to stop here, at its next
        // progress call, and in OnNeedDisk.
        if (Interrupted()) Continue = false;
        if (!Name.empty()) Progress.Show(Name, Value, Sender.BytesDone());
    };
    // Each file that was not written, on a line of its own with its cause.
    int Failed = 0;
    Backup.OnFileFailed = [&](TBackupFile&, const std::string& Name, const std::string& Reason) {
        Progress.Clear();
        ++Failed;
        qxarc::SayHost("qxarc: " + HostPathText(Name) + ": " + qxarc::HostText(Reason, Given));
    };
    // The destination is made as the user named it before anything is read.
    if (!DestDir.empty()) {
        std::error_code Error;
        // The error from creating is not looked at: what counts is whether a folder is there
        // afterwards, so one that already existed is fine. The overloads that take an error code
        // report a failure through it instead of throwing.
        std::filesystem::create_directories(DestDir, Error);
        if (!std::filesystem::is_directory(DestDir, Error)) {
            qxarc::SayHost("qxarc: cannot restore into " + DestDir + ": not a folder that can be made");
            return 1;
        }
    }
    // Stays -1 when Restore throws. The count of restored files is then not printed and the exit
    // status is 1, whereas a restore that returns 0 files still prints its count.
    int Files = -1;
    try {
        Files = Backup.Restore(First, OptionalSystemPath(DestDir));
    } catch (const Exception& Failure) {
        Progress.Clear();
        // The text gathered from the files repeats the last of the lines
        // above; a failure that ended the restore is news.
        const bool Gathered = Failure.Message().rfind(ArchiveText::CannotReadArchive, 0) == 0;
        if (!Gathered || Failed == 0) qxarc::Say(Failure.Message(), Given);
    }
    Progress.Clear();
    if (GaveUp) qxarc::SayHost("qxarc: " + Finder.Problem());
    if (Interrupted()) qxarc::SayHost("qxarc: interrupted; no file was left half written");
    if (Files >= 0) std::printf("%d files restored\n", Files);
    if (Failed > 0) std::printf("%d files not restored\n", Failed);
    // An interrupt takes precedence over the other outcomes: 130 is the shell's convention for a
    // program stopped by SIGINT, 128 + 2. Otherwise the status is 1 if a volume was missing, a
    // file failed or the restore threw.
    if (Interrupted()) return 130;
    return GaveUp || Failed > 0 || Files < 0 ? 1 : 0;
}

// The match is exact, case included. Mode is left as it was when the result is false.
bool ParseMode(const std::string& Text, TRestoreMode& Mode) {
    const std::pair<const char*, TRestoreMode> Modes[] = {{"all", rmAll},
                                                          {"no-overwrite", rmNoOverwrite},
                                                          {"newer", rmNewer},
                                                          {"existing", rmExisting},
                                                          {"existing-newer", rmExistingNewer}};
    for (const auto& [Name, Value] : Modes)
        if (Text == Name) {
            Mode = Value;
            return true;
        }
    return false;
}

// Works in two passes: the loop sorts the arguments into options and positionals, then the command
// is chosen and its number of positionals checked. Each option is tied to the commands that take
// it, so one given to the wrong command, such as --embed with pack, falls through to "unknown
// option". Options may stand before, between or after the positionals.
int Run(const std::vector<std::string>& Args) {
    if (Args.empty()) return Usage("no command given");
    const std::string& Command = Args[0];
    if (Command == "--help" || Command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (Command == "--version") {
        std::fputs(kVersion, stdout);
        return 0;
    }

    std::vector<std::string> Positional;
    TRestoreMode Mode = rmAll;
    bool FullPath = false;
    std::string VolumesDir;
    qxarc::TPackOptions Pack;
    qxarc::TSealOptions Seal;
    for (std::size_t I = 1; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        auto Value = [&](std::string& Into) {
            if (I + 1 >= Args.size()) return false;
            Into = Args[++I];
            return true;
        };
        std::string Text;
        if (A == "--mode" && Command == "extract") {
            if (!Value(Text) || !ParseMode(Text, Mode)) return Usage("--mode needs one of the modes below");
        } else if (A == "--full-path" && Command == "extract") {
            FullPath = true;
        } else if (A == "--volumes" && Command != "pack" && Command != "seal") {
            if (!Value(VolumesDir)) return Usage("--volumes needs a folder");
        } else if (A == "-o" && Command == "pack") {
            if (!Value(Pack.Output)) return Usage("-o needs an archive name");
        } else if (A == "-o" && Command == "seal") {
            if (!Value(Seal.Output)) return Usage("-o needs a program name");
        } else if (A == "--embed" && Command == "seal") {
            Seal.Embed = true;
        } else if (A == "--product-version" && Command == "seal") {
            if (!Value(Seal.Version) || !TManifest::ValidVersion(Seal.Version))
                return Usage("--product-version needs a version: letters, digits, '.', '-' and '+' (at most 32)");
        } else if (A == "--verify" && Command == "pack") {
            Pack.Verify = true;
        } else if (A == "--title" && Command == "pack") {
            if (!Value(Pack.Title)) return Usage("--title needs a text");
        } else if (A == "--prefix" && Command == "pack") {
            if (!Value(Pack.Prefix)) return Usage("--prefix needs a text");
        } else if (A == "--volume-size" && Command == "pack") {
            // At most a terabyte: the size in bytes must not pass what 64 bits hold.
            char* End = nullptr;
            // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE
            // would refuse a good number.
            errno = 0;
            // The order matters: Text must be filled before it is parsed, and End is set by the
            // parsing before it is read. "700" passes; an empty text gives 0 and is refused, and
            // "700x" is refused because End stops at the x.
            if (!Value(Text) || (Pack.VolumeKB = std::strtoll(Text.c_str(), &End, 10)) <= 0 || *End != 0 ||
                errno == ERANGE || Pack.VolumeKB > kMaxVolumeKB)
                return Usage("--volume-size needs a number of kilobytes from 1 to " + std::to_string(kMaxVolumeKB));
        } else if (A.size() > 1 && A[0] == '-') {
            return Usage("unknown option " + A);
        } else {
            Positional.push_back(A);
        }
    }

    try {
        if (Command == "list" || Command == "test") {
            if (Positional.size() != 1) return Usage(Command + " takes one ARCHIVE");
            return Scan(Positional[0], Command == "list", VolumesDir);
        }
        if (Command == "extract") {
            if (Positional.empty() || Positional.size() > 2) return Usage("extract takes ARCHIVE [DESTDIR]");
            return Extract(Positional[0], Positional.size() == 2 ? Positional[1] : "", Mode, FullPath, VolumesDir);
        }
        if (Command == "pack") {
            if (Pack.Output.empty() || Positional.empty()) return Usage("pack needs -o ARCHIVE and a PATH");
            Pack.Paths = Positional;
            return qxarc::Pack(Pack);
        }
        if (Command == "seal") {
            if (Positional.size() != 2) return Usage("seal takes SETUP.EXE and ARCHIVE");
            Seal.Program = Positional[0];
            Seal.Archive = Positional[1];
            return qxarc::Seal(Seal);
        }
    } catch (const Exception& Failure) {
        qxarc::Say(Failure.Message());
        return 1;
    }
    // Every known command returns above, so only an unknown one gets here. Its options were parsed
    // first, so a bad option is reported before the bad command.
    return Usage("unknown command " + Command);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> Args(argv + 1, argv + argc);
    // Comes before Run, so that an interrupt is already noted, for Extract to test, while the
    // arguments are parsed and the set is opened.
    CatchInterrupts();
    return Run(Args);
}
