// Positions of patched values as gaps: each gap counts the positions skipped
// since the one after the previous patched position (0 for adjacent ones).
// One instance walks one run in order; not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oroch/decode_error.h"

namespace oroch {

class offset_codec {
public:
    // The gap to a position at or after the next one; the position is then consumed.
    uint64_t encode(size_t position) {
        const uint64_t gap = position - next;
        next = position + 1;
        return gap;
    }

    // The position a gap leads to, checked to lie inside a run of `count` values.
    size_t decode(uint64_t gap, size_t count) {
        if (next >= count || gap >= count - next) {
            decode_error("patch position past the end of the values");
        }
        const size_t position = next + static_cast<size_t>(gap);
        next = position + 1;
        return position;
    }

private:
    // The position just after the last one seen.
    size_t next = 0;
};

}  // namespace oroch
