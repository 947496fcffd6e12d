/*
 * Locates each further volume while a set is read. Find derives the wanted name from the current
 * volume, tries the known folders in a fixed order and only then lets Ask prompt for one. Paths
 * handed out stay in FSeen, beginning with the first volume, so one finder serves a single reading
 * of one set: a second pass would be taken for a loop.
 */
#include "tools/qxarc/volumes.h"

#include <cstdio>
#include <iostream>

#include "archive/texts.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "tools/qxarc/console.h"

namespace qxarc {

// FSeen must stay declared after FFirstDir, which reads FirstVolume before it is moved from.
TVolumeFinder::TVolumeFinder(std::string FirstVolume, std::string VolumesDir)
    : FFirstDir(ExtractFilePath(FirstVolume)), FVolumesDir(std::move(VolumesDir)), FSeen{std::move(FirstVolume)} {}

bool TVolumeFinder::Find(const std::string& Current, uint16_t DiskID, std::string& Found) {
    // Room for the dot, the five digits of 65535 and the terminator; disk 2 gives .002.
    char Extension[8];
    std::snprintf(Extension, sizeof Extension, ".%03u", static_cast<unsigned>(DiskID));
    std::string Wanted = ChangeFileExt(Current, Extension);
    // Beside the volume just read, beside the first one, or in the folder named.
    std::string Candidate = Wanted;
    if (!FileExists(Candidate)) Candidate = FFirstDir + ExtractFileName(Wanted);
    if (!FileExists(Candidate) && !FVolumesDir.empty())
        Candidate = IncludeTrailingBackslash(FVolumesDir) + ExtractFileName(Wanted);
    if (!FileExists(Candidate) && !Ask(Wanted, DiskID, Candidate)) {
        if (FProblem.empty()) FProblem = "missing volume " + HostPathText(Wanted);
        return false;
    }
    // Markers that lead back to a volume already read would go round forever.
    if (!FSeen.insert(Candidate).second) {
        FProblem = FormatMessage1(ConsoleText(ArchiveText::VolumeLoop), HostPathText(Candidate));
        return false;
    }
    Found = Candidate;
    return true;
}

bool TVolumeFinder::Ask(const std::string& Wanted, uint16_t DiskID, std::string& Found) {
    // Without a terminal nobody can answer, so the search fails at once instead of waiting.
    if (!StdinIsTerminal()) return false;
    std::string Folder = ExtractFilePath(Wanted);
    while (true) {
        Say(FormatMessage1(ArchiveText::InsertDisk, std::to_string(DiskID)));
        std::fprintf(stderr, "%s [%s] (Enter: try again, c: give up): ", ConsoleText(ExtractFileName(Wanted)).c_str(),
                     HostPathText(Folder).c_str());
        std::fflush(stderr);
        std::string Line;
        // End of input counts as giving up, or the loop would prompt forever.
        if (!std::getline(std::cin, Line) || Line == "c" || Line == "C") return false;
        // An empty line keeps the last folder, so a disk changed in the same drive is simply tried
        // again.
        if (!Line.empty()) Folder = SystemFolderFromHost(Line);
        Found = Folder + ExtractFileName(Wanted);
        if (FileExists(Found)) return true;
    }
}

}  // namespace qxarc
