#include "archive/pending_file.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace {

// Names tried before giving up: leftovers of runs that were killed, or
// another restore into the same folder, may hold the first few.
constexpr int kTempNames = 64;

}  // namespace

TPendingFile::~TPendingFile() { Drop(); }

void TPendingFile::Begin(const std::string& Target, int32_t Stamp) {
    Drop();
    const std::string Folder = ExtractFilePath(Target);
    // Short names in the target's own folder: a rename across folders or
    // drives would not be one step, and a long name could pass the path
    // limit that the target itself stays under.
    std::string Cause;
    for (int I = 0; I < kTempNames; ++I) {
        const std::string Name = Folder + "~QX" + std::to_string(I) + ".TMP";
        try {
            FStream = std::make_unique<TFileStream>(Name, fmCreateNew);
            FTarget = Target;
            FStamp = Stamp;
            return;
        } catch (const Exception& Failure) {
            Cause = Failure.Cause();
            // Only a name that is taken is worth another try.
            if (!EntryExists(Name)) break;
        }
    }
    throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Target), Cause);
}

TPendingFile::TOutcome TPendingFile::Commit(bool Replace) {
    FStream->SetFileDate(FStamp);
    const std::string Temporary = FStream->FileName();
    FStream.reset();
    if (MoveIntoPlace(Temporary, FTarget, Replace)) return poWritten;
    RemoveFile(Temporary);
    if (!Replace && EntryExists(FTarget))
        return poTargetThere;
    throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FTarget));
}

void TPendingFile::Drop() {
    if (!FStream) return;
    const std::string Temporary = FStream->FileName();
    FStream.reset();
    RemoveFile(Temporary);
}
