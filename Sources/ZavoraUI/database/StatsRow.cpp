// Stat tiles (see StatsRow.h).
#include "ZavoraUI/database/StatsRow.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
// Draws the statistics as a row of equally stretched tiles, each with a caption, a figure and a
// detail line. StatsRow::setStats has DatabaseRules::statTiles write the texts and gives each tile
// its own; a tile stores them and repaints only on a change. The constants and fonts here serve
// both sizeHint and paintEvent, so a line added to one needs its height in the other.
constexpr int padX = 14;
constexpr int padY = 10;
constexpr int spacing = 4;
QFont captionFont() { return Fonts::sans(Fonts::label, QFont::DemiBold); }
QFont valueFont(qreal px = 22) { return Marca::mono(px, QFont::Bold); }
QFont detailFont() { return Fonts::sans(Fonts::small); }
}  // namespace

StatTile::StatTile(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatTile::setContent(const DatabaseRules::StatTileText& content) {
    // Equal content returns early, which spares a repaint and an unneeded change of the accessible
    // name.
    if (content == m_content) return;
    m_content = content;
    setAccessibleName(
        content.title + QStringLiteral(": ") + content.value +
        (content.detail.isEmpty() ? QString() : QStringLiteral(", ") + content.detail));
    update();
}

QSize StatTile::sizeHint() const {
    // Depends on the fonts alone, not on the texts, so tiles side by side have the same height.
    const int h = 2 * padY + QFontMetrics(captionFont()).height() +
                  QFontMetrics(valueFont()).height() + QFontMetrics(detailFont()).height() +
                  2 * spacing;
    return {160, h};
}

QSize StatTile::minimumSizeHint() const { return {80, sizeHint().height()}; }

void StatTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette pal = Palette::of(this);
    HeaderBox::paint(p, QRectF(rect()), false, pal);
    // At the minimum width of 80 this leaves 52 px for text.
    const int w = width() - 2 * padX;
    int y = padY;
    // Captures `y` by reference: each call also moves it down to the next line.
    auto line = [&](const QString& text, const QFont& font, const QColor& color) {
        const QFontMetrics fm(font);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRect(padX, y, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(text, Qt::ElideRight, w));
        y += fm.height() + spacing;
    };
    line(m_content.title, captionFont(), pal.secondaryText());
    // The figure shrinks (down to 70 %) before it is cut.
    QFont vf = valueFont();
    // Tries whole steps from 22 down to 16, as 15 is below the limit of 15.4. If 16 is still too
    // wide, it is kept and the text is elided.
    for (qreal px = 22; px >= 22 * 0.7; px -= 1) {
        vf = valueFont(px);
        if (QFontMetrics(vf).horizontalAdvance(m_content.value) <= w) break;
    }
    const bool accent = m_content.accent && m_content.value != Fmt::missing;
    // Taken from the full-size font, so a shrunken figure does not move the detail line up.
    const int valueHeight = QFontMetrics(valueFont()).height();
    p.setFont(vf);
    p.setPen(accent ? Palette::orange() : pal.primaryText());
    p.drawText(QRect(padX, y, w, valueHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(vf).elidedText(m_content.value, Qt::ElideRight, w));
    y += valueHeight + spacing;
    line(m_content.detail.isEmpty() ? QStringLiteral(" ") : m_content.detail, detailFont(),
         pal.secondaryText());
}

StatsRow::StatsRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (auto& t : m_tiles) {
        t = new StatTile(this);
        row->addWidget(t, 1);
    }
    // Must follow the loop, since setStats uses the tile pointers; it gives the tiles their titles
    // from the start.
    setStats(DatabaseStats({}));
}

void StatsRow::setStats(const DatabaseStats& stats) {
    const auto texts = DatabaseRules::statTiles(stats);
    // `texts` has four entries, so m_tiles must not hold more.
    for (size_t i = 0; i < m_tiles.size(); ++i) m_tiles[i]->setContent(texts[i]);
}

}  // namespace zavora
