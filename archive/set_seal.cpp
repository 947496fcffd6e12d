#include "archive/set_seal.h"

#include <algorithm>
#include <vector>

#include "archive/archive_scanner.h"
#include "archive/program_overlay.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace {

// Reads the whole set from its loose volumes (Paths, in the set's order) as a
// restore reads it, each volume checked against Manifest as it is opened. The
// set itself says where it ends: a volume it goes on to that the manifest
// does not list is left out of it, and a line for a volume it never reaches
// is no volume of it.
void TestSet(const TManifest& Manifest, const std::vector<std::string>& Paths) {
    TArchiveScanner Scanner;
    Scanner.Manifest = Manifest;
    Scanner.OnNeedVolume = [&](const std::string&, uint16_t Disk, std::string& Next) {
        if (Disk == 0 || Disk > Paths.size())
            throw Exception(FormatMessage1(ArchiveText::ManifestLacksVolume, ExtractFileName(Next)));
        Next = Paths[Disk - 1];
        return true;
    };
    Scanner.Scan(Paths.front());
    for (const std::string& Path : Paths)
        if (std::find(Scanner.Volumes().begin(), Scanner.Volumes().end(), Path) == Scanner.Volumes().end())
            throw Exception(FormatMessage1(ArchiveText::ManifestForeignVolume, ExtractFileName(Path)));
}

}  // namespace

void SealSet(const std::string& Program, const std::string& Output, const TManifest& Manifest,
             const std::string& FirstVolume, bool Embed) {
    TManifest Sealed = Manifest.InSetOrder(FirstVolume);
    const std::string Folder = ExtractFilePath(FirstVolume);
    std::vector<std::string> Paths;
    // A set that differs from its manifest is not sealed, embedded or not.
    for (std::size_t I = 0; I < Sealed.Volumes.size(); ++I) {
        TVolumeSum& Line = Sealed.Volumes[I];
        Paths.push_back(Folder + Line.Name);
        if (!FileExists(Paths.back())) throw Exception(FormatMessage1(PlatformText::CannotOpenFile, Paths.back()));
        TFileStream Volume(Paths.back(), fmOpenReadShared);
        if (CheckVolume(Sealed, Line.Name, Volume) != vvGood)
            throw Exception(VolumeDamagedMessage(std::to_string(I + 1), Line.Name));
        // A manifest made with the common tool has sums alone: the size of
        // the volume just checked goes with its line, so that a wrong size is
        // refused before anything is read and carried volumes can be found.
        if (Line.Size < 0) Line.Size = Volume.Size();
    }
    SealProgram(Program, Output, Sealed, Embed ? Paths : std::vector<std::string>(), [&](const std::string& Written) {
        // What every reader sees: the lines in the set's order, as sealed.
        TFileStream File(Written, fmOpenReadShared);
        TProgramSeal Back;
        if (!ReadProgramSeal(File, Back) || Back.Manifest.Text() != Sealed.Text())
            throw Exception(ArchiveText::ManifestDamaged);
        // The carried volumes are the loose ones byte for byte (their sums,
        // just read back, say so): decoding the loose ones decodes them.
        TestSet(Back.Manifest, Paths);
    });
}
