// madvise over the aligned interior of a block (MADV_HUGEPAGE for 2 MiB pages, MADV_DONTNEED to
// give pages back); the partial pages at either end stay as they are, so the advice never reaches
// memory outside the block, nor the allocator's own records just before and after it.
#include "util/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace nucleo::util {

void advise_huge(void* p, std::size_t n) noexcept {
#if defined(MADV_HUGEPAGE)
    if (p == nullptr || n < kHugeAdviceMin) return;
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (start + n) & ~(kHuge - 1);
    if (last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

void release_pages(void* p, std::size_t n) noexcept {
#if defined(MADV_DONTNEED)
    if (p == nullptr || n < kHugeAdviceMin) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + n) & ~(page - 1);
    if (last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace nucleo::util
