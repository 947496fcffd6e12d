#include "installer/install_record.h"

#include <memory>

#include "installer/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace {

constexpr const char* kHeader = "Quorvex Setup install record 1";

struct TKindName {
    TStepKind Kind;
    const char* Name;
};
constexpr TKindName kKinds[] = {
    {skBegin, "BEGIN"},     {skFolder, "FOLDER"},   {skStaging, "STAGING"}, {skFile, "FILE"},
    {skReplace, "REPLACE"}, {skShortcut, "SHORTCUT"}, {skEntry, "ENTRY"}, {skMove, "MOVE"},
    {skSetWhole, "SETWHOLE"}, {skCommit, "COMMIT"}, {skDone, "DONE"},   {skUndone, "UNDONE"},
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

// Names and values never hold a tab or a line break; one that would is cut there.
std::string Clean(const std::string& Text) {
    std::string Out;
    for (char Ch : Text)
        if (Ch != '\t' && Ch != '\r' && Ch != '\n') Out += Ch;
    return Out;
}

void Hook(TStepKind Kind, bool Written) {
    if (TInstallRecord::OnStep) TInstallRecord::OnStep(Kind, Written);
}

}  // namespace

std::function<void(TStepKind, bool)> TInstallRecord::OnStep;

std::string StepLine(const TRecordStep& Step) {
    std::string Line;
    for (const TKindName& K : kKinds)
        if (K.Kind == Step.Kind) Line = K.Name;
    if (!Step.Path.empty() || !Step.Aside.empty() || !Step.Values.empty()) Line += "\t" + Clean(Step.Path);
    if (!Step.Aside.empty() || !Step.Values.empty()) Line += "\t" + Clean(Step.Aside);
    for (const std::string& Value : Step.Values) Line += "\t" + Clean(Value);
    return Line;
}

bool ParseStep(const std::string& Line, TRecordStep& Step) {
    std::vector<std::string> Fields = SplitTabs(Line);
    for (const TKindName& K : kKinds)
        if (Fields[0] == K.Name) {
            Step = TRecordStep{K.Kind, Fields.size() > 1 ? Fields[1] : std::string(),
                               Fields.size() > 2 ? Fields[2] : std::string(),
                               std::vector<std::string>(Fields.begin() + std::min<std::size_t>(3, Fields.size()),
                                                        Fields.end())};
            return true;
        }
    return false;
}

TInstallRecord::TInstallRecord(const std::string& Folder)
    : FFolder(IncludeTrailingBackslash(Folder)), FFileName(FFolder + InstallerText::RecordFile) {}

bool TInstallRecord::Exists() const { return FileExists(FFileName); }

bool TInstallRecord::Load() {
    FRuns.clear();
    FText.clear();
    FTorn = false;
    FForeign = false;
    if (!FileExists(FFileName) || IsLink(FFileName)) return false;
    std::string Text;
    try {
        TFileStream File(FFileName, fmOpenReadShared);
        char Buffer[16384];
        while (std::size_t Got = File.Read(Buffer, sizeof Buffer)) Text.append(Buffer, Got);
    } catch (const Exception&) {
        FForeign = true;
        return false;
    }
    std::string::size_type At = 0;
    bool First = true;
    for (;;) {
        std::string::size_type End = Text.find("\r\n", At);
        if (End == std::string::npos) break;
        std::string Line = Text.substr(At, End - At);
        At = End + 2;
        if (First) {
            First = false;
            if (Line != kHeader) {
                FForeign = true;
                return false;
            }
            continue;
        }
        TRecordStep Step;
        if (!ParseStep(Line, Step)) continue;
        if (Step.Kind == skBegin) FRuns.push_back(TRecordRun{Step.Path, {}, false, false, false});
        if (FRuns.empty()) continue;
        TRecordRun& Run = FRuns.back();
        if (Step.Kind == skCommit) Run.Committed = true;
        if (Step.Kind == skDone) Run.Done = true;
        if (Step.Kind == skUndone) Run.Undone = true;
        if (Step.Kind != skBegin) Run.Steps.push_back(Step);
    }
    if (First) {
        // Not even the header was written whole: a record that says nothing.
        FTorn = !Text.empty();
        return true;
    }
    FText = Text.substr(0, At);
    FTorn = At != Text.size();
    return true;
}

TRecordRun* TInstallRecord::Unfinished() {
    if (FRuns.empty() || FRuns.back().Finished()) return nullptr;
    return &FRuns.back();
}

void TInstallRecord::Add(const TRecordStep& Step) {
    if (FForeign) throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FFileName));
    Hook(Step.Kind, false);
    const std::string Line = StepLine(Step) + "\r\n";
    try {
        if (FText.empty() || FTorn || !FileExists(FFileName)) {
            // A new record, or one whose cut last line must go before more is
            // written: the whole record is written anew and takes the name in one step.
            Rewrite((FText.empty() ? std::string(kHeader) + "\r\n" : FText) + Line);
        } else {
            TFileStream File(FFileName, fmOpenWrite);
            File.Seek(0, soEnd);
            File.WriteBuffer(Line.data(), Line.size());
            if (!File.FlushToDisk()) throw Exception(PlatformText::StreamWriteError);
            FText += Line;
        }
    } catch (const Exception& Failure) {
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FFileName) + "\r" + Failure.Message());
    }
    if (Step.Kind == skBegin) FRuns.push_back(TRecordRun{Step.Path, {}, false, false, false});
    if (!FRuns.empty()) {
        TRecordRun& Run = FRuns.back();
        if (Step.Kind == skCommit) Run.Committed = true;
        if (Step.Kind == skDone) Run.Done = true;
        if (Step.Kind == skUndone) Run.Undone = true;
        if (Step.Kind != skBegin) Run.Steps.push_back(Step);
    }
    Hook(Step.Kind, true);
}

void TInstallRecord::Rewrite(const std::string& Text) {
    // Written whole under a temporary name, on the disk, and only then given
    // the record's name: a cut here leaves the record before or after, whole.
    const std::string Temporary = FFileName + InstallerText::CopySuffix;
    bool OnDisk = false;
    {
        TFileStream File(Temporary, fmCreate);
        File.WriteBuffer(Text.data(), Text.size());
        OnDisk = File.FlushToDisk();
    }
    if (!OnDisk || !MoveIntoPlace(Temporary, FFileName, true)) {
        RemoveFile(Temporary);
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FFileName));
    }
    FText = Text;
    FTorn = false;
}

void TInstallRecord::DropLastRun() {
    if (FRuns.size() <= 1) {
        Remove();
        return;
    }
    std::string::size_type Begin = FText.rfind("\r\nBEGIN\t");
    if (Begin == std::string::npos) return;
    Hook(skUndone, false);
    Rewrite(FText.substr(0, Begin + 2));
    FRuns.pop_back();
    Hook(skUndone, true);
}

bool TInstallRecord::Remove() {
    Hook(skDone, false);
    RemoveFile(FFileName);
    FText.clear();
    FRuns.clear();
    FTorn = false;
    return !EntryExists(FFileName);
}
