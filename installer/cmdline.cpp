#include "installer/cmdline.h"

#include <cstddef>

#include "platform/cp1252.h"

namespace {

bool Blank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string Lower(std::string Text) {
    for (char& C : Text) C = Cp1252Lower(C);
    return Text;
}

// One word of the line: quotes group spaces and are dropped, wherever they
// stand ("/DIR=C:\a b" and /DIR="C:\a b" are the same word). A quote left
// open runs to the end of the line.
std::string NextWord(const std::string& Text, std::size_t& At) {
    std::string Word;
    bool Quoted = false;
    while (At < Text.size() && (Quoted || !Blank(Text[At]))) {
        if (Text[At] == '"')
            Quoted = !Quoted;
        else
            Word += Text[At];
        ++At;
    }
    return Word;
}

std::string TrimRight(std::string Text) {
    while (!Text.empty() && Blank(Text.back())) Text.pop_back();
    return Text;
}

// A name with a control character in it is no file's: the system would cut
// it short at a zero byte, and the folder installed into would not be the
// one read and logged.
bool PlainName(const std::string& Name) {
    for (char C : Name)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) return false;
    return true;
}

// A value given with its switch must say something: /DIR= alone would name
// no folder, and installing into "" is no one's wish.
bool TakeValue(const std::string& Word, std::size_t NameLength, std::string& Value) {
    Value = Word.substr(NameLength);
    return !Value.empty() && PlainName(Value);
}

// A number of seconds to wait: digits only, at most an hour.
bool TakeSeconds(const std::string& Word, std::size_t NameLength, unsigned& Seconds) {
    const std::string Digits = Word.substr(NameLength);
    if (Digits.empty() || Digits.size() > 4 || Digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned Value = static_cast<unsigned>(std::stoul(Digits));
    if (Value > kMaxCloseTimeout) return false;
    Seconds = Value;
    return true;
}

// Switches that only mean something beside another one, and switches that
// say opposite things.
bool Finish(TCommandLine& Result, std::string& Error) {
    auto Refuse = [&](bool When, const char* Word, const char* Conflict) {
        if (!Error.empty() || !When) return;
        Error = Word;
        Result.Conflict = Conflict;
    };
    Refuse(Result.Purge && !Result.Uninstall, "/PURGE", "/PURGE sem /UNINSTALL");
    Refuse(Result.ForceCloseServer && !Result.CloseServer, "/FORCECLOSESERVER", "/FORCECLOSESERVER sem /CLOSESERVER");
    Refuse(Result.HasCloseTimeout && !Result.CloseServer, "/CLOSETIMEOUT", "/CLOSETIMEOUT sem /CLOSESERVER");
    Refuse(Result.Repair && Result.Force, "/FORCE", "/REPAIR com /FORCE");
    Refuse(Result.Repair && Result.Uninstall, "/REPAIR", "/REPAIR com /UNINSTALL");
    Refuse(Result.Force && Result.Uninstall, "/FORCE", "/FORCE com /UNINSTALL");
    return Error.empty();
}

}  // namespace

bool ParseCommandLine(const std::string& Text, TCommandLine& Result, std::string& Error) {
    Result = TCommandLine();
    Error.clear();
    std::size_t At = 0;
    while (true) {
        while (At < Text.size() && Blank(Text[At])) ++At;
        if (At >= Text.size()) return Finish(Result, Error);

        // /D= is read raw to the end of the line: its folder may hold spaces
        // without quotes, and anything after it belongs to the folder.
        if (At + 3 <= Text.size() && Lower(Text.substr(At, 3)) == "/d=") {
            std::string Dir = TrimRight(Text.substr(At + 3));
            if (Dir.size() >= 2 && Dir.front() == '"' && Dir.back() == '"') Dir = Dir.substr(1, Dir.size() - 2);
            if (Dir.empty() || !PlainName(Dir)) {
                if (Error.empty()) Error = Text.substr(At);
                return false;
            }
            Result.HasDir = true;
            Result.Dir = Dir;
            return Finish(Result, Error);
        }

        const std::size_t Start = At;
        const std::string Word = NextWord(Text, At);
        const std::string Name = Lower(Word);
        std::string Value;
        bool Known = true;
        if (Name == "/silent")
            Result.UiLevel = Result.UiLevel == ulVerySilent ? ulVerySilent : ulSilent;
        else if (Name == "/verysilent" || Name == "/s")
            Result.UiLevel = ulVerySilent;
        else if (Name == "/suppressmsgboxes")
            Result.SuppressMsgBoxes = true;
        else if (Name.rfind("/dir=", 0) == 0 && TakeValue(Word, 5, Value))
            Result.HasDir = true, Result.Dir = Value;
        else if (Name == "/log")
            Result.HasLog = true, Result.LogFile.clear();
        else if (Name.rfind("/log=", 0) == 0 && TakeValue(Word, 5, Value))
            Result.HasLog = true, Result.LogFile = Value;
        else if (Name == "/nolaunch")
            Result.NoLaunch = true;
        else if (Name == "/uninstall")
            Result.Uninstall = true;
        else if (Name == "/purge")
            Result.Purge = true;
        else if (Name == "/allusers")
            Result.AllUsers = true;
        else if (Name == "/closeserver")
            Result.CloseServer = true;
        else if (Name == "/forcecloseserver")
            Result.ForceCloseServer = true;
        else if (Name.rfind("/closetimeout=", 0) == 0 && TakeSeconds(Word, 14, Result.CloseTimeout))
            Result.HasCloseTimeout = true;
        else if (Name == "/repair")
            Result.Repair = true;
        else if (Name == "/force")
            Result.Force = true;
        else if (Name == "/?" || Name == "/help")
            Result.Help = true;
        else if (Name == "/norestart")
            ;  // nothing this installer does needs a restart; tools pass it by habit
        else
            Known = false;
        // The rest is still read: a silent run must stay silent even when it
        // fails on its command line.
        if (!Known && Error.empty()) Error = TrimRight(Text.substr(Start, At - Start));
    }
}
