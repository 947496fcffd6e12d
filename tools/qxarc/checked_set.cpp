#include "tools/qxarc/checked_set.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "archive/program_overlay.h"
#include "archive/set_seal.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "tools/qxarc/console.h"

namespace fs = std::filesystem;

namespace qxarc {
namespace {

std::string ReadWhole(const std::string& Name) {
    TFileStream File(Name, fmOpenReadShared);
    std::string Text(static_cast<std::size_t>(File.Size()), '\0');
    File.ReadBuffer(Text.data(), Text.size());
    return Text;
}

// A folder of our own under the temporary folder: only one that this call
// made is used, never one that was already there.
std::string MakePrivateFolder() {
    fs::path Base = fs::temp_directory_path();
    std::random_device Random;
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        fs::path Folder = Base / ("qxarc-" + std::to_string(Random()));
        std::error_code Error;
        if (fs::create_directory(Folder, Error)) {
            fs::permissions(Folder, fs::perms::owner_all, Error);
            return Folder.string();
        }
    }
    throw Exception("cannot make a temporary folder in " + Base.string());
}

// The manifest a person keeps beside a set, in any form the common tools
// write; a refusal names the file before its reason.
TManifest ReadSideManifest(const std::string& Side) {
    try {
        return TManifest::Parse(ReadWhole(Side), mfChecksumList);
    } catch (const Exception&) {
        SayHost("qxarc: manifest " + HostPathText(Side) + ":");
        throw;
    }
}

}  // namespace

TCheckedSet::TCheckedSet(const std::string& HostPath) {
    std::string Given = SystemFileFromHost(HostPath);
    TProgramSeal Seal;
    bool Sealed = false;
    if (FileExists(Given)) {
        TFileStream File(Given, fmOpenReadShared);
        Sealed = ReadProgramSeal(File, Seal);
    }
    if (!Sealed) {
        FFirstVolume = Given;
        FSideFile = TManifest::SideFileName(Given);
        if (FileExists(FSideFile)) {
            FManifest = ReadSideManifest(FSideFile);
            FManifestSource = HostPathText(FSideFile);
        }
        return;
    }
    FManifest = Seal.Manifest;
    FManifestSource = HostPathText(Given);
    if (Seal.SetLength == 0) {
        // The program checks the loose volumes beside it.
        FFirstVolume = ExtractFilePath(Given) + Seal.Manifest.Volumes.front().Name;
        FBesideProgram = true;
        return;
    }
    FStaged = MakePrivateFolder();
    try {
        TFileStream Program(Given, fmOpenReadShared);
        std::string Folder = IncludeTrailingBackslash(SystemPathFromHost(FStaged));
        for (std::size_t I = 0; I < Seal.Manifest.Volumes.size(); ++I) {
            const TVolumeSum& Line = Seal.Manifest.Volumes[I];
            TFileStream Copy(Folder + Line.Name, fmCreate);
            if (CheckVolume(Seal.Manifest, Line.Name, Program, Seal.VolumeOffsets[I], Line.Size, &Copy) != vvGood)
                throw Exception(VolumeDamagedMessage(std::to_string(I + 1), Line.Name));
        }
        FFirstVolume = Folder + Seal.Manifest.Volumes.front().Name;
    } catch (...) {
        std::error_code Ignored;
        fs::remove_all(FStaged, Ignored);
        throw;
    }
}

TCheckedSet::~TCheckedSet() {
    if (FStaged.empty()) return;
    std::error_code Ignored;
    fs::remove_all(FStaged, Ignored);
}

std::string WriteSideManifest(const std::vector<std::string>& Volumes) {
    TManifest Manifest;
    for (const std::string& Volume : Volumes) Manifest.Volumes.push_back(SumFile(Volume));
    std::string Name = TManifest::SideFileName(Volumes.front());
    std::string Text = Manifest.Text();
    TFileStream Out(Name, fmCreate);
    Out.WriteBuffer(Text.data(), Text.size());
    return Name;
}

int Seal(const TSealOptions& Options) {
    std::string Program = SystemPathFromHost(Options.Program);
    std::string Archive = SystemPathFromHost(Options.Archive);
    std::string Side = TManifest::SideFileName(Archive);
    if (!FileExists(Side)) {
        SayHost("qxarc: no manifest " + HostPathText(Side) + " beside the set (pack writes one)");
        return 1;
    }
    // Read in any of the common forms; sealed, it takes the one the installer reads.
    TManifest Manifest = ReadSideManifest(Side);
    // The version is the vendor's word on this seal: it replaces one a side
    // manifest may carry.
    if (!Options.Version.empty()) Manifest.Version = Options.Version;
    // A volume the manifest names that is not beside the first is named as the user knows it.
    for (const TVolumeSum& Line : Manifest.InSetOrder(Archive).Volumes)
        if (!FileExists(ExtractFilePath(Archive) + Line.Name)) {
            SayHost("qxarc: missing volume " + HostPathText(ExtractFilePath(Archive) + Line.Name));
            return 1;
        }
    std::string Output = Options.Output.empty() ? Program : SystemPathFromHost(Options.Output);
    // The set is checked against its manifest, the program written under a
    // work name and read back whole, the set decoded, before it takes its name:
    // a result that a reader would refuse is never left.
    SealSet(Program, Output, Manifest, Archive, Options.Embed);
    std::printf("%s: %zu volume(s) %s\n", HostPathText(Output).c_str(), Manifest.Volumes.size(),
                Options.Embed ? "embedded with their manifest" : "in its manifest");
    return 0;
}

}  // namespace qxarc
