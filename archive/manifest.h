// The manifest of an archive set: every volume's name, size and SHA-256, in
// the checksum-list form that `sha256sum -c` reads, so that a person can check
// a disk by hand with a common tool. Sizes ride on comment lines, which that
// tool skips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/sha256.h"

// Which forms of line a manifest's text may take. The sealed part holds only
// what the seal wrote (TManifest::Text); a checksum list that a person made
// with a common tool may also come as those tools write it.
enum TManifestForms {
    mfSealed,
    // Also: a UTF-8 byte-order mark at the start (the names are then UTF-8),
    // a name written "./NAME" or ".\NAME" (that folder and no other), and
    // the tagged form "SHA256 (NAME) = <64 hex digits>".
    mfChecksumList,
};

struct TVolumeSum {
    std::string Name;   // the volume's file name, no folder (code page 1252)
    int64_t Size = -1;  // -1: the line gave none, only the sum is compared
    TSha256::TDigest Digest{};
};

class TManifest {
public:
    // In set order: the first volume, then .002, .003, ...
    std::vector<TVolumeSum> Volumes;
    // The product version the vendor gave when making the media ("1.5.2");
    // empty when none was given (and in manifests made before it was kept).
    // It rides on a comment line, "# version 1.5.2", which the common tool
    // and older readers skip.
    std::string Version;

    std::string Text() const;
    // Raises Exception with "A lista de verificação dos discos está danificada !"
    // and, after a line break, the line and why ("linha 3: ...") for text that
    // is not a manifest: a line that is neither a comment nor "<64 hex digits>
    // <name>" (two spaces, or " *" before the name; or a form Forms takes) of
    // one plain file name, a size for no line, or a version line that is not a
    // version or comes twice; for no volume at all, the reason alone. A name
    // given twice (in any case) is refused with a message that names it.
    // Whatever the form read, Text() writes the one form the sealed part holds.
    static TManifest Parse(const std::string& Text, TManifestForms Forms = mfSealed);
    // The same lines in the set's own order: its first volume, the name the
    // set is opened by, then that name with the extensions .002, .003, ...,
    // wherever and in whatever order the lines list them. FirstVolume (a path
    // or a name, in any case) names the first volume; empty, it is the line
    // whose extension is no disk number (.002 to .999), the first such line
    // when there are several. Raises Exception naming the volume for lines
    // that are not one set: a volume given twice, a name that is no volume of
    // this set, no line for the first volume, or numbers that leave a gap. A
    // set that goes on past its last line is found only by reading it.
    TManifest InSetOrder(const std::string& FirstVolume = std::string()) const;
    // What InSetOrder does, as the index of each line in that order.
    std::vector<std::size_t> SetOrder(const std::string& FirstVolume = std::string()) const;
    // The line for a volume, by the file-name part of Path and whatever its
    // case (Windows names files so); nullptr when the set has no such volume.
    const TVolumeSum* Find(const std::string& Path) const;

    // Whether Text may be a product version: 1 to 32 characters, letters,
    // digits, '.', '-' and '+', beginning with a digit or letter.
    static bool ValidVersion(const std::string& Text);

    // Where the manifest of the set whose first volume is FirstVolume is kept
    // beside it: the same name with the extension .SHA256.
    static std::string SideFileName(const std::string& FirstVolume);
};
