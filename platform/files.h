// Files, folders and file streams, with the results and messages that the
// archive component and the installer rely on. Names are system paths
// (code page 1252, Windows form); the backend maps them onto its host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

bool FileExists(const std::string& Name);       // a folder does not count
bool DirectoryExists(const std::string& Name);
// Anything at the name: a file, a folder, or a link, even one that leads nowhere.
bool EntryExists(const std::string& Name);
// A symbolic link or (on Windows) a junction or other reparse point: removing
// one removes the link alone; nothing removes anything through one.
bool IsLink(const std::string& Name);
// Removes the link Name itself (a link to a folder as well as to a file),
// never its target; false when it could not be removed.
bool RemoveLink(const std::string& Name);
bool CreateDir(const std::string& Name);        // one level; false on failure
// Creates the folder with every missing parent; an empty name raises
// "Impossível criar diretório". Returns whether the folder exists afterwards.
bool ForceDirectories(const std::string& Name);
// The same, saying in Cause why the folder could not be made, in plain words.
bool ForceDirectories(const std::string& Name, std::string& Cause);
bool RemoveFile(const std::string& Name);      // false when it could not be removed
bool RenameFile(const std::string& OldName, const std::string& NewName);  // replaces NewName
// Gives the file From the name To in one step, so that To is at every moment
// either what it was or the whole new file. A link at To is replaced, never
// written through. With Replace false, anything already at To stays and the
// call fails. False on failure, From then left as it was.
bool MoveIntoPlace(const std::string& From, const std::string& To, bool Replace);
int FileGetAttr(const std::string& Name);       // Windows attribute word, -1 when absent
int32_t FileAge(const std::string& Name);       // last-write time as a DOS stamp, -1 when absent

// Windows attribute bits as the attribute word reports them.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;

enum TFileMode {
    fmOpenReadShared,     // read; others may read and write
    fmOpenReadExclusive,  // read; nobody else may open it
    fmOpenWrite,          // write an existing file, not truncated; nobody else may open it
    fmOpenReadWrite,      // read and write an existing file, not truncated; nobody else may open it
    fmCreate,             // create or truncate, read and write; nobody else may open it
    fmCreateNew,          // create a file where nothing is (not even a link), read and write; nobody else may open it
    // As fmCreateNew, but others may open it to read while it is open: nobody
    // may write, rename or remove it until it is closed.
    fmCreateNewHeld,
    // Read an existing file; others may read it (and run it) while it is
    // open, nobody may write, rename or remove it until it is closed.
    fmOpenReadHeld,
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// A file opened for the length of one operation. Cannot be copied; closes
// itself. Open failures raise "Impossível abrir arquivo %s" (or "Impossível
// criar arquivo %s" for the fmCreate modes); short reads and writes raise the stream messages.
class TFileStream {
public:
    TFileStream(const std::string& FileName, TFileMode Mode);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Up to Count bytes; fewer only at the end of the file.
    std::size_t Read(void* Buffer, std::size_t Count);
    // Exactly Count bytes or "Erro lendo um Stream".
    void ReadBuffer(void* Buffer, std::size_t Count);
    // Exactly Count bytes or "Erro gravando um Stream".
    void WriteBuffer(const void* Buffer, std::size_t Count);
    int64_t Seek(int64_t Offset, TSeekOrigin Origin);
    int64_t Position();
    int64_t Size();
    // Sets the last-write time from a local DOS stamp.
    void SetFileDate(int32_t DosStamp);
    // Writes what the stream holds through to the disk before it returns, so
    // that it survives a power cut; false when the system could not.
    bool FlushToDisk();
    // Cuts the file at Size bytes (the position moves there); false when the
    // system could not.
    bool Truncate(int64_t Size);
    const std::string& FileName() const { return FFileName; }

private:
    friend class TFolderHandle;
    // A stream over a file the backend has already opened (Handle) as Mode.
    TFileStream(std::string FileName, std::intptr_t Handle, TFileMode Mode);

    // The backend's own unbuffered operations: HostRead returns fewer bytes
    // only at the end of the file or on a failure.
    std::size_t HostRead(void* Buffer, std::size_t Count);
    int64_t HostSeek(int64_t Offset, TSeekOrigin Origin);
    // Called by the backend's constructor once the file is open.
    void StartReadAhead(TFileMode Mode);

    std::string FFileName;
    std::intptr_t FHandle;
    // Streams opened only for reading read ahead: an archive is read in fields
    // of four bytes and blocks of a few kilobytes, and a system call for each
    // would cost more than decoding them. Without a buffer, reads and seeks go
    // straight to the host.
    std::unique_ptr<uint8_t[]> FBuffer;
    std::size_t FNext = 0;        // next unread byte of FBuffer
    std::size_t FEnd = 0;         // end of the bytes held in FBuffer
    int64_t FHostPosition = 0;    // the host's position, which is FEnd's
};
