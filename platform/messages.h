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
}  // namespace PlatformText
