// A Windows program file as small as the sealing reads one, made in the test.
#pragma once

#include <cstdint>
#include <string>

namespace qxtest {

inline void Put(std::string& Bytes, std::size_t At, uint64_t Value, int Width) {
    for (int I = 0; I < Width; ++I) Bytes[At + static_cast<std::size_t>(I)] = static_cast<char>(Value >> (8 * I));
}

// The smallest program file the sealing reads: a DOS header, the PE headers of
// a 32-bit program with one section of 512 bytes, and that section.
inline std::string MakeProgram() {
    std::string Bytes(1024, '\0');
    Bytes[0] = 'M';
    Bytes[1] = 'Z';
    Put(Bytes, 0x3C, 0x40, 4);
    Put(Bytes, 0x40, 0x00004550, 4);   // "PE\0\0"
    Put(Bytes, 0x44, 0x14C, 2);        // i386
    Put(Bytes, 0x46, 1, 2);            // one section
    Put(Bytes, 0x54, 224, 2);          // optional header size
    const std::size_t Optional = 0x58;
    Put(Bytes, Optional, 0x10B, 2);
    Put(Bytes, Optional + 60, 0x200, 4);  // size of headers
    Put(Bytes, Optional + 92, 16, 4);     // data directories
    const std::size_t Section = Optional + 224;
    Bytes.replace(Section, 5, ".text");
    Put(Bytes, Section + 16, 0x200, 4);  // raw size
    Put(Bytes, Section + 20, 0x200, 4);  // raw offset
    for (std::size_t I = 0x200; I < 0x400; ++I) Bytes[I] = static_cast<char>(I * 7);
    return Bytes;
}

// Where the signature's directory entry lies in MakeProgram's headers.
inline constexpr std::size_t kSignatureEntry = 0x58 + 96 + 4 * 8;

// Appends a stand-in signature the way a signing tool does: padded to eight
// bytes, the certificate table last, its place in the headers.
inline std::string Sign(std::string Bytes) {
    Bytes.append((8 - Bytes.size() % 8) % 8, '\0');
    Put(Bytes, kSignatureEntry, Bytes.size(), 4);
    Put(Bytes, kSignatureEntry + 4, 64, 4);
    Bytes.append(64, 'S');
    return Bytes;
}

// Appends a sealed part by hand: Carried (the volumes' bytes, one after the
// other as the manifest's lines list them), the manifest's text and the
// trailer, as no seal of ours would write it when the text is not one set's.
inline std::string AppendSeal(std::string Bytes, const std::string& Carried, const std::string& Manifest) {
    Bytes += Carried + Manifest;
    const std::size_t Padding = (8 - Bytes.size() % 8) % 8;
    Bytes.append(Padding, '\0');
    std::string Trailer = "QXSEALD1" + std::string(24, '\0');
    Put(Trailer, 8, Carried.size(), 8);
    Put(Trailer, 16, Manifest.size(), 8);
    Put(Trailer, 24, Padding, 8);
    return Bytes + Trailer;
}

}  // namespace qxtest
