#include "support/LargeImage.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sys/mman.h>

namespace zavora {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

QImage largeImage(QSize size, QImage::Format format) {
    if (size.isEmpty()) return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth <= 0) return {};
    // Rows aligned to 32 bits, as QImage's own are.
    const std::int64_t line = (std::int64_t(size.width()) * depth + 31) / 32 * 4;
    const std::int64_t bytes = line * size.height();
    if (line > std::numeric_limits<int>::max() || bytes > std::numeric_limits<int>::max())
        return {};
    if (std::size_t(bytes) < kHugePage) return QImage(size, format);
    const std::size_t rounded = (std::size_t(bytes) + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (!memory) return QImage(size, format);
    // Only advice: where transparent huge pages are off, the memory is ordinary memory.
    madvise(memory, rounded, MADV_HUGEPAGE);
    return QImage(static_cast<uchar*>(memory), size.width(), size.height(), qsizetype(line),
                  format, [](void* data) { std::free(data); }, memory);
}

}  // namespace zavora
