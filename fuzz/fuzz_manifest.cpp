// Any bytes as a manifest's text. The properties: no crash, failures only as
// Exception; a manifest that is read names at least one volume, each by a
// plain file name of its own; and what it writes reads back as the same
// manifest, so that what the seal writes is what every reader sees.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/manifest.h"
#include "platform/error.h"

namespace {

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_manifest: %s\n", What.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    TManifest Read;
    try {
        Read = TManifest::Parse(Text);
    } catch (const Exception&) {
        return 0;
    }
    if (Read.Volumes.empty()) Fail("a manifest without volumes was read");
    if (!Read.Version.empty() && !TManifest::ValidVersion(Read.Version)) Fail("a version that is no version");
    for (const TVolumeSum& Volume : Read.Volumes) {
        if (Volume.Name.empty()) Fail("a volume without a name");
        for (char C : Volume.Name)
            if (C == '\\' || C == '/' || C == ':' || static_cast<unsigned char>(C) < 0x20)
                Fail("a volume name that is not a plain file name: " + Volume.Name);
        if (Read.Find(Volume.Name) != &Volume) Fail("a volume not found by its own name: " + Volume.Name);
        if (Volume.Size < -1) Fail("a negative size");
    }
    TManifest Again;
    try {
        Again = TManifest::Parse(Read.Text());
    } catch (const Exception&) {
        Fail("a manifest that was read is refused once written");
    }
    if (Again.Text() != Read.Text() || Again.Volumes.size() != Read.Volumes.size() || Again.Version != Read.Version)
        Fail("a manifest written reads back different");
    for (std::size_t I = 0; I < Read.Volumes.size(); ++I)
        if (Again.Volumes[I].Name != Read.Volumes[I].Name || Again.Volumes[I].Size != Read.Volumes[I].Size ||
            Again.Volumes[I].Digest != Read.Volumes[I].Digest)
            Fail("a volume's line reads back different: " + Read.Volumes[I].Name);
    return 0;
}
