// Makes the generated part of the benchmark corpus: the database tables,
// indexes and preallocated files that a server installation carries beside
// its programs and texts. The same seed gives the same bytes on every machine:
// only the engine's raw output is used, never a library distribution, whose
// results differ between standard libraries.
//
// usage: corpus_gen records|runs FOLDER MEGABYTES
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Records seeds its generator with this value and Runs with the next one, so the two kinds draw
// from different sequences. Another value makes another corpus, and speeds or sizes measured on
// the two no longer compare.
constexpr uint64_t kSeed = 0x5155'4F52'5645'5815ull;

// One generator is passed by reference through all the files of a run, and each draw moves it on.
// Adding, dropping or reordering a draw therefore changes what is generated after it, in later
// files too.
class TRandom {
public:
    explicit TRandom(uint64_t Seed) : FEngine(Seed) {}
    // 0 .. Bound-1; the tiny bias of the modulo does not matter to a corpus.
    uint64_t Below(uint64_t Bound) { return FEngine() % Bound; }
    // Both ends are included. High must not be below Low: with High one less than Low the bound
    // becomes 0, and Below would divide by zero.
    uint64_t Between(uint64_t Low, uint64_t High) { return Low + Below(High - Low + 1); }
    // Small values far more often than large ones, as amounts and gaps are.
    uint64_t Skewed(uint64_t Bound) { return Below(Below(Below(Bound) + 1) + 1); }
    // From must not be empty, since its size is the divisor in Below.
    template <class T> const T& Pick(const std::vector<T>& From) { return From[Below(From.size())]; }

private:
    std::mt19937_64 FEngine;
};

// The length and order of this list and those below shape the output: Pick takes a draw modulo the
// size, so adding or moving an entry changes the corpus.
const std::vector<std::string> kFirstNames = {
    "ANA", "BRUNO", "CARLA", "DANIEL", "EDUARDO", "FERNANDA", "GABRIEL", "HELENA", "IGOR", "JULIANA",
    "LUCAS", "MARIANA", "NATALIA", "OTAVIO", "PAULO", "RAFAELA", "SERGIO", "TATIANA", "VITOR", "ZELIA"};
const std::vector<std::string> kLastNames = {
    "ALMEIDA", "BARBOSA", "CARVALHO", "DIAS", "FERREIRA", "GOMES", "LIMA", "MARTINS", "NASCIMENTO",
    "OLIVEIRA", "PEREIRA", "RIBEIRO", "RODRIGUES", "SANTOS", "SILVA", "SOUZA", "TEIXEIRA", "VIEIRA"};
const std::vector<std::string> kStreets = {"RUA DAS FLORES", "AV. PAULISTA", "RUA XV DE NOVEMBRO",
                                           "AV. BRASIL", "RUA DO COMERCIO", "TRAVESSA SAO JOSE",
                                           "AV. ATLANTICA", "RUA AUGUSTA", "ALAMEDA SANTOS"};
const std::vector<std::string> kCities = {"SAO PAULO", "RIO DE JANEIRO", "BELO HORIZONTE", "CURITIBA",
                                          "PORTO ALEGRE", "RECIFE", "SALVADOR", "FORTALEZA", "CAMPINAS",
                                          "GOIANIA", "MANAUS", "BELEM", "FLORIANOPOLIS", "VITORIA"};
const std::vector<std::string> kStates = {"SP", "RJ", "MG", "PR", "RS", "PE", "BA", "CE", "GO", "AM", "PA", "SC", "ES"};
const std::vector<std::string> kProducts = {
    "PARAFUSO SEXTAVADO 1/4", "ARRUELA LISA 3/8", "PORCA AUTOTRAVANTE M8", "CABO FLEXIVEL 2,5MM",
    "DISJUNTOR BIPOLAR 32A", "TOMADA 2P+T 10A", "LAMPADA LED 9W", "FITA ISOLANTE 20M", "CANO PVC 25MM",
    "JOELHO 90 GRAUS 25MM", "REGISTRO ESFERA 3/4", "TORNEIRA METAL 1/2"};

// Writes one output file as a run of fixed-width fields, from start to end without seeking back.
// The generators lean on two things: a text field fills exactly the width asked for, and Size
// tells how far the file has grown, which bounds their loops.
class TOut {
public:
    explicit TOut(const fs::path& Name) : FFile(Name, std::ios::binary) {
        if (!FFile) {
            std::fprintf(stderr, "corpus_gen: cannot create %s\n", Name.c_str());
            std::exit(1);
        }
    }
    // The text is cut to Width before the padding is computed, so the subtraction cannot wrap
    // below zero. "SP" in width 4 becomes "SP" and two spaces, or two spaces and "SP" with Right.
    void Text(const std::string& S, std::size_t Width, bool Right = false) {
        std::string Field = S.substr(0, Width);
        std::string Pad(Width - Field.size(), ' ');
        FFile << (Right ? Pad + Field : Field + Pad);
    }
    // Pads on the left: 42 in width 8 gives 00000042. A value with too many digits keeps its
    // leading ones, because Text cuts the end: 1234567 in width 6 gives 123456.
    void Number(uint64_t Value, std::size_t Width, char Fill = '0') {
        std::string Digits = std::to_string(Value);
        Text(std::string(Width > Digits.size() ? Width - Digits.size() : 0, Fill) + Digits, Width);
    }
    void Raw(const void* Data, std::size_t Count) { FFile.write(static_cast<const char*>(Data), Count); }
    // Shifting puts the low byte first whatever the machine's own byte order: 0x0102 as uint16_t
    // is written as 02 01. Negative values come out in two's complement.
    template <class T> void Binary(T Value) {
        uint8_t Bytes[sizeof(T)];
        for (std::size_t I = 0; I < sizeof(T); ++I) Bytes[I] = static_cast<uint8_t>(static_cast<uint64_t>(Value) >> (8 * I));
        Raw(Bytes, sizeof Bytes);
    }
    void Fill(uint8_t Byte, std::size_t Count) {
        std::vector<char> Bytes(Count, static_cast<char>(Byte));
        Raw(Bytes.data(), Count);
    }
    uint64_t Size() { return static_cast<uint64_t>(FFile.tellp()); }

private:
    std::ofstream FFile;
};

// Days stop at 28, so the date exists in every month, February included.
std::string Date(TRandom& Random) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%04u%02u%02u", static_cast<unsigned>(Random.Between(1995, 2026)),
                  static_cast<unsigned>(Random.Between(1, 12)), static_cast<unsigned>(Random.Between(1, 28)));
    return Text;
}

// A customer table as an xBase program keeps it: a header, then records of
// space-padded text fields, numbers written out as digits.
void Customers(const fs::path& Name, uint64_t Bytes, TRandom& Random) {
    // The field widths below must add up to this: 1+8+50+60+30+2+8+16+14+8+1+58 = 256. The loop
    // uses it to tell whether another whole record fits, so changing a field means adjusting the
    // last, mostly blank one.
    constexpr std::size_t kRecord = 256;
    TOut Out(Name);
    Out.Binary<uint32_t>(0x03u);
    Out.Binary<uint32_t>(static_cast<uint32_t>(Bytes / kRecord));
    Out.Fill(0, 24);
    for (uint64_t Id = 1; Out.Size() + kRecord <= Bytes; ++Id) {
        Out.Text(" ", 1);  // not deleted
        Out.Number(Id, 8);
        Out.Text(Random.Pick(kFirstNames) + " " + Random.Pick(kLastNames) + " " + Random.Pick(kLastNames), 50);
        Out.Text(Random.Pick(kStreets) + ", " + std::to_string(Random.Between(1, 4999)), 60);
        Out.Text(Random.Pick(kCities), 30);
        Out.Text(Random.Pick(kStates), 2);
        Out.Number(Random.Between(1000000, 99999999), 8);
        char Phone[24];
        std::snprintf(Phone, sizeof Phone, "(%02u) %08u", static_cast<unsigned>(Random.Between(11, 99)),
                      static_cast<unsigned>(Random.Between(20000000, 99999999)));
        Out.Text(Phone, 16);
        // The part after the point starts at 10, so it has two digits without padding. The whole
        // is set against the right edge, as a column of amounts would be.
        Out.Text(std::to_string(Random.Skewed(1000000)) + "." + std::to_string(Random.Between(10, 99)), 14, true);
        Out.Text(Date(Random), 8);
        Out.Text(Random.Below(10) == 0 ? "I" : "A", 1);
        // About three records in four leave this field blank. The date is drawn just for the
        // others, so records do not all use the same number of draws.
        Out.Text(Random.Below(4) == 0 ? "CLIENTE DESDE " + Date(Random) : "", 58);
    }
}

// A ledger of binary records: ascending ids and times, skewed amounts.
void Ledger(const fs::path& Name, uint64_t Bytes, TRandom& Random) {
    // Four 4-byte or 8-byte fields (4+4+8+4), two of 2 bytes and the 24-byte reference make 48.
    // There is no header, so record N starts at (N-1)*48.
    constexpr std::size_t kRecord = 48;
    TOut Out(Name);
    uint32_t Time = 820454400;  // 1996
    for (uint32_t Id = 1; Out.Size() + kRecord <= Bytes; ++Id) {
        // Steps run from 0 to 599 seconds, mostly short, so neighbouring records may share a time.
        Time += static_cast<uint32_t>(Random.Skewed(600));
        Out.Binary<uint32_t>(Id);
        Out.Binary<uint32_t>(static_cast<uint32_t>(Random.Skewed(50000) + 1));
        // About one amount in five is negative. The cast to a signed type comes first so that the
        // multiplication by -1 is a signed one.
        Out.Binary<int64_t>(static_cast<int64_t>(Random.Skewed(10000000)) * (Random.Below(5) == 0 ? -1 : 1));
        Out.Binary<uint32_t>(Time);
        Out.Binary<uint16_t>(static_cast<uint16_t>(Random.Below(12)));
        Out.Binary<uint16_t>(static_cast<uint16_t>(Random.Below(4) == 0 ? 0x8000 : 0));
        // Zeroed first because the whole array is written: after 6 to 12 characters, at least 12
        // zero bytes follow.
        char Reference[24] = {};
        std::size_t Length = Random.Between(6, 12);
        for (std::size_t I = 0; I < Length; ++I) Reference[I] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ"[Random.Below(34)];
        Out.Raw(Reference, sizeof Reference);
    }
}

// Order items: fixed-width text lines with a product catalogue's names.
void Orders(const fs::path& Name, uint64_t Bytes, TRandom& Random) {
    // The widths add up to 10+3+8+40+6+14+8+37+2 = 128, the line end included.
    constexpr std::size_t kRecord = 128;
    TOut Out(Name);
    for (uint64_t Id = 1; Out.Size() + kRecord <= Bytes; ++Id) {
        // Neighbouring lines share an order number: Ids 4 to 7 give order 2 with items 1 to 4.
        Out.Number(Id / 4 + 1, 10);
        Out.Number(Id % 4 + 1, 3);
        Out.Number(Random.Below(kProducts.size()) * 1000 + Random.Below(50), 8);
        Out.Text(Random.Pick(kProducts), 40);
        Out.Number(Random.Skewed(500) + 1, 6, ' ');
        Out.Text(std::to_string(Random.Skewed(100000)) + "," + std::to_string(Random.Between(10, 99)), 14, true);
        Out.Text(Date(Random), 8);
        Out.Text("", 37);
        Out.Text("\r\n", 2);
    }
}

// Index pages of 4 KB: sorted keys with record numbers, the rest of each page
// zero, the way a B-tree leaves room for inserts.
void Index(const fs::path& Name, uint64_t Bytes, TRandom& Random) {
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kEntry = 20;
    TOut Out(Name);
    // Key and Page are not reset between pages, so keys keep rising through the whole file.
    uint64_t Key = 0;
    uint32_t Page = 0;
    while (Out.Size() + kPage <= Bytes) {
        // At most 4096/20 - 1 = 203 entries, which with the 8-byte page header take 4068 bytes and
        // leave 28. The least, 100 entries, takes 2008 and leaves 2088 zero bytes.
        std::size_t Entries = Random.Between(100, kPage / kEntry - 1);
        Out.Binary<uint16_t>(static_cast<uint16_t>(Entries));
        Out.Binary<uint16_t>(1);
        Out.Binary<uint32_t>(++Page);
        std::size_t Used = 8;
        for (std::size_t I = 0; I < Entries && Used + kEntry <= kPage; ++I, Used += kEntry) {
            // The added 1 keeps two keys from being equal; steps run from 1 to 40.
            Key += Random.Skewed(40) + 1;
            char Text[17];
            // Leading zeros make the order of the texts the order of the numbers. The array's 17th
            // byte holds the terminator, which is not written.
            std::snprintf(Text, sizeof Text, "%016llu", static_cast<unsigned long long>(Key));
            Out.Raw(Text, 16);
            Out.Binary<uint32_t>(static_cast<uint32_t>(Random.Below(1u << 24)));
        }
        Out.Fill(0, kPage - Used);
    }
}

// Shares the size out as 30, 20, 20 and 10 percent for the large files and 20 for the branches.
// All of them draw from one generator, so the order of these calls is part of the result.
void Records(const fs::path& Folder, uint64_t Bytes) {
    TRandom Random(kSeed);
    fs::create_directories(Folder / "tables");
    fs::create_directories(Folder / "indexes");
    fs::create_directories(Folder / "branches");
    // Three large tables carry most of the bytes; many small ones, one per
    // branch office, make the rest.
    Customers(Folder / "tables" / "CLIENTES.QXD", Bytes * 3 / 10, Random);
    Ledger(Folder / "tables" / "LANCAMEN.QXD", Bytes * 2 / 10, Random);
    Orders(Folder / "tables" / "PEDIDOS.QXD", Bytes * 2 / 10, Random);
    Index(Folder / "indexes" / "CLIENTES.QXI", Bytes / 10, Random);
    uint64_t Left = Bytes / 5;
    for (int Branch = 1; Left > 0; ++Branch) {
        // Each branch takes 16 to 512 KB, and the last takes whatever is left, which ends the
        // loop. The full Size is deducted although the two tables stop at whole records, so the
        // files total slightly less than Bytes.
        uint64_t Size = std::min<uint64_t>(Left, Random.Between(16 << 10, 512 << 10));
        char Name[32];
        std::snprintf(Name, sizeof Name, "FIL%03d", Branch);
        fs::create_directories(Folder / "branches" / Name);
        Customers(Folder / "branches" / Name / "CLIENTES.QXD", Size / 2, Random);
        Orders(Folder / "branches" / Name / "PEDIDOS.QXD", Size / 2, Random);
        Left -= Size;
    }
}

// Preallocated storage: pages that are mostly zero, some holding records.
void PageFile(const fs::path& Name, uint64_t Bytes, unsigned UsedOneIn, TRandom& Random) {
    constexpr std::size_t kPage = 8192;
    TOut Out(Name);
    while (Out.Size() + kPage <= Bytes) {
        // UsedOneIn 4 fills about a quarter of the pages and 16 about a sixteenth; it must not be
        // 0.
        if (Random.Below(UsedOneIn) != 0) {
            Out.Fill(0, kPage);
            continue;
        }
        std::size_t Used = Random.Between(64, kPage);
        std::string Content;
        while (Content.size() < Used)
            Content += Random.Pick(kFirstNames) + ";" + Random.Pick(kCities) + ";" + std::to_string(Random.Skewed(99999)) + ";";
        // The loop above overshoots Used by part of a record; cutting back makes the length exact
        // and may break the last record off in its middle. The fill below then completes the page,
        // with no bytes at all when Used is 8192.
        Content.resize(Used);
        Out.Raw(Content.data(), Content.size());
        Out.Fill(0, kPage - Used);
    }
}

// A log whose lines are padded with spaces to a fixed width.
void PaddedLog(const fs::path& Name, uint64_t Bytes, TRandom& Random) {
    constexpr std::size_t kLine = 512;
    static const std::vector<std::string> kEvents = {"conexao aceita", "conexao encerrada", "consulta executada",
                                                     "copia de seguranca iniciada", "indice reconstruido",
                                                     "usuario autenticado", "tempo esgotado na leitura"};
    TOut Out(Name);
    uint64_t Second = 0;
    while (Out.Size() + kLine <= Bytes) {
        Second += Random.Skewed(30);
        char Head[64];
        // The head is 15 characters while Second has up to 8 digits: the level is padded to 5, so
        // INFO and AVISO lines start their event in the same column.
        std::snprintf(Head, sizeof Head, "%08llu %-5s ", static_cast<unsigned long long>(Second),
                      Random.Below(20) == 0 ? "AVISO" : "INFO");
        std::string Line = Head + Random.Pick(kEvents) + " #" + std::to_string(Random.Below(100000));
        // Two bytes less than the line, for the carriage return and line feed that follow.
        Out.Text(Line, kLine - 2);
        Out.Raw("\r\n", 2);
    }
}

// An 8-bit picture of flat rectangles, as screens and logos are.
void Picture(const fs::path& Name, unsigned Width, unsigned Height, TRandom& Random) {
    std::vector<uint8_t> Pixels(static_cast<std::size_t>(Width) * Height, 0xFF);
    for (int Shape = 0; Shape < 40; ++Shape) {
        unsigned X = static_cast<unsigned>(Random.Below(Width)), Y = static_cast<unsigned>(Random.Below(Height));
        // Width and Height must be at least 16, or the upper bound falls below 8 and the range is
        // no longer valid.
        unsigned W = static_cast<unsigned>(Random.Between(8, Width / 2)), H = static_cast<unsigned>(Random.Between(8, Height / 2));
        uint8_t Colour = static_cast<uint8_t>(Random.Below(256));
        // The corner lies inside the picture but the far edges may not, so both are clipped. With
        // Width 200, X 180 and W 50, each row sets 20 pixels; unclipped, it would run into the
        // next row or past the buffer. Later shapes cover earlier ones.
        for (unsigned Row = Y; Row < std::min(Height, Y + H); ++Row)
            std::memset(&Pixels[static_cast<std::size_t>(Row) * Width + X], Colour, std::min(Width, X + W) - X);
    }
    TOut Out(Name);
    Out.Raw("BM", 2);
    // The pixels start after 54 bytes of headers (14 for the file, 40 for the picture) and a
    // palette of 256 entries of 4 bytes, 1024 in all.
    Out.Binary<uint32_t>(static_cast<uint32_t>(54 + 1024 + Pixels.size()));
    Out.Binary<uint32_t>(0);
    Out.Binary<uint32_t>(54 + 1024);
    Out.Binary<uint32_t>(40);
    Out.Binary<int32_t>(static_cast<int32_t>(Width));
    Out.Binary<int32_t>(static_cast<int32_t>(Height));
    Out.Binary<uint16_t>(1);
    Out.Binary<uint16_t>(8);
    // Six 4-byte header fields left at zero, among them the compression, which marks the pixels as
    // uncompressed.
    Out.Fill(0, 24);
    // A grey palette: entry 0x80 is written as 80 80 80 00, the three colours equal and the fourth
    // byte zero.
    for (unsigned C = 0; C < 256; ++C) Out.Binary<uint32_t>(C * 0x010101u);
    Out.Raw(Pixels.data(), Pixels.size());
}

void Runs(const fs::path& Folder, uint64_t Bytes) {
    TRandom Random(kSeed + 1);
    fs::create_directories(Folder / "storage");
    fs::create_directories(Folder / "log");
    fs::create_directories(Folder / "images");
    PageFile(Folder / "storage" / "ARQUIVO.QXS", Bytes * 3 / 10, 4, Random);
    PageFile(Folder / "storage" / "TEMP.QXS", Bytes / 10, 16, Random);
    {
        // The block closes this file before the log is begun.
        TOut Empty(Folder / "storage" / "RESERVA.QXS");
        Empty.Fill(0, Bytes / 20);
    }
    PaddedLog(Folder / "log" / "SERVIDOR.LOG", Bytes * 3 / 10, Random);
    // What the shares above leave, about a quarter, goes to pictures. Subtracting the same
    // expressions brings the remainders of the divisions here too.
    uint64_t Left = Bytes - Bytes * 3 / 10 - Bytes / 10 - Bytes / 20 - Bytes * 3 / 10;
    for (int N = 1; Left > 0; ++N) {
        // Clearing the two low bits makes the width a multiple of 4 (1023 becomes 1020). BMP rows
        // must fill whole groups of 4 bytes, and Picture writes its rows without padding.
        unsigned Width = static_cast<unsigned>(Random.Between(200, 1024)) & ~3u;
        unsigned Height = static_cast<unsigned>(Random.Between(100, 768));
        uint64_t Size = 54 + 1024 + static_cast<uint64_t>(Width) * Height;
        // The first picture that does not fit ends the set, so a remainder smaller than that
        // picture stays unwritten.
        if (Size > Left) break;
        char Name[32];
        std::snprintf(Name, sizeof Name, "TELA%03d.BMP", N);
        Picture(Folder / "images" / Name, Width, Height, Random);
        Left -= Size;
    }
}

}  // namespace

// Returns 2 for a wrong call; a file that cannot be created ends the program with 1 from inside
// TOut.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: corpus_gen records|runs FOLDER MEGABYTES\n", stderr);
        return 2;
    }
    std::string Kind = argv[1];
    // A megabyte is 2^20 bytes here: 100 gives 104857600.
    uint64_t Bytes = std::strtoull(argv[3], nullptr, 10) << 20;
    if (Kind == "records") {
        Records(argv[2], Bytes);
    } else if (Kind == "runs") {
        Runs(argv[2], Bytes);
    } else {
        std::fputs("corpus_gen: the kind is records or runs\n", stderr);
        return 2;
    }
    return 0;
}
