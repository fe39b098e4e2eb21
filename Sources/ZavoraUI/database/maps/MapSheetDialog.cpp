// The track map sheets' frame (see MapSheetDialog.h).
#include "ZavoraUI/database/maps/MapSheetDialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ZavoraUI/database/registry/RegistryLook.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

MapSheetDialog::MapSheetDialog(QSize preferred, QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);
    QSize size = preferred;
    const QScreen* screen = parent && parent->screen() ? parent->screen() : nullptr;
    if (screen) size = size.boundedTo(screen->availableSize() - QSize(24, 48));
    resize(size);
    setMinimumSize(QSize(640, 440).boundedTo(size));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Tab reads the sheet as it is laid out (a list in the middle, its rows made again as they
    // change, before the bar under it), not in the order its widgets were made.
    Focus::keepReadingOrder(this);
}

void MapSheetDialog::addHeader(QWidget* left, QWidget* right) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(left, 1);
    if (right) row->addWidget(right, 0, Qt::AlignVCenter);
    m_column->addLayout(row);
}

void MapSheetDialog::addSeparator() { m_column->addWidget(new RegistryLook::Hairline(this)); }

QPushButton* MapSheetDialog::addFooter(QWidget* left, const QString& action) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    if (left) row->addWidget(left, 1);
    else row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    auto* main = new MainButton(action, this);
    main->setDefault(true);
    main->setAutoDefault(true);
    row->addWidget(main);
    m_column->addLayout(row);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    return main;
}

void MapSheetDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::of(this).card());
}

}  // namespace zavora
