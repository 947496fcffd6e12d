// Texts of the file and folder services, in code page 1252, byte for byte as
// the class library that the system was built on shows them.
#pragma once

namespace PlatformText {
inline constexpr const char* CannotOpenFile = "Imposs\xEDvel abrir arquivo %s";
inline constexpr const char* CannotCreateFile = "Imposs\xEDvel criar arquivo %s";
inline constexpr const char* StreamReadError = "Erro lendo um Stream";
inline constexpr const char* StreamWriteError = "Erro gravando um Stream";
inline constexpr const char* CannotCreateDir = "Imposs\xEDvel criar diret\xF3rio";
inline constexpr const char* InfoCaption = "Informa\xE7\xE3o";
inline constexpr const char* ButtonOK = "OK";
inline constexpr const char* ButtonCancel = "Cancelar";
// The shell's link object lacks an interface it is asked for.
inline constexpr const char* InterfaceNotSupported = "Interface not supported";
// A failure of the component-object library that the system has no text for (eight hex digits).
inline constexpr const char* OleError = "OLE error %s";
// Our own: why the host refused, in plain words, beside the messages above.
inline constexpr const char* CauseDiskFull = "disco cheio";
inline constexpr const char* CauseQuota = "cota de disco esgotada";
inline constexpr const char* CauseTooBig = "arquivo grande demais para o disco";
inline constexpr const char* CauseDenied = "permiss\xE3o negada";
inline constexpr const char* CauseReadOnly = "disco protegido contra grava\xE7\xE3o";
inline constexpr const char* CauseNameTooLong = "nome longo demais";
inline constexpr const char* CauseNotAFolder = "parte do caminho n\xE3o \xE9 uma pasta";
inline constexpr const char* CauseIsAFolder = "existe uma pasta com este nome";
inline constexpr const char* CauseNotFound = "n\xE3o encontrado";
inline constexpr const char* CauseInUse = "arquivo em uso";
inline constexpr const char* CauseDevice = "erro do disco";
// Our own: a name that leads elsewhere, which the installer never follows.
inline constexpr const char* CauseLink = "\xE9 um link ou uma jun\xE7\xE3o";
// Our own: a file that has another name elsewhere too (a hard link).
inline constexpr const char* CauseOtherName = "o arquivo tem outro nome em outra pasta";
// Our own: a device, a pipe or anything else that is neither a plain file nor a folder.
inline constexpr const char* CauseNotPlain = "n\xE3o \xE9 um arquivo comum nem uma pasta";
// Our own: a name that is not one plain name of a folder.
inline constexpr const char* CauseBadName = "nome inv\xE1lido";
// Our own: a program to be started as the account of a process that could not be read.
inline constexpr const char* CauseUnknownAccount = "conta do processo desconhecida";
// Our own: an error of the system with no text of ours (its number follows).
inline constexpr const char* CauseSystemCode = "erro %s do sistema";
}  // namespace PlatformText
