// The sector rename popup (see header).
#include "ZavoraUI/analysis/charts/SectorRenameView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "analysis/model/AnalysisState.h"

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// Asks for a sector's name in a popup that reports at most one outcome: Salvar and Return lead to
// save, while Cancelar, Escape and being hidden lead to cancel, and m_finished lets just the first
// of them through. Closing also deletes the widget, so a pointer to it must not be kept past that.
// Sectors are matched by their own zero-based index, not their place in the list: an unnamed
// sector 2 is shown as "Setor 3".
QString SectorRenameView::shownName(const AnalysisState& state, int sector) {
    for (const AnalysisSegment& s : state.segments())
        if (s.index == sector && !s.name.isEmpty()) return s.name;
    return QStringLiteral("Setor ") + QString::number(sector + 1);
}

// `number` is printed as given, without the 1 that shownName adds to its index.
SectorRenameView::SectorRenameView(int number, const QString& text, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_number(number) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("renomearSetor"));
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Nome do setor ") + QString::number(number), this);
    title->setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Palette::of(parent).secondaryText());
    title->setPalette(pal);
    column->addWidget(title);
    m_field = new QLineEdit(text, this);
    m_field->setPlaceholderText(QStringLiteral("Setor ") + QString::number(number));
    m_field->setFixedWidth(200);
    m_field->setAccessibleName(title->text());
    m_field->selectAll();
    connect(m_field, &QLineEdit::returnPressed, this, &SectorRenameView::save);
    column->addWidget(m_field);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    auto* saveButton = new QPushButton(QStringLiteral("Salvar"), this);
    saveButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &SectorRenameView::cancel);
    connect(saveButton, &QPushButton::clicked, this, &SectorRenameView::save);
    row->addWidget(cancelButton);
    row->addWidget(saveButton);
    column->addLayout(row);
}

void SectorRenameView::popUp(const QRect& anchor, Side side) {
    // The size must be settled first, because the position is worked out from width() and height()
    // before the popup has been shown.
    adjustSize();
    const int below = anchor.bottom() + 4, above = anchor.top() - height() - 4;
    QPoint at(anchor.center().x() - width() / 2, side == Side::below ? below : above);
    if (const QScreen* screen = QApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        // With the area's bottom at 1079, an anchor bottom at 1000 and a height of 110, the popup
        // would run from 1004 to 1114, so it goes above instead.
        if (side == Side::below && at.y() + height() > area.bottom()) at.setY(above);
        if (side == Side::above && at.y() < area.top()) at.setY(below);
        // The inner max keeps the clamp's bounds in order when the popup is wider than the screen;
        // it then sits at the left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::max(at.y(), area.top()));
    }
    move(at);
    show();
    m_field->setFocus(Qt::PopupFocusReason);
}

void SectorRenameView::save() {
    if (m_finished) return;
    // Set before close(), which hides the popup and so reaches cancel() through hideEvent; without
    // the flag a saved name would be followed by `cancelled`.
    m_finished = true;
    emit saved(m_field->text());
    close();
}

void SectorRenameView::cancel() {
    if (m_finished) return;
    m_finished = true;
    emit cancelled();
    close();
}

void SectorRenameView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SectorRenameView::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    cancel();  // a click outside dismisses without saving
}

}  // namespace zavora
