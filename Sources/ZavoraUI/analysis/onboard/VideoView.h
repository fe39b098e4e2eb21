// The picture of an onboard card: the frame on screen, drawn by this widget itself on black,
// fitted to the widget's width at the video's aspect and clipped to a rounded rectangle, with,
// on top, the gauge overlay, the "outside the video" badge or a small loading indicator. A
// QVideoWidget would be a native window that nothing can be drawn over and that a grab cannot
// capture; this draws in paintEvent, so the overlay and the pictures of the screens work.
//
// The card decides everything (the picture, what lies over it); this only draws. It asks the
// player's backend for frames at the size it draws them (device pixels), so painting a frame is
// one copy and no scaling.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

#include "ZavoraUI/analysis/onboard/OnboardOverlay.h"

class QTimer;

namespace zavora {

class VideoView : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    void setAspect(double aspect);
    void setLoading(bool loading);
    void setOutside(bool outside);
    void setOverlay(std::optional<OnboardOverlay::Input> overlay);

    double aspect() const { return m_aspect; }
    bool loading() const { return m_loading; }
    bool outside() const { return m_outside; }
    const std::optional<OnboardOverlay::Input>& overlay() const { return m_overlay; }
    // Where the picture lies in the widget: the widest rectangle of the aspect that fits,
    // centred.
    QRectF pictureRect() const;
    static QRectF fitted(const QRectF& area, double aspect);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The size (device pixels) the picture is drawn at changed.
    void pictureSizeChanged(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_picture;
    double m_aspect = 16.0 / 9.0;
    bool m_loading = false;
    bool m_outside = false;
    std::optional<OnboardOverlay::Input> m_overlay;
    QTimer* m_spin;
    int m_angle = 0;
};

}  // namespace zavora
