/*
 * Turns an archive set into a run of items (entries, stream starts, decoded blocks, markers,
 * ends), read either on the caller's thread or ahead of it on a worker. TSetReader is a state
 * machine over one open volume at a time; its Next yields one item per call and delivers
 * exceptions as failure items. TReadAhead wraps one reader and, when threaded, lets the worker
 * fill batches in a ring of slots that the caller drains, with semaphores passing the batches to
 * and fro. At a volume marker reading halts until Continue brings the next volume.
 */
#include "archive/read_ahead.h"

#include <cstring>

#include "archive/format.h"
#include "archive/lzrw1kh.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/worker.h"

namespace {

int32_t ReadInt32(TFileStream& Stream) {
    uint8_t Bytes[4];
    Stream.ReadBuffer(Bytes, sizeof Bytes);
    return archive_format::GetInt32(Bytes);
}

std::exception_ptr ReadFailure() { return std::make_exception_ptr(Exception(PlatformText::StreamReadError)); }

bool Ends(TReadItem::TKind Kind) {
    return Kind == TReadItem::riSetEnd || Kind == TReadItem::riBadSignature || Kind == TReadItem::riFailure;
}

}  // namespace

TSetReader::TSetReader(const std::optional<TManifest>& Manifest)
    : FManifest(Manifest), FBlock(new uint8_t[lzrw1kh::kBufferSize]) {}

TSetReader::~TSetReader() = default;

void TSetReader::StartEntries(std::unique_ptr<TFileStream> Volume) {
    FOwned = std::move(Volume);
    FVolume = FOwned.get();
    FState = sEntries;
    FAfterStream = sEntries;
}

void TSetReader::StartStream(TFileStream& Source) {
    FOwned.reset();
    FVolume = &Source;
    FState = sStreamStart;
    // A lone stream has no entries after it, so its end closes the run. Source stays the caller's
    // and must outlive the reading.
    FAfterStream = sEnded;
}

void TSetReader::Continue(std::unique_ptr<TFileStream> Volume, const std::string& DiskNumber) {
    FOwned = std::move(Volume);
    FVolume = FOwned.get();
    // A following volume opens with a stream, signature first; entries come again only after that
    // stream.
    FState = sStreamStart;
    FAfterStream = sEntries;
    if (!FManifest) return;
    try {
        RequireGoodVolume(*FManifest, *FVolume, DiskNumber);
    } catch (...) {
        // Kept, not thrown: with a thread this runs on the worker, and the caller gets the failure
        // from Next in its turn.
        FFailure = std::current_exception();
        FState = sFailed;
    }
}

// Call only from within a catch block: the bare throw raises the exception in hand again to tell
// its type.
void TSetReader::Fail() {
    FState = sFailed;
    try {
        throw;
    } catch (const Exception& Failure) {
        // A read that came short names the volume: a cut or unreadable disk
        // is then known by its name, not only by the stream's words.
        FFailure = std::make_exception_ptr(NamingVolume(Failure, FVolume ? FVolume->FileName() : std::string()));
    } catch (...) {
        FFailure = std::current_exception();
    }
}

void TSetReader::Close() {
    FOwned.reset();
    FVolume = nullptr;
    // A failure outlives closing, so a later Next still gives its cause and not the plain read
    // error.
    if (FState != sFailed) FState = sEnded;
}

void TSetReader::Next(TReadItem& Item) {
    // Items are reused, so what the last use left is cleared. Data stays, since its buffer can
    // serve another block.
    Item.HasStamp = true;
    Item.Malformed = false;
    Item.Size = 0;
    Item.Failure = nullptr;
    Item.Kind = TReadItem::riFailure;
    // Waiting for a volume or past the end there is nothing to read: asking
    // anyway is answered as a read past the end would be.
    if (FState == sWaiting || FState == sEnded) {
        Item.Failure = ReadFailure();
        return;
    }
    if (FState != sFailed) {
        try {
            Step(Item);
            return;
        } catch (...) {
            Fail();
        }
    }
    Item.Kind = TReadItem::riFailure;
    Item.Failure = FFailure;
}

void TSetReader::Step(TReadItem& Item) {
    switch (FState) {
        case sEntries: {
            int32_t NameLength;
            // A negative length names nothing; the next field is read.
            do NameLength = ReadInt32(*FVolume);
            while (NameLength < 0);
            if (NameLength == 0) {
                FState = sEnded;
                Item.Kind = TReadItem::riSetEnd;
                return;
            }
            if (NameLength > archive_format::kMaxNameLength) throw Exception(PlatformText::StreamReadError);
            Item.Name.assign(static_cast<std::size_t>(NameLength), '\0');
            FVolume->ReadBuffer(Item.Name.data(), Item.Name.size());
            if (archive_format::IsVolumeMarker(Item.Name)) {
                // Nothing more is read from this volume: it is let go at
                // once, before the next one is asked for.
                FOwned.reset();
                FVolume = nullptr;
                FState = sWaiting;
                Item.Kind = TReadItem::riMarker;
                return;
            }
            Item.Kind = TReadItem::riEntry;
            try {
                Item.Stamp = ReadInt32(*FVolume);
            } catch (...) {
                // The entry's name is whole; the failure comes after it.
                Item.HasStamp = false;
                // The item still goes out as riEntry, without a stamp; the failure kept here is
                // what the following Next returns.
                Fail();
                return;
            }
            FState = sStreamStart;
            return;
        }
        case sStreamStart: {
            char Signature[4];
            FVolume->ReadBuffer(Signature, sizeof Signature);
            // The four bytes carry no terminator of their own, so the comparison stops at the
            // first zero byte or after the fourth.
            if (std::string(Signature, strnlen(Signature, sizeof Signature)) != archive_format::kSignature) {
                FState = sEnded;
                Item.Kind = TReadItem::riBadSignature;
                return;
            }
            FRemaining = ReadInt32(*FVolume);
            FState = sBlocks;
            Item.Kind = TReadItem::riStreamStart;
            return;
        }
        case sBlocks: {
            if (FRemaining <= 0) {
                FState = FAfterStream;
                Item.Kind = TReadItem::riStreamEnd;
                return;
            }
            int32_t Length = ReadInt32(*FVolume);
            // The stream's length counts each block's four-byte length field as well as its data:
            // with 104 left, a block of 100 takes 4 and then 100, and the next call finds 0 and
            // reports riStreamEnd.
            FRemaining -= 4;
            // Length is checked before the read because FBlock holds just kBufferSize bytes.
            if (Length <= 0 || Length > static_cast<int32_t>(lzrw1kh::kBufferSize)) {
                // The entry after it is read from its own first byte.
                if (FRemaining > 0) FVolume->Seek(FRemaining, soCurrent);
                FState = FAfterStream;
                Item.Kind = TReadItem::riBadLength;
                return;
            }
            FVolume->ReadBuffer(FBlock.get(), static_cast<std::size_t>(Length));
            FRemaining -= Length;
            if (!Item.Data) Item.Data.reset(new uint8_t[lzrw1kh::kBufferSize]);
            int Decoded = DecodeBlock(FBlock.get(), Item.Data.get(), static_cast<std::size_t>(Length));
            Item.Kind = TReadItem::riBlock;
            // A block that does not decode goes out empty and marked; the state stays sBlocks, so
            // the stream goes on with the next block.
            Item.Malformed = Decoded < 0;
            Item.Size = Decoded < 0 ? 0 : static_cast<std::size_t>(Decoded);
            return;
        }
        default:
            throw Exception(PlatformText::StreamReadError);
    }
}

TReadAhead::TReadAhead(const std::optional<TManifest>& Manifest, bool Threaded)
    : FReader(Manifest), FWantThread(Threaded) {}

TReadAhead::~TReadAhead() { Stop(); }

void TReadAhead::StartEntries(std::unique_ptr<TFileStream> Volume) {
    FReader.StartEntries(std::move(Volume));
    if (!FWantThread) return;
    try {
        FSlots.reset(new TReadItem[kBatches * kBatchItems]);
        FFree = std::make_unique<TSemaphore>(static_cast<int>(kBatches));
        FFilled = std::make_unique<TSemaphore>(0);
        FResume = std::make_unique<TSemaphore>(0);
        // Started last, because Work uses the slots and semaphores at once. If this fails, the
        // reader is already set up and Next reads through it directly.
        FThread = std::make_unique<TWorkerThread>([this] { Work(); });
    } catch (const Exception&) {
        // No thread to be had: the items are read when asked for.
        FThread.reset();
    }
}

void TReadAhead::StartStream(TFileStream& Source) { FReader.StartStream(Source); }

void TReadAhead::Work() {
    for (;;) {
        FFree->Acquire();
        if (FStop) return;
        const std::size_t Batch = FTailBatch % kBatches;
        // Neither a marker nor an end, so a batch cut short by FStop before its first item goes
        // round to the check after Acquire.
        TReadItem::TKind Last = TReadItem::riStreamEnd;
        std::size_t Count = 0;
        while (Count < kBatchItems && !FStop) {
            TReadItem& Item = FSlots[Batch * kBatchItems + Count++];
            FReader.Next(Item);
            Last = Item.Kind;
            // A marker or an end closes its batch early, so the caller gets it without waiting for
            // a full one.
            if (Last == TReadItem::riMarker || Ends(Last)) break;
        }
        FCount[Batch] = Count;
        ++FTailBatch;
        // The batch is the caller's once it is counted as filled.
        FFilled->Release();
        if (Last == TReadItem::riMarker) {
            // The reader has let its volume go and can read nothing until the caller hands over
            // another; FHandOff may be touched only after this Acquire.
            FResume->Acquire();
            if (FStop) return;
            FReader.Continue(std::move(FHandOff), FHandOffDisk);
        } else if (Ends(Last)) {
            return;
        }
    }
}

TReadItem& TReadAhead::Next() {
    if (!FThread) {
        FReader.Next(FInline);
        return FInline;
    }
    if (FHaveBatch) {
        const std::size_t Batch = FHeadBatch % kBatches;
        // The item returned last time. Its batch goes back to the worker only in the call after
        // its last item, so a returned reference holds until the next call.
        TReadItem& Held = FSlots[Batch * kBatchItems + FHeadIndex];
        // Nothing comes after the end, nor before the volume a marker asks for.
        if (Ends(Held.Kind) || (Held.Kind == TReadItem::riMarker && !FResumed)) {
            if (Held.Kind != TReadItem::riFailure) {
                // Changed in place, so asking again gets the same failure, as the unthreaded
                // reader answers past an end.
                Held.Kind = TReadItem::riFailure;
                Held.Failure = ReadFailure();
            }
            return Held;
        }
        FResumed = false;
        // In a batch of 3, index 2 becomes 3 here, which is not below the count, so the slots are
        // freed and the next batch awaited.
        if (++FHeadIndex < FCount[Batch]) return FSlots[Batch * kBatchItems + FHeadIndex];
        FHaveBatch = false;
        ++FHeadBatch;
        FFree->Release();
    }
    FFilled->Acquire();
    FHaveBatch = true;
    FHeadIndex = 0;
    return FSlots[(FHeadBatch % kBatches) * kBatchItems];
}

void TReadAhead::Continue(std::unique_ptr<TFileStream> Volume, const std::string& DiskNumber) {
    if (!FThread) {
        FReader.Continue(std::move(Volume), DiskNumber);
        return;
    }
    FHandOff = std::move(Volume);
    FHandOffDisk = DiskNumber;
    FResumed = true;
    // Released last: the worker reads the volume and disk number as soon as it wakes.
    FResume->Release();
}

void TReadAhead::Stop() {
    if (FThread) {
        // Set before both releases, as the worker may be waiting on either semaphore and checks
        // FStop on waking.
        FStop = true;
        FFree->Release();
        FResume->Release();
        FThread->Join();
        FThread.reset();
    }
    // A volume handed over but never taken up is closed here. The reader is closed only after
    // Join, when the worker no longer uses it.
    FHandOff.reset();
    FReader.Close();
}
