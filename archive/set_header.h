// The first volume's header on its own: what the set calls itself and how
// much it holds, for whoever describes the set without restoring it.
#pragma once

#include <cstdint>
#include <string>

struct TSetHeader {
    std::string Title;
    int32_t TotalSize = 0;  // the decoded size the set announces
};

// False when the volume cannot be opened or its header is cut short or
// holds a title longer than any a writer makes.
bool ReadSetHeader(const std::string& FirstVolume, TSetHeader& Header);
