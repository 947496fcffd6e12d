#include "tools/qxarc/pack.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>

#include "archive/archive_scanner.h"
#include "archive/archive_writer.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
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

// Every file under the paths, named as the set will store it. Fails before
// anything is written when a name has no code page 1252 form.
bool Collect(const TPackOptions& Options, std::vector<TSource>& Sources) {
    auto Add = [&](const fs::path& File, const std::string& Relative) {
        std::string Stored;
        if (!Utf8ToCp1252(Relative, Stored)) {
            SayHost("qxarc: the name cannot be stored in code page 1252: " + Relative);
            return false;
        }
        std::replace(Stored.begin(), Stored.end(), '/', '\\');
        std::error_code Ignored;
        Sources.push_back({Options.Prefix + Stored, File.string(), static_cast<int64_t>(fs::file_size(File, Ignored))});
        return true;
    };
    for (const std::string& Path : Options.Paths) {
        std::error_code Error;
        fs::file_status Status = fs::status(Path, Error);
        if (fs::is_regular_file(Status)) {
            if (!Add(Path, fs::path(Path).filename().string())) return false;
        } else if (fs::is_directory(Status)) {
            for (fs::recursive_directory_iterator It(Path, Error), End; !Error && It != End; It.increment(Error))
                if (It->is_regular_file() && !Add(It->path(), It->path().lexically_relative(Path).generic_string()))
                    return false;
            if (Error) {
                SayHost("qxarc: cannot read folder " + Path + ": " + Error.message());
                return false;
            }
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
    std::vector<TSource> Sources;
    if (!Collect(Options, Sources)) return 1;
    try {
        TArchiveWriter Writer(SystemFolderFromHost(Folder) + VolumeName, Options.Title, Options.VolumeKB * 1024);
        TProgressLine Progress;
        std::unique_ptr<char[]> Buffer(new char[1 << 20]);
        int64_t Done = 0;
        int64_t Total = 0;
        for (const TSource& Source : Sources) Total += Source.Size;
        for (const TSource& Source : Sources) {
            std::string Name = SystemPathFromHost(Source.Host);
            TFileStream In(Name, fmOpenReadShared);
            Writer.BeginFile(Source.Stored, FileAge(Name));
            while (std::size_t Got = In.Read(Buffer.get(), 1 << 20)) {
                Writer.Write(Buffer.get(), Got);
                Done += static_cast<int64_t>(Got);
                Progress.Show(Source.Stored, Total > 0 ? static_cast<int>(Done * 100 / Total) : 100, Done);
            }
            Writer.EndFile();
        }
        Writer.Finish();
        if (Options.Verify && !ReadsBack(Writer.Volumes().front(), Sources)) return 1;
        Progress.Clear();
        std::printf("%zu files, %lld bytes, %lld bytes stored in %zu volume(s)\n", Sources.size(),
                    static_cast<long long>(Writer.TotalSize()), static_cast<long long>(Writer.StoredSize()),
                    Writer.Volumes().size());
        // Beside the volumes, what a person or qxarc checks them against.
        std::string Manifest = WriteSideManifest(Writer.Volumes());
        std::printf("manifest: %s\n", HostPathText(Manifest).c_str());
    } catch (const Exception& Failure) {
        Say(Failure.Message());
        return 1;
    }
    return 0;
}

}  // namespace qxarc
