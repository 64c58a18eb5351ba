// The run whose values all equal one origin: nothing is stored besides the
// origin in the metadata. Stateless; any thread.
#pragma once

#include <algorithm>

namespace oroch {

template <typename T>
struct naught_codec {
    static void decode(T* dst, T* end, T origin) { std::fill(dst, end, origin); }
};

}  // namespace oroch
