// Sums files with the archive's SHA-256 and prints them as sha256sum does,
// so that the benchmark can time it beside that tool on the same files.
//
// usage: sha_sum [--portable] FILE...
//   --portable sums with the portable code even where the processor has SHA
//   instructions.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "archive/sha256.h"

int main(int argc, char** argv) {
    int First = 1;
    if (argc > 1 && std::strcmp(argv[1], "--portable") == 0) {
        TSha256::PreferShaInstructions(false);
        First = 2;
    }
    constexpr std::size_t kChunk = 1 << 16;
    std::unique_ptr<unsigned char[]> Buffer(new unsigned char[kChunk]);
    int Status = 0;
    for (int I = First; I < argc; ++I) {
        std::FILE* File = std::fopen(argv[I], "rb");
        if (File == nullptr) {
            std::fprintf(stderr, "sha_sum: cannot open %s\n", argv[I]);
            Status = 1;
            continue;
        }
        TSha256 Sum;
        std::size_t Got;
        while ((Got = std::fread(Buffer.get(), 1, kChunk, File)) > 0) Sum.Update(Buffer.get(), Got);
        std::fclose(File);
        std::printf("%s  %s\n", TSha256::Hex(Sum.Final()).c_str(), argv[I]);
    }
    std::fprintf(stderr, "sha_sum: %s\n", TSha256::UsesShaInstructions() ? "SHA instructions" : "portable code");
    return Status;
}
