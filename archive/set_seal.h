// Sealing an archive set into a program file so that the program installs:
// the manifest put in the set's own order, every volume checked against it,
// and what was written read back as a reader reads it, the whole set decoded,
// before it takes its name.
#pragma once

#include <string>

#include "archive/manifest.h"

// Seals the set whose first volume is FirstVolume (a system path; the further
// volumes lie beside it, under the names the manifest's lines give) into a
// copy of Program written as Output: its manifest and, with Embed, its volumes.
// The lines may come in any order: the seal lists them, and carries the
// volumes, in the set's own (TManifest::InSetOrder); a line without a size
// takes its volume's. Before Output takes its name the program is read back
// as every reader reads it: the manifest, each carried volume's sum, and the
// whole set, each volume checked against the sealed manifest as it is opened,
// every block decoded and every entry read to its end.
//
// Raises Exception, leaving Output as it was, when the lines are not this
// set's volumes (one given twice, a name that is no volume of the set, one
// left out, a gap in the numbers: the message names the volume), a volume
// differs from its line or is not there, or anything written would not read
// back; and as SealProgram does.
void SealSet(const std::string& Program, const std::string& Output, const TManifest& Manifest,
             const std::string& FirstVolume, bool Embed);
