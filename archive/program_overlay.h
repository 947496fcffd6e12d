// The sealed part of a program file: a manifest, and optionally the whole
// archive set it describes, appended after the end of a Windows program's
// image, where a signature made afterwards covers it. It is found again from
// the end of the file (or from the start of the signature that follows it)
// by a fixed trailer:
//
//   [volumes, in manifest order] [manifest text] [zero padding] [trailer]
//   trailer (32 bytes): "QXSEALD1", set length, manifest length, padding
//                       length, each 64 bits little-endian
//
// Every length is checked against the file before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/manifest.h"

class TFileStream;

struct TProgramSeal {
    TManifest Manifest;
    // Where the embedded volumes begin in the program file; each takes its
    // manifest line's size, in manifest order. SetLength 0: none embedded.
    int64_t SetOffset = 0;
    int64_t SetLength = 0;
    // Where the sealed part begins: the program's own bytes end here.
    int64_t SealOffset = 0;
};

// Reads the sealed part of the program file Program. False when it carries
// none; raises Exception("A lista de verificação dos discos está danificada !")
// when the trailer is there but does not describe the file, and the stream
// messages when the file cannot be read.
bool ReadProgramSeal(TFileStream& Program, TProgramSeal& Seal);

// Writes Program, without any sealed part it had, followed by the manifest and,
// when Volumes names the set's volume files (in manifest order), the volumes
// themselves, to Output (created). Raises Exception when Program is not a
// Windows program or is signed already (a signature must come last).
void SealProgram(const std::string& Program, const std::string& Output, const TManifest& Manifest,
                 const std::vector<std::string>& Volumes);
