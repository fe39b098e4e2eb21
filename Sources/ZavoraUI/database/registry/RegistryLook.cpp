// The registry screens' shared look (see RegistryLook.h).
#include "ZavoraUI/database/registry/RegistryLook.h"

#include <QMenu>
#include <QPainter>

#include "ZavoraUI/kit/Palette.h"

namespace zavora::RegistryLook {

// The amber of the palette is the same pair of tones (#CC5700 / #FF9E4D).
QColor bestLap(const Palette& palette) { return palette.amber(); }

void box(QPainter& painter, const QRectF& rect, const QColor& fill, const Palette& palette) {
    box(painter, rect, fill, palette.rule(), 1);
}

void box(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline,
         double width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, width));
    painter.setBrush(fill);
    const double in = width / 2;
    painter.drawRoundedRect(rect.adjusted(in, in, -in, -in), radius, radius);
    painter.restore();
}

QMenu* recordMenu(QWidget* parent, bool hasSessions, std::function<void()> showSessions,
                  std::function<void()> remove) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* show = menu->addAction(QStringLiteral("Ver sessões"));
    show->setEnabled(hasSessions);
    QObject::connect(show, &QAction::triggered, menu, std::move(showSessions));
    QAction* del = menu->addAction(QStringLiteral("Excluir…"));
    QObject::connect(del, &QAction::triggered, menu, std::move(remove));
    return menu;
}

}  // namespace zavora::RegistryLook
