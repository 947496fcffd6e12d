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

// Refuses the manifest at line Number for Reason.
[[noreturn]] void Refuse(std::size_t Number, const std::string& Reason) {
    // The reason is put in last: a "%s" in a name it quotes stays as it is.
    std::string Where = ArchiveText::ManifestLine;
    const std::size_t Line = Where.find("%s");
    Where.replace(Line, 2, std::to_string(Number));
    Where.replace(Where.find("%s", Line), 2, Reason);
    throw Exception(std::string(ArchiveText::ManifestDamaged) + "\r" + Where);
}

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

constexpr const char* kUtf8Mark = "\xEF\xBB\xBF";
constexpr const char* kTagPrefix = "SHA256 (";
constexpr const char* kTagSuffix = ") = ";
constexpr std::size_t kHexDigits = 64;

bool IsHex(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

bool StartsWith(const std::string& Text, const char* Prefix) {
    return Text.compare(0, std::char_traits<char>::length(Prefix), Prefix) == 0;
}

// The algorithm of a line in the tagged form "ALG (NAME) = SUM" (a word of
// letters, digits and '-' that begins with a letter), or "" for any other line.
std::string TagAlgorithm(const std::string& Line) {
    const std::size_t Open = Line.find(" (");
    if (Open == std::string::npos || Open > 16 || Line.rfind(kTagSuffix) == std::string::npos) return std::string();
    auto Letter = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); };
    if (Open == 0 || !Letter(Line[0])) return std::string();
    for (std::size_t I = 0; I < Open; ++I)
        if (!Letter(Line[I]) && !(Line[I] >= '0' && Line[I] <= '9') && Line[I] != '-') return std::string();
    return Line.substr(0, Open);
}

// Refuses Sum unless it is 64 hex digits.
void RequireSum(const std::string& Sum, std::size_t Number) {
    if (Sum.empty() || Sum.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Refuse(Number, ArchiveText::LineNotASum);
    if (Sum.size() != kHexDigits)
        Refuse(Number, FormatMessage1(ArchiveText::LineSumLength, std::to_string(Sum.size())));
}

// The sum and the name a volume's line gives; refuses a line that gives none.
void SplitSumLine(const std::string& Line, std::size_t Number, TManifestForms Forms, TSha256::TDigest& Digest,
                  std::string& Name) {
    const std::string Algorithm = TagAlgorithm(Line);
    if (!Algorithm.empty()) {
        if (Forms != mfChecksumList) Refuse(Number, ArchiveText::LineNotASum);
        if (Algorithm != "SHA256") Refuse(Number, FormatMessage1(ArchiveText::LineOtherSum, Algorithm));
        // The sum is what follows the last ") = ": a name may hold one too.
        const std::size_t Suffix = Line.rfind(kTagSuffix);
        const std::size_t NameStart = std::char_traits<char>::length(kTagPrefix);
        if (Suffix < NameStart) Refuse(Number, ArchiveText::LineNotASum);
        const std::string Sum = Line.substr(Suffix + std::char_traits<char>::length(kTagSuffix));
        RequireSum(Sum, Number);
        TSha256::FromHex(Sum, Digest);
        Name = Line.substr(NameStart, Suffix - NameStart);
        return;
    }
    std::size_t Digits = 0;
    while (Digits < Line.size() && IsHex(Line[Digits])) ++Digits;
    if (Digits != kHexDigits) {
        // A run of hex digits where the name begins is a sum of another kind
        // (a line of md5sum or sha512sum); a word that begins with one is not.
        const bool Sum = Digits >= 8 && (Digits == Line.size() || Line[Digits] == ' ' || Line[Digits] == '\t');
        Refuse(Number, Sum ? FormatMessage1(ArchiveText::LineSumLength, std::to_string(Digits))
                           : std::string(ArchiveText::LineNotASum));
    }
    TSha256::FromHex(Line.substr(0, kHexDigits), Digest);
    if (Line.size() == kHexDigits) Refuse(Number, ArchiveText::LineNoName);
    // "<hex>  <name>" for text mode, "<hex> *<name>" for binary: the same sum.
    if (Line[kHexDigits] == '\t') Refuse(Number, ArchiveText::LineTab);
    if (Line[kHexDigits] != ' ' || Line.size() == kHexDigits + 1) Refuse(Number, ArchiveText::LineSeparator);
    if (Line[kHexDigits + 1] == '\t') Refuse(Number, ArchiveText::LineTab);
    if (Line[kHexDigits + 1] != ' ' && Line[kHexDigits + 1] != '*') Refuse(Number, ArchiveText::LineSeparator);
    Name = Line.substr(kHexDigits + 2);
}

bool HasControl(const std::string& Name) {
    for (char C : Name)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) return true;
    return false;
}

// The plain file name a line gives; refuses any other.
std::string VolumeName(std::string Name, std::size_t Number, TManifestForms Forms) {
    // "sha256sum ./SERVER15.CAB" writes the folder it was given: this one,
    // and only this one, is the manifest's own.
    if (Forms == mfChecksumList && (StartsWith(Name, "./") || StartsWith(Name, ".\\"))) Name.erase(0, 2);
    if (Name.empty()) Refuse(Number, ArchiveText::LineNoName);
    // A control character (a carriage return inside a line) would not be
    // written back as read, nor shown as it is.
    if (HasControl(Name)) Refuse(Number, ArchiveText::LineControl);
    // Only names of files beside the manifest: a folder in a name would let a
    // line speak for a file elsewhere, and a name of dots alone is a folder.
    if (Name.find_first_of("\\/:") != std::string::npos)
        Refuse(Number, FormatMessage1(ArchiveText::LineFolder, Name));
    if (Name.find_first_not_of('.') == std::string::npos)
        Refuse(Number, FormatMessage1(ArchiveText::LineNotAFile, Name));
    return Name;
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

TManifest TManifest::Parse(const std::string& Text, TManifestForms Forms) {
    TManifest Manifest;
    struct TSizeLine {
        std::size_t Number;
        std::string Name;
        int64_t Size;
    };
    std::vector<TSizeLine> Sizes;
    std::set<std::string> Names;
    std::size_t Start = 0;
    // A list saved by an editor that marks UTF-8 (Notepad does): its names are UTF-8.
    const bool Utf8 = Forms == mfChecksumList && StartsWith(Text, kUtf8Mark);
    if (Utf8) Start = std::char_traits<char>::length(kUtf8Mark);
    std::size_t Version = 0;  // the line of the version, once read
    for (std::size_t Number = 1; Start < Text.size(); ++Number) {
        std::size_t End = Text.find('\n', Start);
        if (End == std::string::npos) End = Text.size();
        std::string Line = Text.substr(Start, End - Start);
        Start = End + 1;
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        if (Line.empty()) continue;
        if (Utf8) {
            std::string Converted;
            const bool Comment = Line[0] == '#' && !StartsWith(Line, kVersionPrefix) && !StartsWith(Line, kSizePrefix);
            if (!Utf8ToCp1252(Line, Converted)) {
                // A remark the system could not show is passed over as any remark is.
                if (Comment) continue;
                Refuse(Number, ArchiveText::LineNotCp1252);
            }
            Line = Converted;
        }
        if (Line[0] == '#') {
            if (StartsWith(Line, kVersionPrefix)) {
                std::string Given = Line.substr(std::char_traits<char>::length(kVersionPrefix));
                if (Version != 0) Refuse(Number, ArchiveText::LineVersionTwice);
                if (!ValidVersion(Given)) Refuse(Number, ArchiveText::LineBadVersion);
                Manifest.Version = Given;
                Version = Number;
                continue;
            }
            if (!StartsWith(Line, kSizePrefix)) continue;
            std::string Rest = Line.substr(std::char_traits<char>::length(kSizePrefix));
            std::size_t Space = Rest.find(' ');
            int64_t Size = 0;
            if (Space == std::string::npos || Space + 1 >= Rest.size() || !ParseSize(Rest.substr(0, Space), Size))
                Refuse(Number, ArchiveText::LineBadSize);
            if (HasControl(Rest)) Refuse(Number, ArchiveText::LineControl);
            Sizes.push_back({Number, Rest.substr(Space + 1), Size});
            continue;
        }
        TVolumeSum Volume;
        std::string Name;
        SplitSumLine(Line, Number, Forms, Volume.Digest, Name);
        Volume.Name = VolumeName(Name, Number, Forms);
        if (!Names.insert(LowerName(Volume.Name)).second) NotTheSet(ArchiveText::ManifestVolumeTwice, Volume.Name);
        Manifest.Volumes.push_back(Volume);
    }
    if (Manifest.Volumes.empty())
        throw Exception(std::string(ArchiveText::ManifestDamaged) + "\r" + ArchiveText::ManifestEmpty);
    for (const TSizeLine& Line : Sizes) {
        TVolumeSum* Volume = nullptr;
        for (TVolumeSum& V : Manifest.Volumes)
            if (LowerName(V.Name) == LowerName(Line.Name)) Volume = &V;
        if (!Volume) Refuse(Line.Number, FormatMessage1(ArchiveText::LineSizeOfNone, Line.Name));
        if (Volume->Size >= 0) Refuse(Line.Number, FormatMessage1(ArchiveText::LineSizeTwice, Line.Name));
        Volume->Size = Line.Size;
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
