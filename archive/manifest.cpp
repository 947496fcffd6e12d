#include "archive/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "archive/texts.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace {

constexpr const char* kSizePrefix = "# size ";
constexpr const char* kVersionPrefix = "# version ";

std::string LowerName(const std::string& Name) {
    std::string Lower = Name;
    for (char& C : Lower) C = Cp1252Lower(C);
    return Lower;
}

[[noreturn]] void Damaged() { throw Exception(ArchiveText::ManifestDamaged); }

[[noreturn]] void NotTheSet(const char* Text, const std::string& Volume) {
    throw Exception(FormatMessage1(Text, Volume));
}

// The disk a name's extension numbers, .002 to .999 as the writer gives
// further volumes; 0 for any other name.
unsigned DiskOf(const std::string& Name) {
    std::size_t Dot = Name.rfind('.');
    if (Dot == std::string::npos || Name.size() - Dot != 4) return 0;
    unsigned Disk = 0;
    for (std::size_t I = Dot + 1; I < Name.size(); ++I) {
        if (Name[I] < '0' || Name[I] > '9') return 0;
        Disk = Disk * 10 + static_cast<unsigned>(Name[I] - '0');
    }
    return Disk >= 2 ? Disk : 0;
}

std::string DiskName(const std::string& First, unsigned Disk) {
    char Extension[8];
    std::snprintf(Extension, sizeof Extension, ".%03u", Disk);
    return ChangeFileExt(First, Extension);
}

// A whole non-negative decimal number and nothing else.
bool ParseSize(const std::string& Text, int64_t& Size) {
    if (Text.empty() || Text.size() > 18 || Text.find_first_not_of("0123456789") != std::string::npos) return false;
    Size = std::strtoll(Text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

std::string TManifest::Text() const {
    std::string Text = ArchiveText::ManifestHeading;
    if (!Version.empty()) Text += kVersionPrefix + Version + "\n";
    for (const TVolumeSum& Volume : Volumes)
        if (Volume.Size >= 0) Text += kSizePrefix + std::to_string(Volume.Size) + " " + Volume.Name + "\n";
    for (const TVolumeSum& Volume : Volumes) Text += TSha256::Hex(Volume.Digest) + "  " + Volume.Name + "\n";
    return Text;
}

TManifest TManifest::Parse(const std::string& Text) {
    TManifest Manifest;
    std::vector<std::pair<std::string, int64_t>> Sizes;
    std::set<std::string> Names;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        std::size_t End = Text.find('\n', Start);
        if (End == std::string::npos) End = Text.size();
        std::string Line = Text.substr(Start, End - Start);
        Start = End + 1;
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        if (Line.empty()) continue;
        if (Line[0] == '#') {
            if (Line.compare(0, std::char_traits<char>::length(kVersionPrefix), kVersionPrefix) == 0) {
                std::string Version = Line.substr(std::char_traits<char>::length(kVersionPrefix));
                if (!Manifest.Version.empty() || !ValidVersion(Version)) Damaged();
                Manifest.Version = Version;
                continue;
            }
            if (Line.compare(0, std::char_traits<char>::length(kSizePrefix), kSizePrefix) != 0) continue;
            std::string Rest = Line.substr(std::char_traits<char>::length(kSizePrefix));
            std::size_t Space = Rest.find(' ');
            int64_t Size = 0;
            if (Space == std::string::npos || Space + 1 >= Rest.size() || !ParseSize(Rest.substr(0, Space), Size))
                Damaged();
            Sizes.emplace_back(Rest.substr(Space + 1), Size);
            continue;
        }
        // "<hex>  <name>" for text mode, "<hex> *<name>" for binary: the same sum.
        TVolumeSum Volume;
        if (Line.size() < 67 || Line[64] != ' ' || (Line[65] != ' ' && Line[65] != '*') ||
            !TSha256::FromHex(Line.substr(0, 64), Volume.Digest))
            Damaged();
        Volume.Name = Line.substr(66);
        // Only names of files beside the manifest: a folder in a name would let
        // a line speak for a file elsewhere, and a control character (a
        // carriage return inside a line) would not be written back as read.
        if (Volume.Name.find_first_of("\\/:") != std::string::npos) Damaged();
        for (char C : Volume.Name)
            if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) Damaged();
        if (!Names.insert(LowerName(Volume.Name)).second) NotTheSet(ArchiveText::ManifestVolumeTwice, Volume.Name);
        Manifest.Volumes.push_back(Volume);
    }
    if (Manifest.Volumes.empty()) Damaged();
    for (const auto& [Name, Size] : Sizes) {
        TVolumeSum* Volume = nullptr;
        for (TVolumeSum& V : Manifest.Volumes)
            if (LowerName(V.Name) == LowerName(Name)) Volume = &V;
        if (!Volume || Volume->Size >= 0) Damaged();
        Volume->Size = Size;
    }
    return Manifest;
}

std::vector<std::size_t> TManifest::SetOrder(const std::string& FirstVolume) const {
    std::string First = ExtractFileName(FirstVolume);
    if (First.empty()) {
        for (const TVolumeSum& Volume : Volumes)
            if (DiskOf(Volume.Name) == 0) {
                First = Volume.Name;
                break;
            }
        // Only further volumes: nothing says what the set is opened by.
        if (First.empty()) Damaged();
    }
    const std::string FirstLower = LowerName(First);
    const std::string Stem = LowerName(ChangeFileExt(First, ""));
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> Disks;  // the line of each disk, from disk 1
    for (std::size_t I = 0; I < Volumes.size(); ++I) {
        const std::string& Name = Volumes[I].Name;
        unsigned Disk = LowerName(Name) == FirstLower ? 1 : DiskOf(Name);
        if (Disk > 1 && LowerName(ChangeFileExt(Name, "")) != Stem) Disk = 0;
        if (Disk == 0) NotTheSet(ArchiveText::ManifestForeignVolume, Name);
        if (Disks.size() < Disk) Disks.resize(Disk, kNone);
        if (Disks[Disk - 1] != kNone) NotTheSet(ArchiveText::ManifestVolumeTwice, Name);
        Disks[Disk - 1] = I;
    }
    if (Disks.empty() || Disks[0] == kNone) NotTheSet(ArchiveText::ManifestLacksVolume, First);
    for (std::size_t Disk = 2; Disk <= Disks.size(); ++Disk)
        if (Disks[Disk - 1] == kNone) NotTheSet(ArchiveText::ManifestGap, DiskName(First, static_cast<unsigned>(Disk)));
    return Disks;
}

TManifest TManifest::InSetOrder(const std::string& FirstVolume) const {
    TManifest Ordered;
    Ordered.Version = Version;
    for (std::size_t Line : SetOrder(FirstVolume)) Ordered.Volumes.push_back(Volumes[Line]);
    return Ordered;
}

bool TManifest::ValidVersion(const std::string& Text) {
    if (Text.empty() || Text.size() > 32) return false;
    auto Alnum = [](char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); };
    if (!Alnum(Text[0])) return false;
    for (char C : Text)
        if (!Alnum(C) && C != '.' && C != '-' && C != '+') return false;
    return true;
}

const TVolumeSum* TManifest::Find(const std::string& Path) const {
    std::string Wanted = LowerName(ExtractFileName(Path));
    for (const TVolumeSum& Volume : Volumes)
        if (LowerName(Volume.Name) == Wanted) return &Volume;
    return nullptr;
}

std::string TManifest::SideFileName(const std::string& FirstVolume) { return ChangeFileExt(FirstVolume, ".SHA256"); }
