// The one check of a volume against its set's manifest, asked by everything
// that opens a volume of a checked set (the restore, the scanner, qxarc and
// the installer), before any of the volume's bytes are used.
#pragma once

#include <cstdint>
#include <string>

#include "archive/manifest.h"
#include "platform/error.h"

class TFileStream;

enum TVolumeVerdict {
    vvGood,       // size and sum as the manifest says
    vvUnknown,    // the manifest names no volume of that name
    vvWrongSize,  // truncated, grown, or another set's volume
    vvWrongSum,   // same size, different bytes
};

// Reads Length bytes of Source from Offset (Length -1: from Offset to the end
// of the file) and compares them with the manifest's line for VolumeName.
// When CopyTo is given, every byte read is also written there, so that the
// bytes kept are exactly the bytes checked. A wrong size is found before
// anything is read. Source is left at Offset.
TVolumeVerdict CheckVolume(const TManifest& Manifest, const std::string& VolumeName, TFileStream& Source,
                           int64_t Offset = 0, int64_t Length = -1, TFileStream* CopyTo = nullptr);

// The message that refuses a volume: the disk as the person knows it, and the
// volume's file name.
std::string VolumeDamagedMessage(const std::string& DiskNumber, const std::string& VolumeName);

// The message of a read that failed inside the volume VolumePath: the
// stream's own text ("Erro lendo um Stream", by which the installer knows a
// media fault), then the volume.
std::string VolumeReadMessage(const std::string& VolumePath);
// Failure as met reading the volume VolumePath: the stream's bare read
// failure names the volume; any other failure is its own (and VolumePath ""
// names none).
Exception NamingVolume(const Exception& Failure, const std::string& VolumePath);

// Failure as met reading the header of the set's first volume FirstVolume:
// a set whose header cannot be read cannot be read at all ("Não foi possível
// ler o arquivo !"); a read that came short names the volume after that.
Exception HeaderFailure(const Exception& Failure, const std::string& FirstVolume);

// CheckVolume on a whole volume just opened; anything but vvGood raises
// VolumeDamagedMessage.
void RequireGoodVolume(const TManifest& Manifest, TFileStream& Volume, const std::string& DiskNumber);

// The manifest line of a file: its name part, size and sum.
TVolumeSum SumFile(const std::string& FileName);
