#include "tools/qxarc/pack.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>

#include "archive/archive_scanner.h"
#include "archive/archive_writer.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "tools/qxarc/checked_set.h"
#include "tools/qxarc/console.h"
#include "tools/qxarc/pack_sources.h"

namespace fs = std::filesystem;

namespace qxarc {
namespace {

// Reads the set just written as a restore would: every entry in order, with
// the size that was packed, every block decoding.
bool ReadsBack(const std::string& FirstVolume, const std::vector<TSource>& Sources) {
    TArchiveScanner Scanner;
    Scanner.OnNeedVolume = [](const std::string&, uint16_t, std::string& Next) { return FileExists(Next); };
    std::size_t Index = 0;
    bool Same = true;
    Scanner.OnEntry = [&](const TScanEntry& Entry) {
        if (Index >= Sources.size() || Entry.Name != Sources[Index].Stored || Entry.Size != Sources[Index].Size)
            Same = false;
        ++Index;
    };
    try {
        if (Scanner.Scan(FirstVolume) && Same && Index == Sources.size()) {
            std::printf("verified: %zu files read back\n", Index);
            return true;
        }
    } catch (const Exception& Failure) {
        Say(Failure.Message());
    }
    SayHost("qxarc: the set just written does not read back as packed: " + HostPathText(FirstVolume));
    return false;
}

struct TInterruption {};

std::string TemporaryName() {
    std::random_device Random;
    char Name[40];
    std::snprintf(Name, sizeof Name, ".qxarc-pack-%08x.tmp", static_cast<unsigned>(Random()));
    return Name;
}

// Copies one file into the set, exactly the size it had when collected: a
// file that grows or shrinks meanwhile stops the run rather than going in
// half old and half new, or being read without end.
void PackFile(TArchiveWriter& Writer, const TSource& Source, char* Buffer, std::size_t Room,
              const std::function<void(std::size_t)>& OnRead) {
    std::string Name = SystemPathFromHost(Source.Host);
    TFileStream In(Name, fmOpenReadShared);
    Writer.BeginFile(Source.Stored, FileAge(Name));
    for (int64_t Left = Source.Size; Left > 0;) {
        if (Interrupted()) throw TInterruption();
        const auto Want = static_cast<std::size_t>(std::min<int64_t>(Left, static_cast<int64_t>(Room)));
        std::size_t Got = In.Read(Buffer, Want);
        if (Got == 0) throw std::runtime_error("qxarc: the file shrank while it was read: " + Source.Host);
        Writer.Write(Buffer, Got);
        Left -= static_cast<int64_t>(Got);
        OnRead(Got);
    }
    if (In.Read(Buffer, 1) != 0) throw std::runtime_error("qxarc: the file grew while it was read: " + Source.Host);
    Writer.EndFile();
}

// Writes the whole set and its manifest under FirstVolume's folder, checks
// it when asked, and only then moves every file into FinalFolder.
int WriteSet(const TPackOptions& Options, const std::string& FirstVolume, const std::vector<TSource>& Sources,
             const std::string& FinalFolder) {
    std::vector<std::string> Written;
    std::string Manifest;
    TProgressLine Progress;
    {
        TArchiveWriter Writer(FirstVolume, Options.Title, Options.VolumeKB * 1024);
        constexpr std::size_t kRoom = 1 << 20;
        std::unique_ptr<char[]> Buffer(new char[kRoom]);
        int64_t Done = 0;
        int64_t Total = 0;
        for (const TSource& Source : Sources) Total += Source.Size;
        for (const TSource& Source : Sources)
            PackFile(Writer, Source, Buffer.get(), kRoom, [&](std::size_t Got) {
                Done += static_cast<int64_t>(Got);
                Progress.Show(Source.Stored, Total > 0 ? static_cast<int>(Done * 100 / Total) : 100, Done);
            });
        Writer.Finish();
        if (Options.Verify && !ReadsBack(Writer.Volumes().front(), Sources)) return 1;
        Progress.Clear();
        std::printf("%zu files, %lld bytes, %lld bytes stored in %zu volume(s)\n", Sources.size(),
                    static_cast<long long>(Writer.TotalSize()), static_cast<long long>(Writer.StoredSize()),
                    Writer.Volumes().size());
        // Beside the volumes, what a person or qxarc checks them against.
        Manifest = WriteSideManifest(Writer.Volumes());
        Written = Writer.Volumes();
    }
    Written.push_back(Manifest);
    if (Interrupted()) throw TInterruption();
    // The manifest goes last: a set whose manifest is in place is whole.
    for (const std::string& File : Written)
        if (!MoveIntoPlace(File, FinalFolder + ExtractFileName(File), true))
            throw std::runtime_error("qxarc: cannot put in place " + HostPathText(FinalFolder + ExtractFileName(File)));
    std::printf("manifest: %s\n", HostPathText(FinalFolder + ExtractFileName(Manifest)).c_str());
    return 0;
}

}  // namespace

int Pack(const TPackOptions& Given) {
    TPackOptions Options = Given;
    if (!Utf8ToCp1252(Given.Prefix, Options.Prefix) || !Utf8ToCp1252(Given.Title, Options.Title)) {
        SayHost("qxarc: the prefix and the title must be representable in code page 1252");
        return 1;
    }
    // A restore with its full path drops the stored names' first three
    // characters: the prefix must begin with exactly a drive and its "\".
    const std::string& P = Options.Prefix;
    if (P.size() < 3 || !std::isalpha(static_cast<unsigned char>(P[0])) || P[1] != ':' || P[2] != '\\' ||
        P.back() != '\\' || P.find("\\\\") != std::string::npos) {
        SayHost("qxarc: --prefix must be a drive and a folder ending in \\, such as C:\\ or D:\\APP\\");
        return 1;
    }
    // The set's folder is the host's, taken as typed and made when missing;
    // only the volumes' own names become system names.
    const fs::path Output(Options.Output);
    const std::string Folder = Output.parent_path().string();  // "" is the current folder
    std::string VolumeName;
    if (!Utf8ToCp1252(Output.filename().string(), VolumeName) || VolumeName.empty()) {
        SayHost("qxarc: the archive's file name must be representable in code page 1252: " + Options.Output);
        return 1;
    }
    std::error_code Made;
    if (!Folder.empty()) fs::create_directories(Folder, Made);
    if (!Folder.empty() && !fs::is_directory(Folder, Made)) {
        SayHost("qxarc: cannot make the folder " + Folder + " for " + Options.Output);
        return 1;
    }
    // The set is written and checked in a folder of its own beside the final
    // place and only then given its final names: a failed or interrupted run
    // leaves no broken set under them.
    const fs::path Here = Folder.empty() ? fs::path(".") : fs::path(Folder);
    const fs::path Temporary = Here / TemporaryName();
    std::vector<TSource> Sources;
    try {
        TOwnOutput Own(Here, Output, Temporary);
        if (!Collect(Options, Own, Sources)) return 1;
    } catch (const fs::filesystem_error& Failure) {
        SayHost(std::string("qxarc: ") + Failure.what());
        return 1;
    }
    if (!fs::create_directory(Temporary, Made)) {
        SayHost("qxarc: cannot make the folder " + Temporary.string() + ": " + Made.message());
        return 1;
    }
    const std::string TemporaryFolder = SystemFolderFromHost(Temporary.string());
    const std::string FinalFolder = SystemFolderFromHost(Folder);
    int Status = 1;
    try {
        Status = WriteSet(Options, TemporaryFolder + VolumeName, Sources, FinalFolder);
    } catch (const Exception& Failure) {
        Say(Failure.Message());
    } catch (const std::runtime_error& Failure) {
        SayHost(Failure.what());
    } catch (const TInterruption&) {
        SayHost("qxarc: interrupted; no set was written");
        Status = 130;
    }
    fs::remove_all(Temporary, Made);
    return Status;
}

}  // namespace qxarc
