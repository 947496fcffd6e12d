// Sums files with the archive's SHA-256 and prints them as sha256sum does,
// so that the benchmark can time it beside that tool on the same files.
//
// usage: sha_sum [--portable] FILE...
//        sha_sum [--portable] --speed
//   --portable sums with the portable code even where the processor has SHA
//   instructions. --speed sums 64 MB held in memory a few times and prints
//   the best rate in MB/s, by the process's own processor time: the code's
//   speed, without the reading of files or the other users of the machine.
#include <ctime>
#include <cstdio>
#include <vector>
#include <algorithm>
#include <cstdint>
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
    if (First < argc && std::strcmp(argv[First], "--speed") == 0) {
        std::vector<unsigned char> Data(64u << 20);
        uint32_t Seed = 1;
        for (unsigned char& B : Data) B = static_cast<unsigned char>((Seed = Seed * 1103515245 + 12345) >> 24);
        double Best = 0;
        for (int Run = 0; Run < 5; ++Run) {
            const std::clock_t Start = std::clock();
            TSha256 Sum;
            Sum.Update(Data.data(), Data.size());
            Sum.Final();
            const double Seconds = static_cast<double>(std::clock() - Start) / CLOCKS_PER_SEC;
            if (Seconds > 0) Best = std::max(Best, static_cast<double>(Data.size()) / Seconds / 1e6);
        }
        std::printf("%.0f\n", Best);
        return 0;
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
