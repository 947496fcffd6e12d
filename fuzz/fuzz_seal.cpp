// Any bytes as a program file that may carry a sealed part. The properties:
// no crash, no unbounded allocation, failures only as Exception; a sealed
// part that is read lies wholly inside the file, after the program's own
// bytes, with its carried volumes filling the set's place exactly; and each
// carried volume can be checked where the seal says it is.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/program_overlay.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/posix/posix_io.h"

namespace fs = std::filesystem;

namespace {

const char* const kProgram = "C:\\setup.exe";

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_seal: %s\n", What.c_str());
    std::abort();
}

const fs::path& Drive() {
    static const fs::path Made = [] {
        std::string Template = fs::is_directory("/dev/shm") ? "/dev/shm/qxseal-XXXXXX" : "/tmp/qxseal-XXXXXX";
        if (mkdtemp(Template.data()) == nullptr) Fail("no temporary folder");
        posix::ClearDriveRoots();
        posix::SetDriveRoot('C', Template);
        std::atexit([] {
            std::error_code Ignored;
            fs::remove_all(Drive(), Ignored);
        });
        return fs::path(Template);
    }();
    return Made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    {
        std::ofstream Out(Drive() / "setup.exe", std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    }
    TFileStream Program(kProgram, fmOpenReadShared);
    TProgramSeal Seal;
    try {
        if (!ReadProgramSeal(Program, Seal)) return 0;
    } catch (const Exception&) {
        return 0;
    }
    const int64_t FileSize = static_cast<int64_t>(Size);
    if (Seal.SetLength < 0 || Seal.SetOffset < 0 || Seal.SealOffset != Seal.SetOffset)
        Fail("the sealed part's place is not one");
    if (Seal.SetOffset > FileSize - Seal.SetLength) Fail("the carried set runs past the end of the file");
    if (Seal.Manifest.Volumes.empty()) Fail("a seal without volumes was read");
    if (Seal.SetLength > 0) {
        int64_t At = Seal.SetOffset;
        for (std::size_t I = 0; I < Seal.Manifest.Volumes.size(); ++I) {
            const TVolumeSum& Line = Seal.Manifest.Volumes[I];
            if (Line.Size < 0) Fail("a carried volume without a size");
            try {
                CheckVolume(Seal.Manifest, Line.Name, Program, At, Line.Size);
            } catch (const Exception& Failure) {
                Fail("a carried volume could not be read where the seal puts it: " + Failure.Message());
            }
            At += Line.Size;
        }
        if (At != Seal.SetOffset + Seal.SetLength) Fail("the carried volumes do not fill the set's place");
    }
    return 0;
}
