#include "engine/options.h"

namespace sorvalen {

std::size_t BufferSizeForIndex(int index) {
    // Stored settings can hold any number; an index outside the list falls back to 1 MB.
    if (index < 0 || index >= kBufferSizeCount) index = kDefaultBufferSizeIndex;
    return kBufferSizes[index].bytes;
}

}  // namespace sorvalen
