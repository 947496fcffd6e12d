// Any bytes as setup.exe's command line. The properties: no crash; a line is
// refused exactly when a word of it is named as the offending one, and that
// word is part of the line (or is the name of a switch that needs another,
// or contradicts one); a folder or log file that is taken is not empty and
// holds no control character (the system would cut a name short at a zero
// byte, so the folder used would not be the one read and logged); a line
// taken never holds a switch without the one it needs, nor two that say
// opposite things; the wait for a running server is never longer than an hour.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/cmdline.h"

namespace {

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_cmdline: %s\n", What.c_str());
    std::abort();
}

bool Plain(const std::string& Name) {
    for (char C : Name)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    TCommandLine Line;
    std::string Error;
    const bool Understood = ParseCommandLine(Text, Line, Error);
    if (Understood != Error.empty()) Fail("understood, and yet a word is named as wrong (or the reverse)");
    const bool Named = Error == "/PURGE" || Error == "/FORCECLOSESERVER" || Error == "/CLOSETIMEOUT" ||
                       Error == "/REPAIR" || Error == "/FORCE";
    if (!Error.empty() && Text.find(Error) == std::string::npos && !Named)
        Fail("the word named as wrong is not on the line: " + Error);
    if (Line.HasDir && (Line.Dir.empty() || !Plain(Line.Dir))) Fail("a folder that names no folder: " + Line.Dir);
    if (Line.HasLog && !Plain(Line.LogFile)) Fail("a log file with a control character: " + Line.LogFile);
    if (Understood && Line.Purge && !Line.Uninstall) Fail("/PURGE taken without /UNINSTALL");
    if (Understood && (Line.ForceCloseServer || Line.HasCloseTimeout) && !Line.CloseServer)
        Fail("a way to close the server taken without /CLOSESERVER");
    if (Understood && Line.Repair && Line.Force) Fail("/REPAIR and /FORCE taken together");
    if (Understood && Line.Uninstall && (Line.Repair || Line.Force)) Fail("a repeat-run switch taken for a removal");
    if (Line.CloseTimeout > kMaxCloseTimeout) Fail("a wait longer than an hour: " + std::to_string(Line.CloseTimeout));
    if (!Line.HasCloseTimeout && Line.CloseTimeout != 30) Fail("a wait that nobody asked for");
    return 0;
}
