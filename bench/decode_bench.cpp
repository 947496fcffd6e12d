// DecodeBlock's speed on each kind of data a server installation carries,
// beside memcpy of the same bytes (the limit no decoder passes) and the
// decoders of zlib and LZ4 on the same data, cut into the same 32 KB blocks.
// Each block decodes on its own, as the restore decodes it.
//
// usage: decode_bench --corpus FOLDER [Google Benchmark flags]
// FOLDER holds the kinds as subfolders (bench/make_corpus.sh makes it).
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/lzrw1kh.h"

namespace fs = std::filesystem;

namespace {

const char* const kKinds[] = {"binary", "text", "records", "runs"};
const char* const kCodecs[] = {"memcpy", "DecodeBlock", "inflate", "LZ4"};
// Decoded bytes per block, as the archive writer cuts files.
constexpr std::size_t kBlock = 32768;
// Enough of each kind to be more than the caches hold and to mix many files.
constexpr std::size_t kSampleBytes = 16u << 20;

struct TBlockRef {
    std::size_t Offset;
    std::size_t Size;
};

// A kind's sample: its files cut into blocks, and each codec's blocks of it.
struct TSample {
    std::vector<uint8_t> Raw;
    std::vector<TBlockRef> Blocks;
    std::map<std::string, std::vector<uint8_t>> Packed;
    std::map<std::string, std::vector<TBlockRef>> PackedBlocks;
};

[[noreturn]] void Fail(const std::string& Why) {
    std::fprintf(stderr, "decode_bench: %s\n", Why.c_str());
    std::exit(1);
}

TSample Load(const fs::path& Folder) {
    std::vector<fs::path> Files;
    for (const auto& Entry : fs::recursive_directory_iterator(Folder))
        if (Entry.is_regular_file()) Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    TSample Sample;
    for (const fs::path& Name : Files) {
        if (Sample.Raw.size() >= kSampleBytes) break;
        std::ifstream In(Name, std::ios::binary);
        std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        Bytes.resize(std::min(Bytes.size(), kSampleBytes - Sample.Raw.size()));
        // Every file starts a block of its own, as in an archive.
        for (std::size_t At = 0; At < Bytes.size(); At += kBlock)
            Sample.Blocks.push_back({Sample.Raw.size() + At, std::min(kBlock, Bytes.size() - At)});
        Sample.Raw.insert(Sample.Raw.end(), Bytes.begin(), Bytes.end());
    }
    if (Sample.Raw.empty()) Fail("no data in " + Folder.string());
    return Sample;
}

// Compresses each block with Encode (which returns the packed length) into the sample.
void Pack(TSample& Sample, const std::string& Codec,
          const std::function<std::size_t(const uint8_t*, std::size_t, uint8_t*, std::size_t)>& Encode) {
    std::vector<uint8_t>& Out = Sample.Packed[Codec];
    std::vector<TBlockRef>& Refs = Sample.PackedBlocks[Codec];
    std::vector<uint8_t> Scratch(2 * kBlock + 1024);
    for (const TBlockRef& Block : Sample.Blocks) {
        std::size_t Length = Encode(Sample.Raw.data() + Block.Offset, Block.Size, Scratch.data(), Scratch.size());
        if (Length == 0) Fail(Codec + " could not pack a block");
        Refs.push_back({Out.size(), Length});
        Out.insert(Out.end(), Scratch.begin(), Scratch.begin() + static_cast<std::ptrdiff_t>(Length));
    }
}

class TInflater {
public:
    TInflater() {
        if (inflateInit2(&FStream, -MAX_WBITS) != Z_OK) Fail("inflateInit2");
    }
    ~TInflater() { inflateEnd(&FStream); }
    std::size_t Decode(const uint8_t* In, std::size_t InSize, uint8_t* Out, std::size_t OutSize) {
        inflateReset(&FStream);
        FStream.next_in = const_cast<Bytef*>(In);
        FStream.avail_in = static_cast<uInt>(InSize);
        FStream.next_out = Out;
        FStream.avail_out = static_cast<uInt>(OutSize);
        if (inflate(&FStream, Z_FINISH) != Z_STREAM_END) return 0;
        return OutSize - FStream.avail_out;
    }

private:
    z_stream FStream{};
};

// Decodes every block of Codec's form of the sample into Out; returns the decoded total.
std::size_t DecodeAll(const TSample& Sample, const std::string& Codec, uint8_t* Out, TInflater& Inflater) {
    std::size_t Total = 0;
    if (Codec == "memcpy") {
        for (const TBlockRef& Block : Sample.Blocks) {
            std::memcpy(Out, Sample.Raw.data() + Block.Offset, Block.Size);
            benchmark::ClobberMemory();
            Total += Block.Size;
        }
        return Total;
    }
    const uint8_t* Packed = Sample.Packed.at(Codec).data();
    for (const TBlockRef& Block : Sample.PackedBlocks.at(Codec)) {
        const uint8_t* In = Packed + Block.Offset;
        if (Codec == "DecodeBlock") {
            Total += static_cast<std::size_t>(DecodeBlock(In, Out, Block.Size));
        } else if (Codec == "inflate") {
            Total += Inflater.Decode(In, Block.Size, Out, lzrw1kh::kBufferSize);
        } else {
            Total += static_cast<std::size_t>(LZ4_decompress_safe(reinterpret_cast<const char*>(In),
                                                                  reinterpret_cast<char*>(Out),
                                                                  static_cast<int>(Block.Size),
                                                                  static_cast<int>(lzrw1kh::kBufferSize)));
        }
        benchmark::ClobberMemory();
    }
    return Total;
}

// Every codec must give back the sample exactly before its speed means anything.
void Verify(const TSample& Sample, const std::string& Kind) {
    std::vector<uint8_t> Out(lzrw1kh::kBufferSize);
    TInflater Inflater;
    for (const char* Codec : kCodecs) {
        if (std::string(Codec) == "memcpy") continue;
        const std::vector<uint8_t>& Packed = Sample.Packed.at(Codec);
        const std::vector<TBlockRef>& Refs = Sample.PackedBlocks.at(Codec);
        for (std::size_t I = 0; I < Refs.size(); ++I) {
            const uint8_t* In = Packed.data() + Refs[I].Offset;
            std::size_t Got;
            if (std::string(Codec) == "DecodeBlock") {
                int N = DecodeBlock(In, Out.data(), Refs[I].Size);
                Got = N < 0 ? 0 : static_cast<std::size_t>(N);
            } else if (std::string(Codec) == "inflate") {
                Got = Inflater.Decode(In, Refs[I].Size, Out.data(), Out.size());
            } else {
                int N = LZ4_decompress_safe(reinterpret_cast<const char*>(In), reinterpret_cast<char*>(Out.data()),
                                            static_cast<int>(Refs[I].Size), static_cast<int>(Out.size()));
                Got = N < 0 ? 0 : static_cast<std::size_t>(N);
            }
            const TBlockRef& Raw = Sample.Blocks[I];
            if (Got != Raw.Size || std::memcmp(Out.data(), Sample.Raw.data() + Raw.Offset, Raw.Size) != 0)
                Fail(std::string(Codec) + " does not give back block " + std::to_string(I) + " of " + Kind);
        }
    }
}

TSample Prepare(const fs::path& Corpus, const std::string& Kind) {
    TSample Sample = Load(Corpus / Kind);
    Pack(Sample, "DecodeBlock", [](const uint8_t* In, std::size_t Size, uint8_t* Out, std::size_t) {
        return EncodeBlock(In, Size, Out);
    });
    z_stream Deflater{};
    // Level 6 is gzip's default; raw deflate, as a block decoder has no use for a wrapper.
    if (deflateInit2(&Deflater, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2");
    Pack(Sample, "inflate", [&](const uint8_t* In, std::size_t Size, uint8_t* Out, std::size_t Room) -> std::size_t {
        deflateReset(&Deflater);
        Deflater.next_in = const_cast<Bytef*>(In);
        Deflater.avail_in = static_cast<uInt>(Size);
        Deflater.next_out = Out;
        Deflater.avail_out = static_cast<uInt>(Room);
        if (deflate(&Deflater, Z_FINISH) != Z_STREAM_END) return 0;
        return Room - Deflater.avail_out;
    });
    deflateEnd(&Deflater);
    Pack(Sample, "LZ4", [](const uint8_t* In, std::size_t Size, uint8_t* Out, std::size_t Room) {
        int N = LZ4_compress_default(reinterpret_cast<const char*>(In), reinterpret_cast<char*>(Out),
                                     static_cast<int>(Size), static_cast<int>(Room));
        return static_cast<std::size_t>(std::max(N, 0));
    });
    Verify(Sample, Kind);
    return Sample;
}

// Prints what Google Benchmark prints and keeps each benchmark's speed (the
// median when there are repetitions) for the table of ratios at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Reports) override {
        ConsoleReporter::ReportRuns(Reports);
        for (const Run& R : Reports) {
            if (R.error_occurred) continue;
            if (R.run_type == Run::RT_Aggregate && R.aggregate_name != "median") continue;
            auto Rate = R.counters.find("bytes_per_second");
            if (Rate == R.counters.end()) continue;
            // A median, once there, wins over the single runs before it.
            if (R.run_type == Run::RT_Aggregate || !Medians.count(R.run_name.function_name))
                Speed[R.run_name.function_name] = Rate->second.value / 1e6;
            if (R.run_type == Run::RT_Aggregate) Medians[R.run_name.function_name] = true;
        }
    }
    std::map<std::string, double> Speed;  // MB/s by "codec/kind"

private:
    std::map<std::string, bool> Medians;
};

void PrintTable(const std::map<std::string, TSample>& Samples, const TRatioReporter& Reporter) {
    auto Speed = [&](const std::string& Codec, const std::string& Kind) {
        auto It = Reporter.Speed.find(Codec + "/" + Kind);
        return It == Reporter.Speed.end() ? 0.0 : It->second;
    };
    auto Ratio = [](double A, double B) { return B > 0 ? A / B : 0.0; };
    std::printf("\nDecoded output in MB/s, 32 KB blocks; DecodeBlock's speed as a share of each other's;\n"
                "packed size as a share of the data (LZRW1-KH by EncodeBlock, deflate level 6, LZ4 default).\n\n");
    std::printf("%-8s %9s %9s %9s %9s | %7s %8s %7s | %7s %7s %7s\n", "kind", "memcpy", "Decode", "inflate",
                "LZ4", "/memcpy", "/inflate", "/LZ4", "LZRW", "deflate", "LZ4");
    for (const std::string Kind : kKinds) {
        const TSample& Sample = Samples.at(Kind);
        double Mem = Speed("memcpy", Kind), Dec = Speed("DecodeBlock", Kind);
        double Inf = Speed("inflate", Kind), Lz4 = Speed("LZ4", Kind);
        auto Share = [&](const char* Codec) {
            return 100.0 * static_cast<double>(Sample.Packed.at(Codec).size()) / static_cast<double>(Sample.Raw.size());
        };
        std::printf("%-8s %9.0f %9.0f %9.0f %9.0f | %6.3fx %7.2fx %6.2fx | %6.1f%% %6.1f%% %6.1f%%\n", Kind.c_str(),
                    Mem, Dec, Inf, Lz4, Ratio(Dec, Mem), Ratio(Dec, Inf), Ratio(Dec, Lz4), Share("DecodeBlock"),
                    Share("inflate"), Share("LZ4"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> Args{argv[0]};
    fs::path Corpus;
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--corpus") == 0 && I + 1 < argc) {
            Corpus = argv[++I];
        } else {
            Args.push_back(argv[I]);
        }
    }
    if (Corpus.empty()) Fail("usage: decode_bench --corpus FOLDER [benchmark flags]");

    // Samples stay put from here on: the benchmarks hold references to them.
    std::map<std::string, TSample> Samples;
    for (const char* Kind : kKinds) Samples.emplace(Kind, Prepare(Corpus, Kind));

    for (const char* Kind : kKinds) {
        for (const char* Codec : kCodecs) {
            const TSample& Sample = Samples.at(Kind);
            std::string CodecName = Codec;
            benchmark::RegisterBenchmark((CodecName + "/" + Kind).c_str(), [&Sample, CodecName](benchmark::State& State) {
                std::vector<uint8_t> Out(lzrw1kh::kBufferSize);
                TInflater Inflater;
                std::size_t Total = 0;
                for (auto _ : State) Total += DecodeAll(Sample, CodecName, Out.data(), Inflater);
                if (Total != Sample.Raw.size() * static_cast<std::size_t>(State.iterations()))
                    State.SkipWithError("decoded size differs from the data");
                State.SetBytesProcessed(static_cast<int64_t>(Total));
            })->Unit(benchmark::kMillisecond);
        }
    }

    int Count = static_cast<int>(Args.size());
    benchmark::Initialize(&Count, Args.data());
    if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) return 2;
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    PrintTable(Samples, Reporter);
    benchmark::Shutdown();
    return 0;
}
