// The shell on a Linux desktop: programs start through posix_spawn in their
// working folder, documents open through xdg-open, and the start-up shortcut
// is an entry in the user's autostart folder, named as the shortcut is with
// ".desktop" in place of ".lnk".
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/shell_record.h"
#include "platform/shell.h"
#include "platform/shortcut_file.h"

extern char** environ;

namespace posix {
namespace {

TShellRecord*& CurrentRecord() {
    static TShellRecord* Record = nullptr;
    return Record;
}

// A string value of a desktop entry: backslashes and line breaks escaped.
std::string EntryValue(const std::string& Text) {
    std::string Out;
    for (char C : Text) {
        if (C == '\\')
            Out += "\\\\";
        else if (C == '\n')
            Out += "\\n";
        else if (C == '\r')
            Out += "\\r";
        else if (C == '\t')
            Out += "\\t";
        else
            Out += C;
    }
    return Out;
}

// One argument of an Exec key: quoted, with the characters that stay special
// inside quotes escaped, and "%" doubled so it is no field code.
std::string ExecArgument(const std::string& Arg) {
    std::string Out = "\"";
    for (char C : Arg) {
        if (C == '"' || C == '`' || C == '$' || C == '\\') Out += '\\';
        Out += C;
        if (C == '%') Out += '%';
    }
    return Out + "\"";
}

}  // namespace

void SetShellRecord(TShellRecord* Record) { CurrentRecord() = Record; }

std::vector<std::string> CommandLineArguments(const std::string& Params) {
    std::vector<std::string> Args;
    std::size_t I = 0;
    while (I < Params.size()) {
        while (I < Params.size() && (Params[I] == ' ' || Params[I] == '\t')) ++I;
        if (I >= Params.size()) break;
        std::string Arg;
        bool Quoted = false;
        while (I < Params.size() && (Quoted || (Params[I] != ' ' && Params[I] != '\t'))) {
            std::size_t Slashes = 0;
            while (I < Params.size() && Params[I] == '\\') ++Slashes, ++I;
            if (I < Params.size() && Params[I] == '"') {
                // 2n backslashes and a quote: n backslashes, and the quote opens
                // or closes; 2n + 1: n backslashes and a quote of the argument.
                Arg.append(Slashes / 2, '\\');
                if (Slashes % 2) {
                    Arg += '"';
                } else if (Quoted && I + 1 < Params.size() && Params[I + 1] == '"') {
                    Arg += '"';  // "" inside quotes is a quote, as Windows reads it
                    ++I;
                } else {
                    Quoted = !Quoted;
                }
                ++I;
            } else {
                Arg.append(Slashes, '\\');
                if (I < Params.size() && (Quoted || (Params[I] != ' ' && Params[I] != '\t'))) Arg += Params[I++];
            }
        }
        Args.push_back(Arg);
    }
    return Args;
}

std::string DesktopEntry(const std::string& Name, const std::string& Target, const std::string& Folder) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + EntryValue(Name) + "\n"
           "Exec=" + EntryValue(ExecArgument(Target)) + "\n"
           "Path=" + EntryValue(Folder) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace posix

using posix::CurrentRecord;

void LaunchProgram(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                   int ShowCmd) {
    const std::string Program = posix::HostPath(FileName);
    std::vector<std::string> Args;
    struct stat St;
    if (stat(Program.c_str(), &St) != 0) {
        // Nothing by that name: nothing to start or open, as the shell finds too.
        if (CurrentRecord()) CurrentRecord()->Launches.push_back({FileName, Params, DefaultDir, ShowCmd, -1});
        return;
    }
    const bool Runnable = S_ISREG(St.st_mode) && access(Program.c_str(), X_OK) == 0;
    // What cannot run by itself is a document: the desktop opens it with its program.
    if (!Runnable) Args.push_back("xdg-open");
    Args.push_back(Program);
    for (const std::string& A : posix::CommandLineArguments(Params)) Args.push_back(Cp1252ToUtf8(A));
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    if (!DefaultDir.empty()) posix_spawn_file_actions_addchdir_np(&Actions, posix::HostPath(DefaultDir).c_str());
    pid_t Pid = -1;
    int Failed = Runnable ? posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ)
                          : posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Failed) Pid = -1;
    if (CurrentRecord()) CurrentRecord()->Launches.push_back({FileName, Params, DefaultDir, ShowCmd, Pid});
}

std::string UserProgramsFolder() { return CurrentRecord() ? CurrentRecord()->ProgramsFolder : std::string(); }

std::string UserStartupFolder() {
    if (CurrentRecord()) return CurrentRecord()->StartupFolder;
    const char* Config = std::getenv("XDG_CONFIG_HOME");
    const char* Home = std::getenv("HOME");
    std::string Folder = Config && *Config ? std::string(Config) : Home && *Home ? std::string(Home) + "/.config" : "";
    return Folder.empty() ? Folder : SystemPathFromHost(Folder + "/autostart");
}

TComInit::TComInit() : FReady(false) {}
TComInit::~TComInit() = default;

struct TShellLink::TImpl {
    std::string Target;
    std::string WorkingDirectory;
};

namespace {

// A string value of a desktop entry as written by EntryValue, read back.
std::string ValueText(const std::string& Value) {
    std::string Out;
    for (std::size_t I = 0; I < Value.size(); ++I) {
        if (Value[I] != '\\' || I + 1 == Value.size()) {
            Out += Value[I];
            continue;
        }
        const char Next = Value[++I];
        Out += Next == 'n' ? '\n' : Next == 'r' ? '\r' : Next == 't' ? '\t' : Next;
    }
    return Out;
}

// The one quoted argument that ExecArgument wrote, read back.
std::string ExecText(const std::string& Exec) {
    if (Exec.size() < 2 || Exec.front() != '"' || Exec.back() != '"') return std::string();
    std::string Out;
    for (std::size_t I = 1; I + 1 < Exec.size(); ++I) {
        char C = Exec[I];
        if (C == '\\' && I + 2 < Exec.size()) C = Exec[++I];
        else if (C == '%' && I + 2 < Exec.size() && Exec[I + 1] == '%') ++I;
        Out += C;
    }
    return Out;
}

}  // namespace

TShellLink::TShellLink() : FImpl(std::make_unique<TImpl>()) {
    if (CurrentRecord() && !CurrentRecord()->LinkFailure.empty()) throw Exception(CurrentRecord()->LinkFailure);
}

TShellLink::~TShellLink() = default;

void TShellLink::SetPath(const std::string& Target) { FImpl->Target = Target; }

void TShellLink::SetWorkingDirectory(const std::string& Dir) { FImpl->WorkingDirectory = Dir; }

bool TShellLink::Save(const std::string& LinkFileName, std::string& Cause) {
    const std::string Name = Cp1252ToUtf8(ChangeFileExt(ExtractFileName(LinkFileName), ""));
    const bool Saved = WriteShortcutFile(
        LinkFileName, posix::DesktopEntry(Name, posix::HostPath(FImpl->Target), posix::HostPath(FImpl->WorkingDirectory)),
        Cause);
    if (CurrentRecord()) CurrentRecord()->Links.push_back({LinkFileName, FImpl->Target, FImpl->WorkingDirectory, Saved});
    return Saved;
}

// A shortcut is an autostart entry of the same name.
std::string ShortcutFileName(const std::string& LinkFileName) { return ChangeFileExt(LinkFileName, ".desktop"); }

bool ShortcutBytesLeadTo(const std::string& Bytes, const std::string& Program) {
    std::string::size_type At = 0;
    while (At < Bytes.size()) {
        std::string::size_type End = Bytes.find('\n', At);
        const std::string Line = Bytes.substr(At, End == std::string::npos ? std::string::npos : End - At);
        if (Line.rfind("Exec=", 0) == 0) return ExecText(ValueText(Line.substr(5))) == posix::HostPath(Program);
        if (End == std::string::npos) break;
        At = End + 1;
    }
    return false;
}

// Here a program has the rights of whoever started it: none are asked for.
int RunElevated(const std::string&, const std::string&) { return -1; }

// A running program's file goes like any other here: the program keeps its
// image until it ends.
TProgramRemoval RemoveProgramFile(const std::string& FileName) {
    return unlink(posix::HostPath(FileName).c_str()) == 0 || errno == ENOENT ? prRemoved : prNotRemoved;
}
