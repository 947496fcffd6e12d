// What a restore reads from a set, one item at a time in the set's order: the
// entries, each data stream's blocks already decoded, the markers where the
// set goes on in another volume, and the failures met on the way. The items
// do not depend on what the restore decides to write, so they can be read
// and decoded ahead of it, on a thread of their own, while the restore
// writes; the restore then meets each item, each failure included, exactly
// where it would have met it reading for itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "archive/manifest.h"

class TFileStream;
class TWorkerThread;
class TSemaphore;

struct TReadItem {
    enum TKind : uint8_t {
        riEntry,         // Name and Stamp of a file entry; its data stream follows
        riMarker,        // Name of a volume marker: the set goes on in the next volume
        riSetEnd,        // the end of the set
        riStreamStart,   // a data stream begins as one should
        riBadSignature,  // a data stream that does not begin as one should
        riBlock,         // one block: Size decoded bytes in Data, or Malformed
        riBadLength,     // a block whose length cannot be; its stream has been passed over
        riStreamEnd,     // the data stream is over
        riFailure,       // reading failed with Failure; nothing more comes
    };
    TKind Kind = riFailure;
    std::string Name;
    int32_t Stamp = 0;
    // False when the entry's stamp could not be read; an riFailure follows.
    bool HasStamp = true;
    bool Malformed = false;
    std::size_t Size = 0;
    std::unique_ptr<uint8_t[]> Data;
    std::exception_ptr Failure;
};

// Reads the items of a set from its volumes, on whichever thread calls it.
class TSetReader {
public:
    explicit TSetReader(const std::optional<TManifest>& Manifest);
    ~TSetReader();

    // Reads the entries of Volume from its position, just past the header.
    void StartEntries(std::unique_ptr<TFileStream> Volume);
    // Reads one data stream of Source from its position; Source stays the
    // caller's and must outlive the reading.
    void StartStream(TFileStream& Source);
    // Goes on after an riMarker in the next volume, opened by the caller:
    // checked against the manifest, if any, before anything of it is read
    // (a damaged one gives an riFailure), then its continuation stream.
    void Continue(std::unique_ptr<TFileStream> Volume, const std::string& DiskNumber);
    // Fills Item with the next item.
    void Next(TReadItem& Item);
    // Lets go of the volume it holds; nothing more is read.
    void Close();

private:
    enum TState { sEntries, sStreamStart, sBlocks, sWaiting, sEnded, sFailed };
    void Step(TReadItem& Item);
    // Inside a handler: keeps the failure being handled, and reads no more.
    void Fail();

    const std::optional<TManifest>& FManifest;
    std::unique_ptr<TFileStream> FOwned;
    TFileStream* FVolume = nullptr;
    TState FState = sEnded;
    // What follows the current stream: entries, or nothing (a stream read on its own).
    TState FAfterStream = sEntries;
    int32_t FRemaining = 0;
    std::exception_ptr FFailure;
    std::unique_ptr<uint8_t[]> FBlock;
};

// The items of a set, read on a worker thread up to a bounded number ahead
// of the caller, or, where the host gives no thread, read when asked.
class TReadAhead {
public:
    explicit TReadAhead(const std::optional<TManifest>& Manifest, bool Threaded = true);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    void StartEntries(std::unique_ptr<TFileStream> Volume);
    void StartStream(TFileStream& Source);
    // After an riMarker: the next volume, as in TSetReader::Continue.
    void Continue(std::unique_ptr<TFileStream> Volume, const std::string& DiskNumber);
    // The next item; it stays the caller's until the following call. After an
    // riFailure, the same riFailure again.
    TReadItem& Next();
    // Stops the reading and closes the volume it holds.
    void Stop();

    bool Threaded() const { return FThread != nullptr; }

private:
    void Work();

    // The items go over in batches, so that the two threads wake each other
    // once a batch rather than once an item; a batch ends early at a marker
    // and at the end.
    static constexpr std::size_t kBatches = 4;
    static constexpr std::size_t kBatchItems = 16;
    TSetReader FReader;
    bool FWantThread;
    std::unique_ptr<TReadItem[]> FSlots;
    std::size_t FCount[kBatches] = {};  // items in each filled batch
    std::size_t FHeadBatch = 0;  // the batch the caller reads
    std::size_t FHeadIndex = 0;  // the item of it the caller holds
    bool FHaveBatch = false;
    // Whether the caller has given the volume that the marker it holds asks for.
    bool FResumed = false;
    std::size_t FTailBatch = 0;  // the batch the worker fills next
    std::unique_ptr<TSemaphore> FFree, FFilled, FResume;
    std::atomic<bool> FStop{false};
    std::unique_ptr<TFileStream> FHandOff;
    std::string FHandOffDisk;
    std::unique_ptr<TWorkerThread> FThread;
    TReadItem FInline;
};
