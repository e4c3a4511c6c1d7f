#include "answer_memory.h"

#include "frame.h"

#include <malloc.h>

namespace tarvik {

void keepAnswerMemory(std::size_t keptBytes)
{
    // Above every frame the wire allows, so one answer's blocks never go to mmap.
    constexpr int kMmapThreshold = 32 * 1024 * 1024;
    static_assert(kMmapThreshold > kMaxFramePayload);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(keptBytes));
}

} // namespace tarvik
