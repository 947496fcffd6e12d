#include "tools/qxarc/pack.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <cstdio>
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

namespace fs = std::filesystem;

namespace qxarc {
namespace {

struct TSource {
    std::string Stored;  // code page 1252, with "\"
    std::string Host;
    int64_t Size;
};

// What the run itself writes, so that packing a folder that holds the output
// never reads the set being written (or the set it replaces): the first
// volume, its further volumes .002..., its side manifest, and the run's
// temporary folder.
class TOwnOutput {
public:
    TOwnOutput(const fs::path& Folder, const fs::path& FirstVolume, const fs::path& Temporary)
        : FFolder(fs::canonical(Folder)), FFirst(FirstVolume.filename()), FTemporary(fs::weakly_canonical(Temporary)) {
        FStem = FFirst.stem().string();
    }
    bool IsTemporary(const fs::path& Canonical) const { return Canonical == FTemporary; }
    bool Holds(const fs::path& Canonical) const {
        if (Canonical.parent_path() != FFolder) return false;
        const fs::path Name = Canonical.filename();
        if (Name == FFirst) return true;
        if (Name.stem().string() != FStem) return false;
        const std::string Extension = Name.extension().string();
        if (Extension == ".SHA256") return true;
        return Extension.size() == 4 && std::all_of(Extension.begin() + 1, Extension.end(),
                                                     [](char C) { return C >= '0' && C <= '9'; });
    }

private:
    fs::path FFolder;
    fs::path FFirst;
    fs::path FTemporary;
    std::string FStem;
};

void LeftOut(const fs::path& Path, const std::string& Why) {
    SayHost("qxarc: left out " + Path.string() + ": " + Why);
}

class TCollector {
public:
    TCollector(const TPackOptions& Options, const TOwnOutput& Own, std::vector<TSource>& Sources)
        : FOptions(Options), FOwn(Own), FSources(Sources) {}

    bool File(const fs::path& File, const std::string& Relative) {
        std::error_code Error;
        const fs::path Canonical = fs::canonical(File, Error);
        if (!Error && FOwn.Holds(Canonical)) {
            LeftOut(File, "it is part of the set being written");
            return true;
        }
        std::string Stored;
        if (!Utf8ToCp1252(Relative, Stored)) {
            SayHost("qxarc: the name cannot be stored in code page 1252: " + Relative);
            return false;
        }
        std::replace(Stored.begin(), Stored.end(), '/', '\\');
        const auto Size = fs::file_size(File, Error);
        if (Error) {
            SayHost("qxarc: cannot read " + File.string() + ": " + Error.message());
            return false;
        }
        FSources.push_back({FOptions.Prefix + Stored, File.string(), static_cast<int64_t>(Size)});
        return true;
    }

    // Links are followed, to files and to folders alike; a folder that is
    // already being walked (a link back to one of its own ancestors) is left
    // out, or the walk would never end.
    bool Folder(const fs::path& Top, const fs::path& Folder) {
        std::error_code Error;
        const fs::path Canonical = fs::canonical(Folder, Error);
        if (Error) return CannotRead(Folder, Error);
        if (FOwn.IsTemporary(Canonical)) {
            LeftOut(Folder, "it holds the temporary files of this run");
            return true;
        }
        if (std::find(FWalking.begin(), FWalking.end(), Canonical) != FWalking.end()) {
            LeftOut(Folder, "the link leads back to " + Canonical.string() + ", a folder it is inside");
            return true;
        }
        FWalking.push_back(Canonical);
        std::vector<fs::path> Entries;
        for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
            Entries.push_back(It->path());
        if (Error) return CannotRead(Folder, Error);
        for (const fs::path& Entry : Entries) {
            const fs::file_status Status = fs::status(Entry, Error);
            if (Error && fs::is_symlink(fs::symlink_status(Entry, Error))) {
                LeftOut(Entry, "the link leads nowhere");
                continue;
            }
            if (fs::is_directory(Status)) {
                if (!this->Folder(Top, Entry)) return false;
            } else if (fs::is_regular_file(Status)) {
                if (!File(Entry, Entry.lexically_relative(Top).generic_string())) return false;
            }
        }
        FWalking.pop_back();
        return true;
    }

private:
    static bool CannotRead(const fs::path& Folder, const std::error_code& Error) {
        SayHost("qxarc: cannot read folder " + Folder.string() + ": " + Error.message());
        return false;
    }

    const TPackOptions& FOptions;
    const TOwnOutput& FOwn;
    std::vector<TSource>& FSources;
    std::vector<fs::path> FWalking;  // canonical folders from the top down to the one being read
};

// Every file under the paths, named as the set will store it. Fails before
// anything is written when a name has no code page 1252 form.
bool Collect(const TPackOptions& Options, const TOwnOutput& Own, std::vector<TSource>& Sources) {
    TCollector Collector(Options, Own, Sources);
    for (const std::string& Path : Options.Paths) {
        std::error_code Error;
        fs::file_status Status = fs::status(Path, Error);
        if (fs::is_regular_file(Status)) {
            if (!Collector.File(Path, fs::path(Path).filename().string())) return false;
        } else if (fs::is_directory(Status)) {
            if (!Collector.Folder(Path, Path)) return false;
        } else {
            SayHost("qxarc: no such file or folder: " + Path);
            return false;
        }
    }
    std::stable_sort(Sources.begin(), Sources.end(),
                     [](const TSource& A, const TSource& B) { return A.Stored < B.Stored; });
    // Windows holds one file of each name whatever its case: the later entry
    // would replace the earlier one when the set is restored there.
    std::map<std::string, std::string> ByLowerName;
    for (const TSource& Source : Sources) {
        std::string Lower = Source.Stored;
        for (char& C : Lower) C = Cp1252Lower(C);
        auto [It, Fresh] = ByLowerName.emplace(Lower, Source.Stored);
        if (!Fresh)
            SayHost("qxarc: warning: " + Cp1252ToUtf8(It->second) + " and " + Cp1252ToUtf8(Source.Stored) +
                    " differ only in case; restored on Windows, one replaces the other");
    }
    return true;
}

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
        std::size_t Got = In.Read(Buffer, static_cast<std::size_t>(std::min<int64_t>(Left, static_cast<int64_t>(Room))));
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
