// The sealed part of a program file: a manifest, and optionally the whole
// archive set it describes, appended after the end of a Windows program's
// image, where a signature made afterwards covers it. It is found again from
// the end of the file (or from the start of the signature that follows it)
// by a fixed trailer:
//
//   [volumes, in the order of the manifest's lines] [manifest text] [zero padding] [trailer]
//   trailer (32 bytes): "QXSEALD1", set length, manifest length, padding
//                       length, each 64 bits little-endian
//
// Every length is checked against the file before it is used. The seal
// (set_seal.h) writes the lines, and so the volumes, in the set's own order;
// a reader takes that order from the names, whatever order they come in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/manifest.h"

class TFileStream;

struct TProgramSeal {
    // In the set's own order (TManifest::InSetOrder), the first volume first.
    TManifest Manifest;
    // The embedded volumes' place in the program file; SetLength 0: none
    // embedded. Each volume of Manifest lies at its offset in VolumeOffsets
    // (empty when none is embedded) and takes its line's size.
    int64_t SetOffset = 0;
    int64_t SetLength = 0;
    std::vector<int64_t> VolumeOffsets;
    // Where the sealed part begins: the program's own bytes end here.
    int64_t SealOffset = 0;
};

// Reads the sealed part of the program file Program. False when it carries
// none; raises Exception("A lista de verificação dos discos está danificada !")
// when the trailer is there but does not describe the file, the messages of
// TManifest::Parse and InSetOrder when the manifest is no set's, and the
// stream messages when the file cannot be read.
bool ReadProgramSeal(TFileStream& Program, TProgramSeal& Seal);

// Called with the name of the program just written, before it takes its own;
// raises Exception to refuse it.
using TSealProof = std::function<void(const std::string& Written)>;

// Writes Program, without any sealed part it had, followed by the manifest and,
// when Volumes names the set's volume files (in the order of the manifest's
// lines), the volumes themselves, exactly as given, to Output. The file is
// written under a work name, read back (the manifest as written, each carried
// volume's sum where it lies) and handed to Prove, and takes Output's name
// only then: a failure leaves Output as it was. Raises Exception when Program
// is not a Windows program or is signed already (a signature must come last).
// SealSet (set_seal.h) is what seals a set; this writes whatever it is given.
void SealProgram(const std::string& Program, const std::string& Output, const TManifest& Manifest,
                 const std::vector<std::string>& Volumes, const TSealProof& Prove = nullptr);
