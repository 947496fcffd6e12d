// Code page 1252, the system's text, to and from UTF-8, the host's.
#pragma once

#include <string>

std::string Cp1252ToUtf8(const std::string& Text);
// False when Text is not valid UTF-8 or holds a character that code page 1252
// cannot represent; Result is then unspecified.
bool Utf8ToCp1252(const std::string& Text, std::string& Result);
// Lower case of one code page 1252 character (ASCII and the accented letters).
char Cp1252Lower(char C);
// The same to and from UTF-16, the text of the system's native calls. False
// when Text holds a character (or a lone surrogate) that code page 1252
// cannot represent; Result is then unspecified.
std::u16string Cp1252ToUtf16(const std::string& Text);
bool Utf16ToCp1252(const std::u16string& Text, std::string& Result);
