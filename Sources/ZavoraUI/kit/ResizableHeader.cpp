// Painting of the table header. Every title is drawn in the same font; one that does not fit is
// elided (its full text is the column's help); the handle sits in the last pixel column of the
// section so two neighbouring sections show one line between them.
#include "ZavoraUI/kit/ResizableHeader.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

ResizableHeader::ResizableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setStretchLastSection(false);
    setMinimumSectionSize(1);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMouseTracking(true);
}

void ResizableHeader::setSectionPainter(int logicalIndex, SectionPainter painter) {
    m_painters.insert(logicalIndex, std::move(painter));
    viewport()->update();
}

QString ResizableHeader::resizeHelp(const QString& title) {
    return QStringLiteral("Arraste para ajustar a largura de ") + title;
}

int ResizableHeader::handleAt(int x) const {
    const int grip = 4;  // on each side of the edge, as QHeaderView grabs
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) continue;
        const int edge = sectionViewportPosition(logical) + sectionSize(logical);
        if (x >= edge - grip - 1 && x <= edge + grip) return logical;
    }
    return -1;
}

QFont ResizableHeader::titleFont() { return Fonts::sans(Fonts::label, QFont::DemiBold); }

QSize ResizableHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(headerHeight);
    return size;
}

void ResizableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    const Palette p = Palette::of(this);
    painter->save();
    painter->fillRect(rect, p.card());
    painter->fillRect(rect, p.headerFill());
    QColor rule = p.rule();
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), rule);

    if (const auto it = m_painters.constFind(logicalIndex); it != m_painters.constEnd()) {
        it.value()(*painter, rect);
    } else {
        const QString title =
            model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                    : QString();
        const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
        const int arrow = sorted ? sortArrowSpace : 0;
        const QRect text = rect.adjusted(textInset, 0, -(trailingSpace + arrow), 0);
        const QFont font = titleFont();
        painter->setFont(font);
        painter->setPen(p.secondaryText());
        // Whole when the section has the title's need (the rule the column kit fits to).
        const QString shown =
            titleNeed(title, sorted) <= rect.width()
                ? title
                : QFontMetrics(font).elidedText(title, Qt::ElideRight, std::max(0, text.width()));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (sorted) {
            const int used = QFontMetrics(font).horizontalAdvance(shown);
            const QRectF icon(text.left() + used + 4, rect.center().y() - 5, 10, 10);
            Icons::paint(*painter, icon,
                         sortIndicatorOrder() == Qt::AscendingOrder
                             ? QStringLiteral("chevron.up")
                             : QStringLiteral("chevron.down"),
                         p.secondaryText());
        }
    }

    // The resize handle: a 1 px line inset 9 px top and bottom at the trailing edge of every
    // section the user can resize.
    if (sectionResizeMode(logicalIndex) == QHeaderView::Interactive) {
        QColor handle = p.primaryText();
        handle.setAlphaF(0.15f);
        painter->fillRect(QRect(rect.right(), rect.top() + 9, 1, std::max(0, rect.height() - 18)),
                          handle);
    }
    painter->restore();
}

double ResizableHeader::titleNeed(const QString& title, bool sorted) {
    // The fractional advance, rounded up: the painter elides against it, and a title whose
    // rounded width just fits would still lose its last letters.
    return textInset + std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(title)) +
           trailingSpace + (sorted ? sortArrowSpace : 0);
}

QString ResizableHeader::elidedTitleAt(int x) const {
    const int logical = logicalIndexAt(x);
    if (logical < 0 || !model() || m_painters.contains(logical)) return {};
    const QString title = model()->headerData(logical, orientation(), Qt::DisplayRole).toString();
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logical;
    return titleNeed(title, sorted) > sectionSize(logical) ? title : QString();
}

bool ResizableHeader::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int logical = handleAt(help->pos().x());
        if (logical >= 0 && sectionResizeMode(logical) == QHeaderView::Interactive && model()) {
            const QString title =
                model()->headerData(logical, orientation(), Qt::DisplayRole).toString();
            QToolTip::showText(help->globalPos(), resizeHelp(title), this);
        } else if (const QString cut = elidedTitleAt(help->pos().x()); !cut.isEmpty()) {
            // A title cut short shows in full under the pointer.
            QToolTip::showText(help->globalPos(), cut, this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

}  // namespace zavora
