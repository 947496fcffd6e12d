/*
 * Builds the list of files to pack from the paths given, before any volume exists. Collect sends
 * each path to one TCollector, which walks folders depth first and appends to the caller's list,
 * asking TOwnOutput along the way what belongs to the run itself. An entry left out is reported
 * and the walk goes on; a false return ends everything and leaves the list partly filled and
 * unsorted, so it must not be used then.
 */
#include "tools/qxarc/pack_sources.h"

#include <algorithm>
#include <map>

#include "platform/cp1252.h"
#include "tools/qxarc/console.h"

namespace fs = std::filesystem;

namespace qxarc {

// Folder must exist, since canonical throws otherwise; Temporary need not be made yet, hence
// weakly_canonical. FStem is taken from FFirst, so FFirst must stay declared before it.
TOwnOutput::TOwnOutput(const fs::path& Folder, const fs::path& FirstVolume, const fs::path& Temporary)
    : FFolder(fs::canonical(Folder)),
      FFirst(FirstVolume.filename()),
      FTemporary(fs::weakly_canonical(Temporary)),
      FStem(FFirst.stem().string()) {}

// Matches by name alone, and only directly inside the output folder. With GAME.001 as the first
// volume, GAME.002 and GAME.SHA256 match, while GAME.TXT and GAME.0002 do not.
bool TOwnOutput::Holds(const fs::path& Canonical) const {
    if (Canonical.parent_path() != FFolder) return false;
    const fs::path Name = Canonical.filename();
    if (Name == FFirst) return true;
    if (Name.stem().string() != FStem) return false;
    const std::string Extension = Name.extension().string();
    if (Extension == ".SHA256") return true;
    return Extension.size() == 4 &&
           std::all_of(Extension.begin() + 1, Extension.end(), [](char C) { return C >= '0' && C <= '9'; });
}

namespace {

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
        // A failed canonical is not an error here; the size query below decides whether the file
        // can be read.
        if (!Error && FOwn.Holds(Canonical)) {
            LeftOut(File, "it is part of the set being written");
            return true;
        }
        std::string Stored;
        if (!Utf8ToCp1252(Relative, Stored)) {
            SayHost("qxarc: the name cannot be stored in code page 1252: " + Relative);
            return false;
        }
        // Code page 1252 has one byte per character, so no part of another character can be
        // mistaken for a slash.
        std::replace(Stored.begin(), Stored.end(), '/', '\\');
        const auto Size = fs::file_size(File, Error);
        if (Error) {
            SayHost("qxarc: cannot read " + File.string() + ": " + Error.message());
            return false;
        }
        // PackFile later holds the file to this size.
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
        // Pushed after the early returns and popped on success, so the list holds just the folders
        // between the top and this one. The failing returns skip the pop because they end the
        // whole walk.
        FWalking.push_back(Canonical);
        // Gathering the paths first closes the directory before the walk goes deeper, so nested
        // folders do not pile up open handles.
        std::vector<fs::path> Entries;
        for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
            Entries.push_back(It->path());
        if (Error) return CannotRead(Folder, Error);
        for (const fs::path& Entry : Entries) {
            // status follows links, so an error on an entry that is itself a link means its target
            // cannot be reached.
            const fs::file_status Status = fs::status(Entry, Error);
            if (Error && fs::is_symlink(fs::symlink_status(Entry, Error))) {
                LeftOut(Entry, "the link leads nowhere");
                continue;
            }
            if (fs::is_directory(Status)) {
                if (!this->Folder(Top, Entry)) return false;
            } else if (fs::is_regular_file(Status)) {
                // The top folder's own name is dropped: data/sub/a.txt found under data becomes
                // sub/a.txt.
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

}  // namespace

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
    // Directory order depends on the file system; sorting by stored bytes makes the set's order
    // repeatable, and equal names keep the order they were found in.
    std::stable_sort(Sources.begin(), Sources.end(),
                     [](const TSource& A, const TSource& B) { return A.Stored < B.Stored; });
    // Windows holds one file of each name whatever its case: the later entry
    // would replace the earlier one when the set is restored there.
    std::map<std::string, std::string> ByLowerName;
    for (const TSource& Source : Sources) {
        std::string Lower = Source.Stored;
        for (char& C : Lower) C = Cp1252Lower(C);
        // emplace keeps the first spelling, so every later clash is reported against that one.
        // This only warns; both files are still packed.
        auto [It, Fresh] = ByLowerName.emplace(Lower, Source.Stored);
        if (!Fresh)
            SayHost("qxarc: warning: " + Cp1252ToUtf8(It->second) + " and " + Cp1252ToUtf8(Source.Stored) +
                    " differ only in case; restored on Windows, one replaces the other");
    }
    return true;
}

}  // namespace qxarc
