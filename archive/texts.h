// What the archive component shows, in code page 1252.
#pragma once

namespace ArchiveText {
inline constexpr const char* CannotReadArchive = "N\xE3o foi poss\xEDvel ler o arquivo !";
inline constexpr const char* BadCompression = "Tipo de compacta\xE7\xE3o inv\xE1lida !";
inline constexpr const char* InsertDisk =
    "Por favor insira o Disco n\xBA [ %s ] e pressione \"OK\" para continuar.";
inline constexpr const char* NotValidInteger = "'%s' is not a valid integer value";
// Separates "cannot read" from the failure's own message: two carriage returns, no line feed.
inline constexpr const char* FailureSeparator = "\r\r";

// Our own, for damage that the format's rules forbid.
inline constexpr const char* MalformedBlock = "Bloco compactado danificado !";
inline constexpr const char* UnsafeName = "Nome de arquivo inv\xE1lido no arquivo compactado: %s";
// Causes handed to OnFileFailed.
inline constexpr const char* NameRefused = "nome recusado: sairia da pasta de destino ou n\xE3o \xE9 um arquivo comum";
inline constexpr const char* FolderNotMade = "Imposs\xEDvel criar diret\xF3rio %s";
inline constexpr const char* Interrupted = "restaura\xE7\xE3o interrompida antes do fim do arquivo";
inline constexpr const char* AlreadyRunning = "Uma restaura\xE7\xE3o j\xE1 est\xE1 em andamento !";
inline constexpr const char* VolumeTooSmall = "Tamanho de volume pequeno demais para o arquivo compactado";
inline constexpr const char* VolumeLoop = "O volume %s j\xE1 foi lido: os volumes voltam a um disco anterior";
// After the stream's read failure (PlatformText::StreamReadError) met inside
// a volume, one cut short or on a disk that fails: the volume it was reading,
// so that the person knows which disk to look at.
inline constexpr const char* InVolume = ": %s";
inline constexpr const char* TooManyVolumes = "O arquivo compactado precisa de mais de 999 volumes";
// Checked media: a volume that differs from its set's manifest, and a
// manifest that cannot be read. The disk number first, then the volume's name.
inline constexpr const char* VolumeDamaged =
    "O Disco n\xBA [ %s ] (%s) est\xE1 danificado ou n\xE3o \xE9 o disco certo !";
inline constexpr const char* ManifestDamaged = "A lista de verifica\xE7\xE3o dos discos est\xE1 danificada !";
// Why a manifest is refused, on the line after ManifestDamaged: the line,
// counted from 1 over every line of the text, and the reason.
inline constexpr const char* ManifestLine = "linha %s: %s";
// The reasons; a "%s" stands for the name the line gives.
inline constexpr const char* LineNotASum =
    "n\xE3o \xE9 uma linha de soma: \"<soma>  NOME\", \"<soma> *NOME\" ou \"SHA256 (NOME) = <soma>\", "
    "a soma com 64 d\xEDgitos hexadecimais";
inline constexpr const char* LineSumLength = "a soma tem %s d\xEDgitos hexadecimais, e n\xE3o 64";
inline constexpr const char* LineOtherSum = "a soma \xE9 %s, e n\xE3o SHA256";
// Neither sha256sum nor shasum writes a tab there (and shasum's check refuses one).
inline constexpr const char* LineTab =
    "soma e nome separados por tabula\xE7\xE3o: o sha256sum os separa com dois espa\xE7os ou com espa\xE7o e asterisco";
inline constexpr const char* LineSeparator =
    "soma e nome n\xE3o est\xE3o separados por dois espa\xE7os nem por espa\xE7o e asterisco";
inline constexpr const char* LineNoName = "falta o nome do volume";
inline constexpr const char* LineControl = "o nome tem um caractere de controle";
inline constexpr const char* LineFolder =
    "o nome %s traz uma pasta ou uma unidade: a lista s\xF3 nomeia volumes que est\xE3o ao lado dela";
inline constexpr const char* LineNotAFile = "o nome %s n\xE3o \xE9 o de um arquivo";
inline constexpr const char* LineNotCp1252 = "a linha tem caracteres fora do c\xF3""digo de p\xE1gina 1252";
inline constexpr const char* LineBadSize = "\"# size\" pede o n\xFAmero de bytes e o nome do volume";
inline constexpr const char* LineSizeOfNone = "tamanho do volume %s, que a lista n\xE3o traz";
inline constexpr const char* LineSizeTwice = "segundo tamanho do volume %s";
inline constexpr const char* LineBadVersion =
    "vers\xE3o inv\xE1lida: de 1 a 32 letras, d\xEDgitos, '.', '-' e '+', come\xE7""ando por letra ou d\xEDgito";
inline constexpr const char* LineVersionTwice = "segunda vers\xE3o";
// A text with no line of a volume at all (said without a line).
inline constexpr const char* ManifestEmpty = "a lista n\xE3o traz a soma de nenhum volume";
// Lines that are not one set's volumes, each with the volume it names.
inline constexpr const char* ManifestVolumeTwice =
    "A lista de verifica\xE7\xE3o dos discos traz o volume %s mais de uma vez !";
inline constexpr const char* ManifestForeignVolume =
    "A lista de verifica\xE7\xE3o dos discos traz %s, que n\xE3o \xE9 um volume deste conjunto !";
inline constexpr const char* ManifestLacksVolume = "A lista de verifica\xE7\xE3o dos discos n\xE3o traz o volume %s !";
inline constexpr const char* ManifestGap =
    "A lista de verifica\xE7\xE3o dos discos pula o volume %s: a numera\xE7\xE3o dos volumes tem uma lacuna !";
// The first line of a manifest, for the person who opens it.
inline constexpr const char* ManifestHeading = "# SHA-256 dos volumes; confira com: sha256sum -c\n";
// Sealing a program file.
inline constexpr const char* NotAProgram = "%s n\xE3o \xE9 um programa do Windows";
inline constexpr const char* SignedAlready = "%s j\xE1 est\xE1 assinado: sele o programa antes de assin\xE1-lo";
// Where a file is made before it takes its own name.
inline constexpr const char* WorkSuffix = ".$$$";
}  // namespace ArchiveText
