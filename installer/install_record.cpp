// The record's file: its lines, the rules every line must keep, and writing
// steps to the disk through the installation folder held open.
#include "installer/install_record.h"

#include <algorithm>
#include <cctype>

#include "archive/manifest.h"
#include "archive/safe_names.h"
#include "installer/install_folder.h"
#include "installer/registration.h"
#include "installer/texts.h"
#include "platform/account.h"
#include "platform/cp1252.h"
#include "platform/host.h"
#include "platform/known_folders.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/security.h"
#include "platform/shell.h"

namespace {

namespace T = InstallerText;
namespace R = InstallerText::RecordRule;

constexpr const char* kHeader = "Quorvex Setup install record 2";
constexpr const char* kFirstHeader = "Quorvex Setup install record 1";
// A name longer than this is no name the installer records; the work names
// it makes from one ("name.<tag>.~qx.$$$") are up to kWorkRoom longer.
constexpr std::size_t kMaxName = 200;
constexpr std::size_t kWorkRoom = 32;
// How long a run waits for another that holds the record, in steps of 100 ms.
constexpr int kBusyTries = 50;

struct TKindName {
    TStepKind Kind;
    const char* Name;
};
constexpr TKindName kKinds[] = {
    {skBegin, "BEGIN"},     {skHome, "HOME"},       {skFolder, "FOLDER"},   {skStaging, "STAGING"},
    {skFile, "FILE"},       {skReplace, "REPLACE"}, {skShortcut, "SHORTCUT"}, {skEntry, "ENTRY"},
    {skMove, "MOVE"},       {skSetWhole, "SETWHOLE"}, {skCommit, "COMMIT"}, {skDone, "DONE"},
    {skUndone, "UNDONE"},   {skServer, "SERVER"},
};

std::vector<std::string> SplitTabs(const std::string& Line) {
    std::vector<std::string> Fields;
    std::string::size_type At = 0;
    for (;;) {
        std::string::size_type Tab = Line.find('\t', At);
        Fields.push_back(Line.substr(At, Tab == std::string::npos ? std::string::npos : Tab - At));
        if (Tab == std::string::npos) return Fields;
        At = Tab + 1;
    }
}

bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

bool StartsWithText(const std::string& Text, const std::string& Prefix) {
    return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

// A program's SHA-256 as the record keeps it: 64 lower-case hex digits.
bool ValidSum(const std::string& Sum) {
    if (Sum.size() != 64) return false;
    for (char C : Sum)
        if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) return false;
    return true;
}

bool ValidTag(const std::string& Tag) {
    if (Tag.size() != 16) return false;
    for (char C : Tag)
        if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) return false;
    return true;
}

// A start-up shortcut: a place the system resolves for this run. A record
// of the first releases named it by its whole name, read only when that is
// this run's own shortcut of a place.
std::string ShortcutPlace(const std::string& Field, const TRecordRules& Rules) {
    if (Field == "user" || Field == "common") return Rules.ShortcutOf(Field).empty() ? std::string() : Field;
    return Rules.PlaceOf(Field);
}

// Why a line is not acted on, with the line's number.
[[noreturn]] void Refuse(const std::string& Folder, int Line, const char* Why) {
    std::string Message = FormatMessage1(T::RecordBroken, Folder + T::RecordFile);
    Message += " (" + FormatMessage1(T::RecordLine, std::to_string(Line)) + ": " + Why + ").\r" + T::RecordWhatToDo;
    throw TRecordRefused(TRecordRefused::rrBroken, Message);
}

// A whole path of a record of the first version, as a name relative to the
// folder; false when it lies elsewhere.
bool RelativeOf(const std::string& Whole, const std::string& Folder, std::string& Relative) {
    if (!StartsWithText(Whole, Folder) || Whole.size() == Folder.size()) return false;
    Relative = Whole.substr(Folder.size());
    return true;
}

// What one line says, checked; raises for a line that breaks a rule.
TRecordStep ParseLine(const std::string& Text, int Number, int Version, const std::string& Folder,
                      const TRecordRules& Rules) {
    std::vector<std::string> Fields = SplitTabs(Text);
    TRecordStep Step;
    Step.Line = Number;
    bool Known = false;
    for (const TKindName& K : kKinds)
        if (Fields[0] == K.Name) {
            Step.Kind = K.Kind;
            Known = true;
        }
    if (!Known) Refuse(Folder, Number, R::UnknownLine);
    auto Fieldcount = [&](std::size_t Least, std::size_t Most) {
        if (Fields.size() < Least || Fields.size() > Most) Refuse(Folder, Number, R::UnknownLine);
    };
    auto Name = [&](const std::string& Field) {
        std::string Relative = Field;
        if (Version == 1 && !RelativeOf(Field, Folder, Relative)) Refuse(Folder, Number, R::Outside);
        std::string Why;
        if (!ConfinedName(Relative, Why)) Refuse(Folder, Number, Why.c_str());
        if (Relative.size() > kMaxName) Refuse(Folder, Number, R::BadName);
        return Relative;
    };
    auto Tag = [&](const std::string& Field) {
        if (!ValidTag(Field)) Refuse(Folder, Number, R::BadTag);
        return Field;
    };
    auto OneOf = [&](const std::string& Field, std::initializer_list<const char*> Values) {
        for (const char* V : Values)
            if (Field == V) return Field;
        Refuse(Folder, Number, R::UnknownValue);
    };
    switch (Step.Kind) {
        case skBegin:
            Fieldcount(2, Version == 1 ? 2 : 3);
            Step.Mode = OneOf(Fields[1], {"fresh", "upgrade", "uninstall", "uninstall-purge"});
            if (Fields.size() == 3) Step.Scope = OneOf(Fields[2], {"machine", "user"});
            break;
        case skHome:
            // How many folders right above it the run made too (one digit).
            Fieldcount(1, 2);
            if (Fields.size() == 2) {
                if (Fields[1].size() != 1 || Fields[1][0] < '1' || Fields[1][0] > '9') Refuse(Folder, Number, R::UnknownValue);
                Step.Size = static_cast<uint32_t>(Fields[1][0] - '0');
            }
            break;
        case skSetWhole:
        case skCommit:
        case skDone:
        case skUndone: Fieldcount(1, 1); break;
        case skFolder:
            Fieldcount(2, 2);
            if (Version == 1) {
                // The first version named the folder itself and the ones above it that a run made.
                const std::string Home = ExcludeTrailingBackslash(Folder);
                if (SameText(Fields[1], Home)) {
                    Step.Kind = skHome;
                    break;
                }
                if (StartsWithText(Home, IncludeTrailingBackslash(Fields[1]))) {
                    Step.Line = -1;  // a folder above it: never acted on, read past
                    break;
                }
            }
            Step.Path = Name(Fields[1]);
            if (Step.Path.find('\\') != std::string::npos) Refuse(Folder, Number, R::BadName);
            break;
        case skStaging:
            Fieldcount(2, 2);
            if (Version == 1) {
                Step.Path = Name(Fields[1]);
                if (!StartsWithText(Step.Path, T::StagingFolder) || Step.Path.find('\\') != std::string::npos)
                    Refuse(Folder, Number, R::BadName);
            } else {
                Step.Tag = Tag(Fields[1]);
            }
            break;
        case skFile:
        case skReplace:
        case skMove:
            if (Version == 1) {
                Fieldcount(Step.Kind == skFile ? 2 : 3, Step.Kind == skFile ? 2 : 3);
                Step.Path = Name(Fields[1]);
                if (Step.Kind != skFile) {
                    Step.Aside = Name(Fields[2]);
                    // Kept beside the file, under its name and a suffix.
                    if (!StartsWithText(Step.Aside, Step.Path + T::AsideSuffix)) Refuse(Folder, Number, R::BadName);
                }
            } else {
                // A file placed may say what it holds: a program's sum.
                Fieldcount(3, Step.Kind == skMove ? 3 : 4);
                Step.Path = Name(Fields[1]);
                Step.Tag = Tag(Fields[2]);
                if (Fields.size() == 4) {
                    if (!ValidSum(Fields[3])) Refuse(Folder, Number, R::BadSum);
                    Step.Sum = Fields[3];
                }
            }
            break;
        case skShortcut:
            Fieldcount(3, Version == 1 ? 3 : 4);
            Step.Place = ShortcutPlace(Fields[1], Rules);
            if (Step.Place.empty()) Refuse(Folder, Number, R::NotAStartup);
            Step.Path = Rules.ShortcutOf(Step.Place);
            Step.Mode = OneOf(Fields[2], {"new", "earlier", "remove"});
            // The earlier shortcut's file is kept under a name of the step's own.
            if (Fields.size() == 4) Step.Tag = Tag(Fields[3]);
            if (Version == 2 && Step.Mode == "earlier" && Step.Tag.empty()) Refuse(Folder, Number, R::BadTag);
            break;
        case skServer: {
            // The server a run closed: only the installed server's program,
            // started again as data says: in a session, as an account, in a
            // folder inside the installation, with arguments as data.
            if (Version == 1) Refuse(Folder, Number, R::UnknownLine);
            Fieldcount(6, 6);
            Step.Path = Name(Fields[1]);
            if (!SameText(Step.Path, T::ServerProgram)) Refuse(Folder, Number, R::NotTheServer);
            Step.Path = T::ServerProgram;
            if (Fields[2].empty() || Fields[2].size() > 10 || Fields[2].find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(Fields[2]) > 0xFFFFFFFFull)
                Refuse(Folder, Number, R::UnknownValue);
            Step.Session = static_cast<uint32_t>(std::stoull(Fields[2]));
            if (Fields[3].empty() || !RecordableText(Fields[3], kMaxAccount)) Refuse(Folder, Number, R::UnknownValue);
            Step.User = Fields[3];
            if (Fields[4] != ".") {
                Step.WorkFolder = Name(Fields[4]);
                if (Step.WorkFolder.find('\\') != std::string::npos) Refuse(Folder, Number, R::BadName);
            }
            if (!RecordableText(Fields[5], kMaxArguments)) Refuse(Folder, Number, R::UnknownValue);
            Step.Arguments = Fields[5];
            break;
        }
        case skEntry:
            // The first version kept the earlier values here; they are not taken from a file.
            Fieldcount(3, Version == 1 ? 64 : 6);
            Step.Path = OneOf(Fields[1], {"HKCU", "HKLM"});
            Step.Mode = OneOf(Fields[2], {"new", "earlier", "remove"});
            // A removal says nothing more; a new entry its values; an earlier one also the tag of its
            // copy, but for one the first version wrote (it kept no copy), written again in this one.
            const bool FirstVersions = Version == 2 && Step.Mode == "earlier" && Fields.size() == 5 &&
                                       Fields[3] == "-" && Fields[4] == "0";
            if (Version == 2 && !FirstVersions &&
                Fields.size() != (Step.Mode == "remove" ? 3u : Step.Mode == "new" ? 5u : 6u))
                Refuse(Folder, Number, R::UnknownLine);
            if (Version == 2 && Fields.size() == 6) Step.Tag = Tag(Fields[5]);
            if (Version == 2 && Fields.size() >= 5 && !FirstVersions) {
                // What the entry says of the installation, to write it again if it was lost.
                if (Fields[3] != "-" && !TManifest::ValidVersion(Fields[3])) Refuse(Folder, Number, R::UnknownValue);
                if (Fields[4].empty() || Fields[4].size() > 9 || Fields[4].find_first_not_of("0123456789") != std::string::npos)
                    Refuse(Folder, Number, R::UnknownValue);
                Step.Version = Fields[3] == "-" ? std::string() : Fields[3];
                Step.Size = static_cast<uint32_t>(std::stoul(Fields[4]));
                Step.Described = true;
            }
            break;
    }
    DeriveNames(Step);
    return Step;
}

// Which steps a run of each kind makes.
bool BelongsTo(const TRecordStep& Step, bool Removal) {
    switch (Step.Kind) {
        case skHome:
        case skStaging:
        case skFile:
        case skReplace:
        case skSetWhole: return !Removal;
        case skMove: return Removal;
        case skShortcut:
        case skEntry: return Removal == (Step.Mode == "remove");
        default: return true;
    }
}

void Hook(TStepKind Kind, bool Written) {
    if (TInstallRecord::OnStep) TInstallRecord::OnStep(Kind, Written);
}

// The kind of run whose entry goes to Root.
const char* ScopeOfRoot(const std::string& Root) { return Root == "HKLM" ? "machine" : "user"; }

void Apply(std::vector<TRecordRun>& Runs, const TRecordStep& Step) {
    if (Step.Kind == skBegin) {
        Runs.emplace_back();
        Runs.back().Kind = Step.Mode;
        Runs.back().Scope = Step.Scope;
        Runs.back().Line = Step.Line;
    }
    if (Runs.empty()) return;
    TRecordRun& Run = Runs.back();
    // A run that did not say its kind is known by its entry's root.
    if (Step.Kind == skEntry && Run.Scope.empty()) Run.Scope = ScopeOfRoot(Step.Path);
    if (Step.Kind == skCommit) Run.Committed = true;
    if (Step.Kind == skDone) Run.Done = true;
    if (Step.Kind == skUndone) Run.Undone = true;
    if (Step.Kind != skBegin) Run.Steps.push_back(Step);
}

}  // namespace

std::function<void(TStepKind, bool)> TInstallRecord::OnStep;

TRecordRules TRecordRules::OfMachine() {
    TRecordRules Rules;
    Rules.MachineWide = MachineWideRun();
    const std::string User = UserStartupFolder();
    const std::string Programs = UserProgramsFolder();
    // The Programs folder's "Iniciar" is the start-up folder of Portuguese
    // Windows alone: it serves only where the shell names none.
    if (!User.empty())
        Rules.UserShortcut = IncludeTrailingBackslash(User) + T::StartupShortcut;
    else if (!Programs.empty())
        Rules.UserShortcut = Programs + T::ProgramsStartupShortcut;
    const std::string Common = CommonStartupFolder();
    if (!Common.empty()) Rules.CommonShortcut = IncludeTrailingBackslash(Common) + T::StartupShortcut;
    return Rules;
}

std::string TRecordRules::ShortcutOf(const std::string& Place) const {
    if (Place == "user") return UserShortcut;
    // All users' start-up folder is the machine's: a run without
    // administrator rights neither writes nor acts on it.
    if (Place == "common") return MachineWide ? CommonShortcut : std::string();
    return std::string();
}

std::string TRecordRules::PlaceOf(const std::string& Name) const {
    for (const char* Place : {"user", "common"})
        if (!ShortcutOf(Place).empty() && SameText(ShortcutOf(Place), Name)) return Place;
    return std::string();
}

std::string StartupPlace(bool AllUsers) {
    return (AllUsers || RunningAsLocalSystem()) && !CommonStartupFolder().empty() ? "common" : "user";
}

bool RecordableText(const std::string& Text, std::size_t Most) {
    if (Text.size() > Most) return false;
    for (char C : Text)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) return false;
    return true;
}

bool ConfinedName(const std::string& Relative, std::string& Why) {
    Why = R::BadName;
    if (Relative.empty() || Relative.size() > kMaxName + kWorkRoom) return false;
    if (Relative[0] == '\\' || Relative[0] == '/' || (Relative.size() >= 2 && Relative[1] == ':')) {
        Why = R::Outside;
        return false;
    }
    int Components = 0;
    std::string::size_type Start = 0;
    for (;;) {
        std::string::size_type End = Relative.find('\\', Start);
        const std::string Part = Relative.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        ++Components;
        if (Part == "." || Part == "..") {
            Why = R::Outside;
            return false;
        }
        if (Part.empty() || Part.back() == '.' || Part.back() == ' ' || IsReservedDevice(Part)) return false;
        for (char C : Part)
            if (static_cast<unsigned char>(C) < 0x20 || std::string("/:*?\"<>|").find(C) != std::string::npos)
                return false;
        if (End == std::string::npos) break;
        Start = End + 1;
    }
    // The installer's names lie in the folder or in one subfolder of it.
    return Components <= 2;
}

std::string WorkName(const std::string& Relative, const std::string& Tag, const char* Suffix) {
    return Relative + "." + Tag + Suffix;
}

std::string NewTag() { return RandomHex(8); }

void DeriveNames(TRecordStep& Step) {
    Step.Work.clear();
    if (Step.Kind == skStaging && !Step.Tag.empty()) Step.Path = std::string(T::StagingFolder) + "." + Step.Tag;
    if ((Step.Kind == skReplace || Step.Kind == skMove || Step.Kind == skShortcut) && !Step.Tag.empty())
        Step.Aside = WorkName(Step.Path, Step.Tag, T::AsideSuffix);
    if (Step.Kind == skFile || Step.Kind == skReplace) {
        // Where the new content was written before it took the name, and the
        // copy of the earlier content before it took the aside name.
        Step.Work.push_back(Step.Tag.empty() ? Step.Path + T::CopySuffix : WorkName(Step.Path, Step.Tag, T::CopySuffix));
        if (Step.Kind == skReplace) Step.Work.push_back(Step.Aside + T::CopySuffix);
    }
}

std::string StepLine(const TRecordStep& Step) {
    std::string Line;
    for (const TKindName& K : kKinds)
        if (K.Kind == Step.Kind) Line = K.Name;
    switch (Step.Kind) {
        case skBegin: return Line + "\t" + Step.Mode + (Step.Scope.empty() ? "" : "\t" + Step.Scope);
        case skHome: return Line + (Step.Size == 0 ? "" : "\t" + std::to_string(Step.Size));
        case skFolder: return Line + "\t" + Step.Path;
        case skStaging: return Line + "\t" + Step.Tag;
        case skFile:
        case skReplace: return Line + "\t" + Step.Path + "\t" + Step.Tag + (Step.Sum.empty() ? "" : "\t" + Step.Sum);
        case skMove: return Line + "\t" + Step.Path + "\t" + Step.Tag;
        case skShortcut: return Line + "\t" + Step.Place + "\t" + Step.Mode + (Step.Tag.empty() ? "" : "\t" + Step.Tag);
        case skServer:
            return Line + "\t" + Step.Path + "\t" + std::to_string(Step.Session) + "\t" + Step.User + "\t" +
                   (Step.WorkFolder.empty() ? std::string(".") : Step.WorkFolder) + "\t" + Step.Arguments;
        case skEntry:
            if (Step.Mode == "remove") return Line + "\t" + Step.Path + "\t" + Step.Mode;
            return Line + "\t" + Step.Path + "\t" + Step.Mode + "\t" + (Step.Version.empty() ? "-" : Step.Version) + "\t" +
                   std::to_string(Step.Size) + (Step.Mode == "earlier" && !Step.Tag.empty() ? "\t" + Step.Tag : std::string());
        default: return Line;
    }
}

std::string TRecordedInstall::SumOf(const std::string& Relative) const {
    for (const auto& [Name, Sum] : Sums)
        if (SameText(Name, Relative)) return Sum;
    return std::string();
}

TRecordedInstall RecordedInstall(const std::vector<TRecordRun>& Runs) {
    TRecordedInstall State;
    for (const TRecordRun& Run : Runs) {
        if (!Run.Committed) continue;
        if (Run.Uninstall()) {
            State = TRecordedInstall();
            continue;
        }
        State.Installed = true;
        for (const TRecordStep& Step : Run.Steps) {
            if (Step.Kind == skEntry && Step.Described) {
                State.Described = true;
                State.Version = Step.Version;
            }
            if (Step.Kind == skShortcut) State.Shortcut = Step.Path;
            if (Step.Kind != skFile && Step.Kind != skReplace) continue;
            auto It = std::find_if(State.Sums.begin(), State.Sums.end(),
                                   [&](const std::pair<std::string, std::string>& S) { return SameText(S.first, Step.Path); });
            if (It != State.Sums.end()) State.Sums.erase(It);
            if (!Step.Sum.empty()) State.Sums.emplace_back(Step.Path, Step.Sum);
        }
    }
    return State;
}

TRecordText ReadRecord(const std::string& Text, const std::string& Folder, const TRecordRules& Rules) {
    TRecordText Result;
    if (Text.size() > kMaxRecordSize) Refuse(Folder, 1, R::TooLarge);
    std::string::size_type At = 0;
    int Number = 0;
    for (;;) {
        std::string::size_type End = Text.find("\r\n", At);
        if (End == std::string::npos) break;
        const std::string Line = Text.substr(At, End - At);
        At = End + 2;
        ++Number;
        if (Number == 1) {
            if (Line == kHeader)
                Result.Version = 2;
            else if (Line == kFirstHeader)
                Result.Version = 1;
            else
                Refuse(Folder, 1, R::UnknownVersion);
            continue;
        }
        TRecordStep Step = ParseLine(Line, Number, Result.Version, Folder, Rules);
        if (Step.Line < 0) continue;  // read past
        // Every step belongs to a run that is still going, and is one that kind of run makes.
        if (Step.Kind != skBegin) {
            if (Result.Runs.empty() || Result.Runs.back().Finished()) Refuse(Folder, Number, R::OutsideRun);
            if (!BelongsTo(Step, Result.Runs.back().Uninstall())) Refuse(Folder, Number, R::WrongRun);
            // Each kind of run writes its entry in its own root alone.
            if (Step.Kind == skEntry && !Result.Runs.back().Scope.empty() &&
                Result.Runs.back().Scope != ScopeOfRoot(Step.Path))
                Refuse(Folder, Number, R::OtherKind);
        } else if (!Result.Runs.empty() && !Result.Runs.back().Finished()) {
            Refuse(Folder, Number, R::OutsideRun);
        }
        Apply(Result.Runs, Step);
    }
    // A run left unfinished is carried out by the next run of its own kind
    // alone: one with administrator rights never finishes what a run
    // without them recorded, nor the other way round.
    if (!Result.Runs.empty() && !Result.Runs.back().Finished() && !Result.Runs.back().Scope.empty() &&
        Result.Runs.back().Scope != Rules.Scope())
        Refuse(Folder, Result.Runs.back().Line, R::OtherKind);
    Result.Valid = Number == 0 ? 0 : At;
    return Result;
}

namespace {

// The record is made with a list of its own: nobody outside the run's kind may
// even read it, so nobody can hold it open to keep upgrades and removals out.
TSecurity RecordSecurity(const TRecordRules& Rules) {
    return SecurityFor(Rules.MachineWide ? scMachineRecord : scUserRecord);
}

}  // namespace

TInstallRecord::TInstallRecord(TInstallFolder& Folder, TRecordRules Rules)
    : FFolder(Folder), FRules(std::move(Rules)), FPath(Folder.Path()) {}

TInstallRecord::~TInstallRecord() = default;

std::string TInstallRecord::FileName() const { return FPath + T::RecordFile; }

bool TInstallRecord::Exists() const { return !FFolder.Closed() && FFolder.Root().Kind(T::RecordFile) != ekAbsent; }

void TInstallRecord::Release() { FFile.reset(); }

bool TInstallRecord::Open(bool ForWriting) {
    Release();
    FRuns.clear();
    FText.clear();
    FTorn = false;
    FOldVersion = false;
    if (FFolder.Closed()) return false;
    const TFolderHandle& Root = FFolder.Root();
    const TEntryKind Kind = Root.Kind(T::RecordFile);
    if (Kind == ekAbsent) return false;
    // A link, a folder or a device at the record's name is nobody's record.
    if (Kind != ekFile) Refuse(FPath, 1, R::NotAFile);
    std::unique_ptr<TFileStream> File;
    for (int Try = 0; !File; ++Try) {
        try {
            File = Root.OpenFile(T::RecordFile, ForWriting ? fmOpenReadWrite : fmOpenReadShared);
        } catch (const Exception& Failure) {
            if (Failure.Cause() == PlatformText::CauseLink || Failure.Cause() == PlatformText::CauseOtherName)
                Refuse(FPath, 1, R::NotAFile);
            if (Failure.Cause() != PlatformText::CauseInUse)
                throw TRecordRefused(TRecordRefused::rrUnreadable,
                                     FormatMessage1(T::RecordUnreadable, FileName()) +
                                         (Failure.Cause().empty() ? "" : "\r" + Failure.Cause()));
            // Another run holds it: it is waited for a little, never acted on meanwhile.
            if (Try >= kBusyTries)
                throw TRecordRefused(TRecordRefused::rrBusy, FormatMessage1(T::RecordBusy, ExcludeTrailingBackslash(FPath)));
            PauseMilliseconds(100);
        }
    }
    // Read whole, but never more than a record can be.
    std::string Text;
    char Buffer[16384];
    while (std::size_t Got = File->Read(Buffer, sizeof Buffer)) {
        Text.append(Buffer, Got);
        if (Text.size() > kMaxRecordSize) Refuse(FPath, 1, R::TooLarge);
    }
    TRecordText Read = ReadRecord(Text, FPath, FRules);
    FRuns = std::move(Read.Runs);
    FText = Text.substr(0, Read.Valid);
    FTorn = Read.Valid != Text.size();
    FOldVersion = Read.Version == 1 && !FText.empty();
    if (ForWriting) FFile = std::move(File);
    return true;
}

TRecordRun* TInstallRecord::Unfinished() {
    if (FRuns.empty() || FRuns.back().Finished()) return nullptr;
    return &FRuns.back();
}

void TInstallRecord::Add(TStepKind Kind, const std::string& Path, const std::string& Mode) {
    TRecordStep Step;
    Step.Kind = Kind;
    Step.Path = Path;
    Step.Mode = Mode;
    Add(Step);
}

void TInstallRecord::Add(const TRecordStep& Given) {
    TRecordStep Step = Given;
    // Outside the folder the record names places and its own kind, never paths.
    if (Step.Kind == skBegin) Step.Scope = FRules.Scope();
    if (Step.Kind == skShortcut) {
        if (Step.Place.empty()) Step.Place = FRules.PlaceOf(Step.Path);
        if (Step.Place.empty() || FRules.ShortcutOf(Step.Place).empty())
            throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Step.Path));
        Step.Path = FRules.ShortcutOf(Step.Place);
    }
    DeriveNames(Step);
    Hook(Step.Kind, false);
    const std::string Line = StepLine(Step) + "\r\n";
    try {
        if (FFolder.Closed()) throw Exception(PlatformText::StreamWriteError);
        if (!FFile && FFolder.Root().Kind(T::RecordFile) != ekAbsent && !Open(true) && !FFile)
            throw Exception(PlatformText::StreamWriteError);
        if (FOldVersion) {
            // The whole record is written anew in this version, its runs as read.
            std::string Text = std::string(kHeader) + "\r\n";
            for (const TRecordRun& Run : FRuns) {
                TRecordStep Begin;
                Begin.Kind = skBegin;
                Begin.Mode = Run.Kind;
                Begin.Scope = FRules.Scope();
                Text += StepLine(Begin) + "\r\n";
                for (TRecordStep Old : Run.Steps) {
                    // The first version named work names in full; the runs it
                    // recorded are over (or taken back before anything is
                    // added), so a fresh tag stands for them.
                    const bool Tagged = Old.Kind == skStaging || Old.Kind == skFile || Old.Kind == skReplace ||
                                        Old.Kind == skMove;
                    if (Tagged && Old.Tag.empty()) Old.Tag = NewTag();
                    Text += StepLine(Old) + "\r\n";
                }
            }
            Rewrite(Text + Line);
            FOldVersion = false;
        } else if (!FFile) {
            // A new record, made where nothing is and held from now on.
            const TSecurity Own = RecordSecurity(FRules);
            FFile = FFolder.Root().OpenFile(T::RecordFile, fmCreateNew, &Own);
            FText = std::string(kHeader) + "\r\n" + Line;
            FFile->WriteBuffer(FText.data(), FText.size());
        } else if (FText.empty() || FTorn) {
            // What follows a cut line is never glued to it.
            const std::string Text = (FText.empty() ? std::string(kHeader) + "\r\n" : FText) + Line;
            if (!FFile->Truncate(0)) throw Exception(PlatformText::StreamWriteError);
            FFile->WriteBuffer(Text.data(), Text.size());
            FText = Text;
            FTorn = false;
        } else {
            FFile->Seek(0, soEnd);
            FFile->WriteBuffer(Line.data(), Line.size());
            FText += Line;
        }
        if (!FFile->FlushToDisk()) throw Exception(PlatformText::StreamWriteError);
    } catch (const Exception& Failure) {
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FileName()) + "\r" + Failure.Message(),
                        Failure.Cause());
    }
    Apply(FRuns, Step);
    Hook(Step.Kind, true);
}

void TInstallRecord::Rewrite(const std::string& Text) {
    // Written whole under a work name of its own, on the disk, and only then
    // given the record's name: a cut here leaves the record before or after.
    const TFolderHandle& Root = FFolder.Root();
    const std::string Temporary = WorkName(T::RecordFile, NewTag(), T::CopySuffix);
    bool OnDisk = false;
    {
        const TSecurity Own = RecordSecurity(FRules);
        std::unique_ptr<TFileStream> File = Root.OpenFile(Temporary, fmCreateNew, &Own);
        File->WriteBuffer(Text.data(), Text.size());
        OnDisk = File->FlushToDisk();
    }
    // Windows renames over a file nobody holds.
    Release();
    if (!OnDisk || !Root.Rename(Temporary, T::RecordFile, true)) {
        Root.Remove(Temporary);
        Open(true);
        throw Exception(PlatformText::StreamWriteError);
    }
    Root.Flush();
    FFile = Root.OpenFile(T::RecordFile, fmOpenReadWrite);
    FText = Text;
    FTorn = false;
}

void TInstallRecord::DropLastRun() {
    if (FRuns.size() <= 1) {
        Remove();
        return;
    }
    std::string::size_type Begin = FText.rfind("\r\nBEGIN\t");
    if (Begin == std::string::npos || !FFile) return;
    Hook(skUndone, false);
    // Cut where the run began: a cut that the power interrupts leaves the
    // record before or after it, whole.
    if (!FFile->Truncate(static_cast<int64_t>(Begin + 2)) || !FFile->FlushToDisk())
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FileName()));
    FText.resize(Begin + 2);
    FRuns.pop_back();
    Hook(skUndone, true);
}

bool TInstallRecord::Remove() {
    Hook(skDone, false);
    Release();
    FText.clear();
    FRuns.clear();
    FTorn = false;
    if (FFolder.Closed()) return true;
    FFolder.Root().Remove(T::RecordFile);
    return FFolder.Root().Kind(T::RecordFile) == ekAbsent;
}
