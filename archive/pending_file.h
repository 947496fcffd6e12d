// A restored file on its way: written under a name of its own beside its
// target, it takes the target's name only once its data is whole, so that a
// failure or an interruption never leaves a short file under the real name
// nor destroys the file that was there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TFileStream;
class TFolderHandle;

class TPendingFile {
public:
    TPendingFile() = default;
    ~TPendingFile();
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    // Creates the temporary in Folder, beside Leaf, the name the file is to
    // have there (Target is its whole name, for messages); fails as creating
    // Target would ("Impossível criar arquivo" with Target's name).
    void Begin(std::shared_ptr<const TFolderHandle> Folder, const std::string& Leaf, const std::string& Target,
               int32_t Stamp);
    bool Active() const { return FStream != nullptr; }
    TFileStream& Stream() { return *FStream; }
    const std::string& Target() const { return FTarget; }
    int32_t Stamp() const { return FStamp; }

    enum TOutcome { poWritten, poTargetThere };
    // Stamps the data and gives it the target's name (with Flush, once the
    // data is on the disk). With Replace false a target that has appeared
    // meanwhile stays as it is (poTargetThere). Fails with "Impossível criar
    // arquivo" and the target's name otherwise. The temporary is gone
    // afterwards, whatever the outcome.
    TOutcome Commit(bool Replace, bool Flush = false);
    // Removes the temporary; the target stays as it was.
    void Drop();

private:
    std::unique_ptr<TFileStream> FStream;
    std::shared_ptr<const TFolderHandle> FFolder;
    std::string FTemporary;  // the temporary's name in FFolder
    std::string FLeaf;
    std::string FTarget;
    int32_t FStamp = 0;
    // The run's own part of the temporaries' names, and how many it made:
    // nobody can have put anything at such a name before the run began.
    std::string FNamePart;
    unsigned FMade = 0;
};
