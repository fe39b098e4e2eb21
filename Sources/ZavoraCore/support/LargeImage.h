// Bitmaps of several megabytes (a map's stitched background, its halves, the scaled copy a view
// draws) made on memory the kernel may back with 2 MiB pages. Filling a fresh 50 MB bitmap on
// 4 KiB pages costs one page fault per 4 KiB, which is most of the time a stitch takes; with
// transparent huge pages it is one fault per 2 MiB. Smaller images, or a kernel without huge
// pages, get an ordinary QImage: the pixels are the same either way.
#pragma once

#include <QImage>
#include <QSize>

namespace zavora {

// An uninitialised image of `size` in `format` (null when the size is empty or too large).
QImage largeImage(QSize size, QImage::Format format);

}  // namespace zavora
