// The registry card grid (see RegistryCards.h).
#include "ZavoraUI/database/registry/RegistryCards.h"

#include <QPainter>
#include <QPainterPath>

#include "ZavoraUI/database/maps/TrackMapPreview.h"
#include "ZavoraUI/database/registry/RegistryData.h"
#include "ZavoraUI/database/registry/RegistryModel.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "library/SessionDatabase.h"

namespace zavora {

namespace {

constexpr int pad = 10;
constexpr int itemGap = 8;

// cardHeight measures with these same fonts and paint draws with them, so a changed font changes
// the card's height along with its text.
QFont nameFont() { return Fonts::sans(Fonts::bodyLarge, QFont::DemiBold); }
QFont smallFont(QFont::Weight w = QFont::Normal) { return Fonts::sans(Fonts::small, w); }
QFont useFont() { return Fonts::sans(Fonts::label); }
QFont bestFont() { return Fonts::mono(Fonts::body, QFont::DemiBold); }
QFont hintFont() { return Fonts::sans(10); }

int lineHeight(const QFont& f) { return QFontMetrics(f).height(); }

// Draws one line, centred vertically and cut with an ellipsis at the width of `r`. `align` is for
// the horizontal side only. The painter's font and pen stay changed afterwards.
void drawLine(QPainter& p, const QRectF& r, const QFont& f, const QColor& ink, const QString& text,
              Qt::Alignment align = Qt::AlignLeft) {
    p.setFont(f);
    p.setPen(ink);
    p.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(f).elidedText(text, Qt::ElideRight, r.width()));
}

// The dashed box of a card without a map.
void placeholder(QPainter& p, const QRectF& r, const QString& hint, const Palette& pal) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(r, RegistryLook::radius, RegistryLook::radius);
    p.fillPath(box, pal.detail());
    QPen dash(pal.rule(), 1, Qt::DashLine);
    // The pattern counts in pen widths, so with this pen of width 1 the dashes are 4 pixels and
    // the gaps 3.
    dash.setDashPattern({4, 3});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the one-pixel line on whole pixels inside the box; on the edge
    // itself it would be smeared over two.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), RegistryLook::radius, RegistryLook::radius);
    const QFont title = Fonts::sans(Fonts::label, QFont::DemiBold);
    const QFont small = hintFont();
    // Measured with the same insets and wrapping as the drawing below, so the hint breaks into the
    // same number of lines in both.
    const QRectF hintBounds = QFontMetricsF(small).boundingRect(
        r.adjusted(12, 0, -12, 0), Qt::AlignHCenter | Qt::TextWordWrap, hint);
    // Icon, title and hint are centred as one block. With a title 14 high and a hint of 24 the
    // total is 76, so the icon starts 38 above the centre.
    const double total = 26 + 6 + lineHeight(title) + 6 + hintBounds.height();
    double y = r.center().y() - total / 2;
    Icons::paint(p, QRectF(r.center().x() - 13, y, 26, 26), QStringLiteral("map"), pal.grey());
    y += 26 + 6;
    drawLine(p, QRectF(r.left() + 8, y, r.width() - 16, lineHeight(title)), title,
             pal.secondaryText(), QStringLiteral("Sem mapa"), Qt::AlignHCenter);
    y += lineHeight(title) + 6;
    p.setFont(small);
    p.setPen(pal.secondaryText());
    p.drawText(QRectF(r.left() + 12, y, r.width() - 24, hintBounds.height() + 1),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, hint);
    p.restore();
}

}  // namespace

// The delegate keeps references to the data and the model, so both must outlive it.
RegistryCardDelegate::RegistryCardDelegate(RegistryData& data, RegistryModel& model,
                                           QObject* parent)
    : QStyledItemDelegate(parent), m_data(data), m_model(model) {}

// Adds up the same steps by which paint moves `y`, so a change in one needs the same change in the
// other. With lines of 18 (name), 14 (small) and 16 (bottom row), a card is mapHeight + 86 high,
// and one of a championship mapHeight + 102. No item is looked at, so all cards of one kind are
// equally high.
int RegistryCardDelegate::cardHeight() const {
    int h = pad + mapHeight + itemGap + lineHeight(nameFont()) + 2 + lineHeight(smallFont());
    if (m_data.spec().kind == RegistryKind::championships)
        h += 2 + lineHeight(smallFont(QFont::DemiBold));
    h += itemGap + std::max(lineHeight(useFont()), lineHeight(bestFont())) + pad;
    return h;
}

QSize RegistryCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {cardWidth + gap, cardHeight() + gap};
}

// Traces a map once and keeps the line by map id, since paint asks for it at every repaint. The
// result refers to the cached entry, so it is for use at once. A map changed under the same id
// keeps its old line until forgetMaps is called.
const LapTrace& RegistryCardDelegate::line(const TrackMap& map) const {
    auto it = m_lines.find(map.id);
    if (it == m_lines.end()) {
        LapTrace traced;
        // After a failure `traced` is still empty and is cached like any other line, so the
        // failing trace is not repeated at each repaint.
        try {
            traced = map.trace();
        } catch (const std::exception&) {
            // A map the core cannot trace draws as an empty frame.
        }
        it = m_lines.insert(map.id, traced);
    }
    return *it;
}

void RegistryCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_model.rowCount()) return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(option.widget);
    const RegistryItem& item = m_model.item(index.row());
    const RegistryRules::CardFacts facts = m_data.facts(item);
    const RegistryRules::CardText text = RegistryRules::cardText(m_data.spec(), item, facts);
    // Selection is read from the model because the view's own selection is switched off; the style
    // option would not show it.
    const bool selected = m_model.isSelected(index.row());
    // The card is smaller than its cell: ringRoom at the top and left leaves space for the focus
    // ring.
    const QRectF card(option.rect.left() + ringRoom, option.rect.top() + ringRoom, cardWidth,
                      cardHeight());

    if (selected)
        RegistryLook::box(p, card, pal.card(), Palette::orange(), 2);
    else
        CardLook::paintGroup(p, card, pal);

    const QRectF mapArea(card.left() + pad, card.top() + pad, card.width() - 2 * pad, mapHeight);
    // A card without a track name skips the lookup and gets the placeholder. Of several maps, only
    // the first is drawn.
    const QList<TrackMap> maps =
        facts.trackName.isEmpty() ? QList<TrackMap>{} : m_data.database().mapsFor(facts.trackName);
    if (!maps.isEmpty())
        TrackMapPreview::paint(p, mapArea, maps.first(), line(maps.first()), pal);
    else
        placeholder(p, mapArea, text.mapHint, pal);

    const double x = card.left() + pad;
    const double w = card.width() - 2 * pad;
    double y = mapArea.bottom() + itemGap;
    drawLine(p, QRectF(x, y, w, lineHeight(nameFont())), nameFont(), pal.primaryText(), text.name);
    y += lineHeight(nameFont()) + 2;
    drawLine(p, QRectF(x, y, w, lineHeight(smallFont())), smallFont(), pal.secondaryText(),
             text.subtitle);
    y += lineHeight(smallFont());
    // The extra line must appear under the same condition as in cardHeight, or the bottom row
    // would not fit the card.
    if (m_data.spec().kind == RegistryKind::championships) {
        y += 2;
        const QFont f = smallFont(QFont::DemiBold);
        drawLine(p, QRectF(x, y, w, lineHeight(f)), f,
                 text.categoriesCounted ? (pal.dark ? Palette::orange() : pal.link())
                                        : pal.secondaryText(),
                 text.categoryLine);
        y += lineHeight(f);
    }
    y += itemGap;
    const double rowH = std::max(lineHeight(useFont()), lineHeight(bestFont()));
    // The best lap is measured first and the use line gets what is left. With `w` at 200 and a
    // text 50 wide, bestW is 51, the use line has 143 and the lap starts at 149. The extra pixel
    // keeps rounding from eliding the lap.
    const double bestW = QFontMetricsF(bestFont()).horizontalAdvance(text.best) + 1;
    drawLine(p, QRectF(x, y, w - bestW - 6, rowH), useFont(), pal.secondaryText(), text.useLine);
    drawLine(p, QRectF(x + w - bestW, y, bestW, rowH), bestFont(),
             text.best == Fmt::missing ? pal.secondaryText() : RegistryLook::bestLap(pal), text.best,
             Qt::AlignRight);

    // The ring lies 3 pixels outside the card, within the cell's spare space, and shows only while
    // the view itself has the keyboard.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus())
        CardLook::paintFocus(p, card.adjusted(-3, -3, 3, 3), RegistryLook::radius + 2);
    p.restore();
}

RegistryCards::RegistryCards(RegistryData& data, RegistryModel& model,
                             RegistryLook::RecordActions actions, QWidget* parent)
    : QListView(parent), m_delegate(new RegistryCardDelegate(data, model, this)) {
    setObjectName(QStringLiteral("cartoesDeCadastros"));
    setModel(&model);
    setItemDelegate(m_delegate);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // In icon mode items can be dragged about by default; Static keeps the cards in their grid.
    setMovement(QListView::Static);
    // Holds because sizeHint gives the same size for every row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    // The gap between cards is part of the grid cell, as in sizeHint, which is why the spacing
    // above is zero. The delegate must already exist here, as it supplies the height.
    setGridSize(QSize(RegistryCardDelegate::cardWidth + RegistryCardDelegate::gap,
                      m_delegate->cardHeight() + RegistryCardDelegate::gap));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setMouseTracking(false);
    setAccessibleName(data.spec().title);
    RegistryLook::wire(this, model, std::move(actions));
    // The cached lines have to go as well as the picture: a repaint alone would draw an edited map
    // with its old line.
    connect(&data, &RegistryData::mapsChanged, this, [this] {
        m_delegate->forgetMaps();
        viewport()->update();
    });
}

// Gives the card without the gap, in viewport coordinates, using the same ringRoom offset as
// paint. A row that has no place in the view gives an empty rectangle.
QRect RegistryCards::cardRect(int row) const {
    const QRect r = visualRect(model()->index(row, 0));
    if (!r.isValid()) return {};
    return QRect(
        r.topLeft() + QPoint(RegistryCardDelegate::ringRoom, RegistryCardDelegate::ringRoom),
        QSize(RegistryCardDelegate::cardWidth, m_delegate->cardHeight()));
}

}  // namespace zavora
