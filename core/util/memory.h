// Advice to the kernel about large blocks of fresh memory. A reply, an inflated file or a
// channel's samples can be hundreds of megabytes that are written once, front to back; touching
// such a block page by page in 4 KiB pages costs far more than computing what goes into it. Backed
// by 2 MiB pages (transparent huge pages, where the system offers them) the same block takes a
// small fraction of the faults.
//
// Purely advisory: where the call does not exist or fails, nothing changes but the speed.
#pragma once

#include <cstddef>

namespace nucleo::util {

// Blocks at least this large get the advice; smaller ones are not worth a system call.
inline constexpr std::size_t kHugeAdviceMin = std::size_t{4} << 20;

// Asks for huge pages on the whole 2 MiB-aligned part of [p, p + n) when n is at least
// kHugeAdviceMin. Never fails.
void advise_huge(void* p, std::size_t n) noexcept;

// Gives the whole pages inside [p, p + n) back to the system when n is at least kHugeAdviceMin:
// for a large block whose contents are no longer needed and that is about to be freed. An
// allocator that keeps freed memory for reuse (as malloc does for blocks it took from its heap)
// would otherwise keep those pages resident, and a long session's samples would stay in memory
// beside their copy in the reply. The partial pages at either end, where an allocator keeps its
// own records, are left alone. The bytes read as zero afterwards. Never fails.
void release_pages(void* p, std::size_t n) noexcept;

}  // namespace nucleo::util
