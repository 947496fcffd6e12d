/*
 * Reads a set's title and announced size from the front of its first volume: a four-byte title
 * length, the title's bytes, then a four-byte total.
 */
#include "archive/set_header.h"

#include "archive/format.h"
#include "platform/error.h"
#include "platform/files.h"

namespace {

// A title is a line of text; more than this is damage, not a title.
constexpr int32_t kMaxTitle = 4096;

int32_t ReadInt(TFileStream& Volume) {
    uint8_t Bytes[4];
    Volume.ReadBuffer(Bytes, sizeof Bytes);
    return archive_format::GetInt32(Bytes);
}

}  // namespace

bool ReadSetHeader(const std::string& FirstVolume, TSetHeader& Header) {
    try {
        TFileStream Volume(FirstVolume, fmOpenReadShared);
        int32_t Length = ReadInt(Volume);
        // Checked before the string is made: a negative length would turn into a huge size.
        if (Length < 0 || Length > kMaxTitle) return false;
        std::string Title(static_cast<std::size_t>(Length), '\0');
        if (Length > 0) Volume.ReadBuffer(Title.data(), Title.size());
        Header.TotalSize = ReadInt(Volume);
        Header.Title = Title;
        return true;
    } catch (const Exception&) {
        return false;
    }
}
