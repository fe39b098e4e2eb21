// Large bitmaps on huge-page-aligned memory: the same pixels, row layout and copy behaviour as an
// ordinary QImage, whatever memory backs them.
#include "support/LargeImage.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cstdint>

using zavora::largeImage;

namespace {

struct Shape {
    int width;
    int height;
    QImage::Format format;
};

}  // namespace

TEST(LargeImage, RowsAndSizeMatchAnOrdinaryImage) {
    // Below and above the 2 MiB line, with rows that need padding (3 bytes a pixel, odd width).
    const Shape shapes[] = {
        {64, 64, QImage::Format_ARGB32_Premultiplied},
        {3584, 3584, QImage::Format_ARGB32_Premultiplied},
        {1001, 1500, QImage::Format_RGB888},
        {1, 1, QImage::Format_Grayscale8},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.width);
        const QImage big = largeImage(QSize(s.width, s.height), s.format);
        const QImage plain(s.width, s.height, s.format);
        ASSERT_FALSE(big.isNull());
        EXPECT_EQ(big.size(), plain.size());
        EXPECT_EQ(big.format(), plain.format());
        EXPECT_EQ(big.bytesPerLine(), plain.bytesPerLine());
    }
}

TEST(LargeImage, ABigImageSitsOnHugePageBoundariesAndKeepsItsPixels) {
    QImage image = largeImage(QSize(2048, 2048), QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.constBits()) % (2u << 20), 0u);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.fillRect(QRect(100, 200, 10, 10), QColor(10, 20, 30));
    }
    image.setDevicePixelRatio(2);
    EXPECT_EQ(image.pixel(105, 205), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(0, 0), 0u);

    // A copy shares, then detaches on write; the copy outlives the original's handle.
    QImage copy = image;
    image = QImage();
    EXPECT_EQ(copy.pixel(105, 205), qRgb(10, 20, 30));
    copy.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(copy.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_DOUBLE_EQ(copy.devicePixelRatio(), 2.0);
}

TEST(LargeImage, EmptyOrImpossibleSizesGiveANullImage) {
    EXPECT_TRUE(largeImage(QSize(0, 100), QImage::Format_ARGB32).isNull());
    EXPECT_TRUE(largeImage(QSize(-5, 5), QImage::Format_ARGB32).isNull());
    EXPECT_TRUE(largeImage(QSize(100000, 100000), QImage::Format_ARGB32).isNull());
    EXPECT_TRUE(largeImage(QSize(10, 10), QImage::Format_Invalid).isNull());
}
