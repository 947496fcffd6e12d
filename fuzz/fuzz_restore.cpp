// Any bytes as a whole archive set of two volumes, restored into a real
// folder and scanned. The properties: no crash, no unbounded allocation or
// loop, failures only as Exception, progress within 0..100, and no file or
// folder anywhere but in the destination (the volumes aside). Every target
// that the component is about to write is checked as the host will see it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive_scanner.h"
#include "archive/backup.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/posix/posix_io.h"
#include "restore_input.h"

namespace fs = std::filesystem;

namespace {

// A marker that leads back to a volume already read would make the set go
// round forever; the person at the disk question gives up after this many.
constexpr int kMaxAsks = 4;

const char* const kFirst = "C:\\MEDIA\\SERVER15.CAB";
const char* const kDest = "C:\\DEST";

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_restore: %s\n", What.c_str());
    std::abort();
}

struct TPlace {
    fs::path Root;   // the host folder of this process, one folder per drive
    fs::path Drive;  // drive C:
    fs::path Dest;   // C:\DEST, as the host sees it
};

const TPlace& Place() {
    static const TPlace P = [] {
        setenv("TZ", "America/Sao_Paulo", 1);
        tzset();
        // Every run creates and removes folders; in memory they cost far less.
        std::string Template = fs::is_directory("/dev/shm") ? "/dev/shm/qxfuzz-XXXXXX" : "/tmp/qxfuzz-XXXXXX";
        if (mkdtemp(Template.data()) == nullptr) Fail("no temporary folder");
        TPlace Made;
        Made.Root = Template.c_str();
        Made.Drive = Made.Root / "c";
        Made.Dest = Made.Drive / "DEST";
        // Every drive is a folder here, so that a name on any drive stays in sight.
        posix::ClearDriveRoots();
        for (char Drive = 'A'; Drive <= 'Z'; ++Drive)
            posix::SetDriveRoot(Drive, (Made.Root / std::string(1, static_cast<char>(Drive - 'A' + 'a'))).string());
        std::atexit([] {
            std::error_code Ignored;
            fs::remove_all(Place().Root, Ignored);
        });
        return Made;
    }();
    return P;
}

void Clean(const TPlace& P) {
    std::error_code Ignored;
    for (const auto& Entry : fs::directory_iterator(P.Root, Ignored)) fs::remove_all(Entry.path(), Ignored);
    fs::create_directories(P.Drive / "MEDIA");
}

void WriteFile(const fs::path& Path, const std::string& Content) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
}

// The path the host opens: the system stops at a zero byte, so the check must too.
fs::path AsOpened(const std::string& SystemPath) {
    return fs::path(std::string(posix::HostPath(SystemPath).c_str())).lexically_normal();
}

bool Inside(const fs::path& Path, const fs::path& Folder) {
    auto [FolderEnd, PathAt] = std::mismatch(Folder.begin(), Folder.end(), Path.begin(), Path.end());
    return FolderEnd == Folder.end() && PathAt != Path.end();
}

// Nothing exists but the volumes and what is under the destination.
void CheckNothingElse(const TPlace& P) {
    std::error_code Error;
    for (auto It = fs::recursive_directory_iterator(P.Root, Error); !Error && It != fs::end(It); It.increment(Error)) {
        const fs::path& Path = It->path();
        if (Path == P.Drive || Path == P.Drive / "MEDIA" || Path == P.Dest) continue;
        if (Inside(Path, P.Dest)) continue;
        if (Path.parent_path() == P.Drive / "MEDIA" && Path.stem() == "SERVER15") continue;
        Fail("written outside the destination: " + Path.string());
    }
}

void Restore(const TPlace& P, const restore_input::TChoices& In) {
    TBackupFile Backup;
    Backup.RestoreFullPath = In.FullPath;
    Backup.RestoreMode = In.Mode;
    int Asks = 0;
    posix::TDialogScript Script;
    if (In.OwnDialog) {
        // Three times OK, then the exhausted script answers Cancel.
        for (int I = 1; I < kMaxAsks; ++I) Script.Answers.push_back({mrOk, {}});
        WriteFile(P.Drive / "MEDIA/SERVER15.002", In.Second);
    } else {
        Backup.OnNeedDisk = [&](TBackupFile& Sender, uint16_t Disk, bool& Continue) {
            if (++Asks > kMaxAsks) {
                Continue = false;
                return;
            }
            // The component names the volume after the marker's disk text, with
            // or without its leading zeros; every spelling holds the second volume.
            for (const char* Format : {".%03u", ".%02u", ".%u"}) {
                char Ext[16];
                std::snprintf(Ext, sizeof Ext, Format, static_cast<unsigned>(Disk));
                WriteFile(posix::HostPath(ChangeFileExt(Sender.ArchiveName, Ext)), In.Second);
            }
        };
    }
    posix::SetDialogScript(&Script);
    Backup.OnRestoreFile = [&](TBackupFile&, std::string& Filename, int32_t, bool& DoRestore) {
        if (!DoRestore) return;
        if (!Inside(AsOpened(Filename), P.Dest)) Fail("target outside the destination: " + Filename);
    };
    int Calls = 0;
    bool Stopped = false;
    Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage Percent, bool& Continue) {
        if (Percent < 0 || Percent > 100) Fail("progress " + std::to_string(Percent));
        // Once stopped, only the closing call may come.
        if (Stopped && !Name.empty()) Fail("a block was read after the restore was stopped");
        if (++Calls == In.StopAt) {
            Continue = false;
            Stopped = true;
        }
    };
    try {
        Backup.Restore(kFirst, kDest);
    } catch (const Exception&) {
        // Damaged sets end with a message; that is their expected outcome.
    }
    posix::SetDialogScript(nullptr);
    if (Script.Shown.size() > static_cast<std::size_t>(kMaxAsks)) Fail("asked again after Cancel");
}

void Scan(const TPlace& P, const restore_input::TChoices& In) {
    WriteFile(P.Drive / "MEDIA/SERVER15.002", In.Second);
    TArchiveScanner Scanner;
    int Asks = 0;
    Scanner.OnNeedVolume = [&](const std::string&, uint16_t, std::string& Next) {
        Next = "C:\\MEDIA\\SERVER15.002";
        return ++Asks <= kMaxAsks;
    };
    try {
        Scanner.Scan(kFirst);
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    restore_input::TChoices In;
    if (!restore_input::Split(Data, Size, In)) return 0;
    const TPlace& P = Place();
    Clean(P);
    WriteFile(P.Drive / "MEDIA/SERVER15.CAB", In.First);
    Restore(P, In);
    CheckNothingElse(P);
    Scan(P, In);
    return 0;
}
