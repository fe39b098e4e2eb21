// The splits card's widgets. Geometry of a row: the lap column is a 30-point check box and a
// 110-point label (an 8-point inset and the title in summary rows), then the time column, one
// column per sector and the difference column, all w wide.
#include "ZavoraUI/analysis/splits/SplitsCard.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "ZavoraUI/analysis/splits/SplitsAccessible.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "analysis/model/AnalysisState.h"
#include "support/Settings.h"

namespace zavora {

namespace {
constexpr int headerHeight = 24;
constexpr int checkWidth = SplitsRules::checkColumn;

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

QColor heatGreen(bool dark) {
    return dark ? QColor::fromRgbF(0.3f, 0.85f, 0.45f) : QColor::fromRgbF(0.08f, 0.55f, 0.24f);
}
}  // namespace

// ---- The mode switch

SplitsModeButton::SplitsModeButton(const QString& text, const QString& help, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setToolTip(help);
    setAccessibleName(text);
    setAccessibleDescription(help);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFont(Fonts::sans(Fonts::small, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
}

QSize SplitsModeButton::sizeHint() const {
    return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 16, 20);
}

void SplitsModeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    const QRectF r(rect());
    if (isChecked()) CardLook::paintItem(p, r, CardLook::soft(pal, 0.13));
    if (hasFocus()) CardLook::paintFocus(p, r);
    p.setPen(isChecked() ? pal.primaryText() : pal.secondaryText());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- The fixed header row

class SplitsHeader : public QWidget {
public:
    explicit SplitsHeader(SplitsTableView* view) : QWidget(view), m_view(view) {
        setMouseTracking(true);
        setFont(Fonts::sans(Fonts::small, QFont::DemiBold));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_view->paintHeader(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) m_view->headerClicked(e->position().toPoint());
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* h = static_cast<QHelpEvent*>(e);
            const QString tip = m_view->headerHelp(h->pos());
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(h->globalPos(), tip, this);
            return true;
        }
        return QWidget::event(e);
    }

private:
    SplitsTableView* m_view;
};

// ---- The table

SplitsTableView::SplitsTableView(AnalysisState& state, Settings& settings,
                                 std::function<bool()> byTime, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_state(state),
      m_settings(settings),
      m_byTime(std::move(byTime)),
      m_header(new SplitsHeader(this)) {
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(0, headerHeight + 1, 0, 0);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    setAccessibleName(QStringLiteral("Parciais"));
    installSplitsAccessibility();
    // An accessibility event sent while the base classes were being built may have cached a
    // plain scroll area's interface for this widget; drop it so the table's own is made.
    if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(this);
        cached && cached->role() != QAccessible::Table)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    for (auto signal : {&AnalysisState::sessionsChanged, &AnalysisState::selectedChanged,
                        &AnalysisState::referenceChanged, &AnalysisState::segmentsChanged,
                        &AnalysisState::ignoredChanged, &AnalysisState::colorIndexChanged,
                        &AnalysisState::liveColorsChanged, &AnalysisState::chosenMapChanged})
        connect(&m_state, signal, this, &SplitsTableView::invalidate);
    connect(&m_state, &AnalysisState::focusChanged, m_header, qOverload<>(&QWidget::update));
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(SplitsSettings::deltaKey)) invalidate();
    });
}

void SplitsTableView::invalidate() {
    m_dirty = true;
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&changed);
    }
    updateScrollBars();
    viewport()->update();
    m_header->update();
}

const SplitsTable& SplitsTableView::table() {
    if (m_dirty) {
        m_table = SplitsTable::build(
            m_state, m_settings.flag(QString::fromLatin1(SplitsSettings::deltaKey), false));
        m_tops.clear();
        int y = 0;
        for (const SplitRow& r : m_table.rows) {
            m_tops.push_back(y);
            y += int(r.height());
        }
        m_tops.push_back(y);
        m_texts.assign(m_table.rows.size(), {});
        m_dirty = false;
        ++m_generation;
        if (m_hover >= int(m_table.rows.size())) m_hover = -1;
    }
    return m_table;
}

quint64 SplitsTableView::generation() {
    table();
    return m_generation;
}

namespace {
struct CellFonts {
    QFont plain = Fonts::mono(Fonts::label);
    QFont bold = weighted(QFont::Bold);
    QFont semi = weighted(QFont::DemiBold);
    QFont weighted(QFont::Weight w) const {
        QFont f = plain;
        f.setWeight(w);
        return f;
    }
    const QFont& of(const SplitRow& r, const SplitCell& c) const {
        return c.bold ? (r.kind == SplitRow::Kind::total ? semi : bold) : plain;
    }
};
}  // namespace

const QStaticText& SplitsTableView::cellText(int row, int cell) {
    static const QStaticText none;
    const SplitsTable& t = table();
    if (row < 0 || std::size_t(row) >= t.rows.size()) return none;
    const SplitRow& r = t.rows[std::size_t(row)];
    if (cell < 0 || std::size_t(cell) >= r.cells.size()) return none;
    std::vector<QStaticText>& texts = m_texts[std::size_t(row)];
    if (texts.empty()) {
        const CellFonts fonts;
        texts.reserve(r.cells.size());
        for (const SplitCell& c : r.cells) {
            QStaticText text(c.text);
            text.setTextFormat(Qt::PlainText);
            text.setPerformanceHint(QStaticText::AggressiveCaching);
            text.prepare(QTransform(), fonts.of(r, c));
            texts.push_back(std::move(text));
        }
    }
    return texts[std::size_t(cell)];
}

SplitsRules::Geometry SplitsTableView::geometry() const {
    return SplitsRules::geometry(viewport()->width(), int(m_table.names.size()));
}

int SplitsTableView::rowTop(int row) {
    table();
    return row >= 0 && std::size_t(row) < m_tops.size() ? m_tops[std::size_t(row)] : 0;
}

void SplitsTableView::updateScrollBars() {
    table();
    const auto g = geometry();
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(g.contentWidth)) - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    const int h = m_tops.empty() ? 0 : m_tops.back();
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void SplitsTableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QRect vp = viewport()->geometry();
    m_header->setGeometry(vp.x(), 0, vp.width(), headerHeight + 1);
    updateScrollBars();
}

void SplitsTableView::scrollContentsBy(int, int) {
    viewport()->update();
    m_header->update();
}

void SplitsTableView::paintHeader(QPainter& p) {
    const SplitsTable& t = table();
    const auto g = geometry();
    const Palette pal = Palette::of(this);
    const int dx = -horizontalScrollBar()->value();
    p.fillRect(m_header->rect(), pal.card());
    p.setFont(m_header->font());
    p.setPen(pal.secondaryText());
    const QFontMetrics fm(p.font());
    p.drawText(QRectF(dx + 8, 0, 132, headerHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Volta"));
    const double w = g.column;
    double x = dx + SplitsRules::lapColumn;
    p.drawText(QRectF(x, 0, w, headerHeight), Qt::AlignCenter, QStringLiteral("Tempo"));
    const auto& focus = m_state.focus();
    for (int i = 0; i < t.names.size(); ++i) {
        x += w;
        p.setPen(focus && focus->index == i ? Palette::orange() : pal.secondaryText());
        p.drawText(QRectF(x, 0, w, headerHeight), Qt::AlignCenter,
                   fm.elidedText(t.names[i], Qt::ElideRight, int(w) - 4));
    }
    x += w;
    p.setPen(pal.secondaryText());
    p.drawText(QRectF(x, 0, w, headerHeight), Qt::AlignCenter, QStringLiteral("Δ"));
    p.fillRect(QRectF(0, headerHeight, m_header->width(), 1), pal.rule());
}

QRect SplitsTableView::headerCellRect(int sector) {
    table();
    const auto g = geometry();
    const double x = SplitsRules::lapColumn + (sector + 1) * g.column - horizontalScrollBar()->value();
    return QRectF(x, 0, g.column, headerHeight).toRect();
}

void SplitsTableView::headerClicked(QPoint point) {
    const SplitsTable& t = table();
    for (int i = 0; i < t.names.size(); ++i) {
        if (headerCellRect(i).contains(point)) return focusSector(i);
    }
}

void SplitsTableView::focusSector(int sector) {
    if (sector < 0 || sector >= table().names.size()) return;
    const auto& focus = m_state.focus();
    if (focus && focus->index == sector)
        m_state.setFocus(std::nullopt);
    else
        m_state.setFocus(SectorFocus{sector, false});
}

namespace {
const SplitRow* lapRow(const SplitsTable& t, int row) {
    if (row < 0 || std::size_t(row) >= t.rows.size()) return nullptr;
    const SplitRow& r = t.rows[std::size_t(row)];
    return r.kind == SplitRow::Kind::lap ? &r : nullptr;
}
}  // namespace

// The model's change signals rebuild the table and free its rows: the lap's key is copied out of
// its row before the model is asked to change.
void SplitsTableView::toggleCounted(int row) {
    const SplitRow* r = lapRow(table(), row);
    if (!r || !r->hasSplits) return;
    const LapKey key = r->key;
    m_state.toggleIgnored(key);
}

void SplitsTableView::toggleShown(int row) {
    const SplitRow* r = lapRow(table(), row);
    if (!r) return;
    const LapKey key = r->key;
    m_state.toggle(key);
}

void SplitsTableView::zoomTo(int row, int sector) {
    const SplitRow* r = lapRow(table(), row);
    if (!r || sector < 0 || std::size_t(sector) + 1 >= r->cells.size() ||
        r->cells[std::size_t(sector) + 1].sector != sector)
        return;
    const LapKey key = r->key;
    const bool byTime = m_byTime ? m_byTime() : false;
    m_state.zoom(sector, key, byTime);
}

QRect SplitsTableView::rowRect(int row) {
    const SplitsTable& t = table();
    if (row < 0 || std::size_t(row) >= t.rows.size()) return {};
    return QRectF(-horizontalScrollBar()->value(), rowTop(row) - verticalScrollBar()->value(),
                  geometry().contentWidth, t.rows[std::size_t(row)].height())
        .toRect();
}

QRectF SplitsTableView::columnRect(int column, int row) {
    const QRect r = rowRect(row);
    const double w = geometry().column;
    return QRectF(r.left() + SplitsRules::lapColumn + column * w, r.top(), w, r.height());
}

QString SplitsTableView::headerHelp(QPoint point) {
    const SplitsTable& t = table();
    for (int i = 0; i < t.names.size(); ++i)
        if (headerCellRect(i).contains(point))
            return (i < t.fullNames.size() ? t.fullNames[i] : t.names[i]) +
                   QStringLiteral(": clique para ver no mapa");
    return {};
}

SplitsTableView::Hit SplitsTableView::hitAt(QPoint vp) {
    const SplitsTable& t = table();
    Hit hit;
    const int y = vp.y() + verticalScrollBar()->value();
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    const int row = int(it - m_tops.begin()) - 1;
    if (row < 0 || std::size_t(row) >= t.rows.size()) return hit;
    hit.row = row;
    const SplitRow& r = t.rows[std::size_t(row)];
    if (r.kind != SplitRow::Kind::lap) return hit;
    const double x = vp.x() + horizontalScrollBar()->value();
    const auto g = geometry();
    if (x < checkWidth) {
        hit.part = Hit::Part::check;
    } else if (x < SplitsRules::lapColumn) {
        hit.part = Hit::Part::label;
    } else {
        const int column = int((x - SplitsRules::lapColumn) / g.column);  // 0: time
        const int sector = column - 1;
        if (sector >= 0 && sector < t.names.size() &&
            r.cells[std::size_t(column)].sector == sector) {
            hit.part = Hit::Part::cell;
            hit.sector = sector;
        }
    }
    return hit;
}

std::optional<int> SplitsTableView::rowOf(const LapKey& key) {
    const SplitsTable& t = table();
    for (std::size_t i = 0; i < t.rows.size(); ++i)
        if (t.rows[i].kind == SplitRow::Kind::lap && t.rows[i].key == key) return int(i);
    return std::nullopt;
}

std::optional<QRect> SplitsTableView::checkBoxRect(const LapKey& key) {
    const auto row = rowOf(key);
    if (!row) return std::nullopt;
    const QRect r = rowRect(*row);
    return QRect(r.left(), r.top(), checkWidth, r.height());
}

std::optional<QRect> SplitsTableView::labelRect(const LapKey& key) {
    const auto row = rowOf(key);
    if (!row) return std::nullopt;
    const QRect r = rowRect(*row);
    return QRect(r.left() + checkWidth, r.top(), int(SplitsRules::lapColumn) - checkWidth,
                 r.height());
}

std::optional<QRect> SplitsTableView::cellRect(const LapKey& key, int sector) {
    const auto row = rowOf(key);
    if (!row) return std::nullopt;
    return columnRect(sector + 1, *row).toRect();
}

void SplitsTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const Hit hit = hitAt(event->position().toPoint());
    if (hit.row < 0) return;
    switch (hit.part) {
        case Hit::Part::check: toggleCounted(hit.row); break;
        case Hit::Part::label: toggleShown(hit.row); break;
        case Hit::Part::cell: zoomTo(hit.row, hit.sector); break;
        case Hit::Part::none: break;
    }
}

void SplitsTableView::setHover(int row) {
    if (row == m_hover) return;
    m_hover = row;
    viewport()->update();
}

void SplitsTableView::mouseMoveEvent(QMouseEvent* event) {
    const Hit hit = hitAt(event->position().toPoint());
    const SplitsTable& t = table();
    const bool hoverable = hit.row >= 0 && (t.rows[std::size_t(hit.row)].kind == SplitRow::Kind::lap ||
                                            t.rows[std::size_t(hit.row)].kind == SplitRow::Kind::total ||
                                            t.rows[std::size_t(hit.row)].kind == SplitRow::Kind::deviation);
    setHover(hoverable ? hit.row : -1);
    viewport()->setCursor(hit.part == Hit::Part::none ||
                                  (hit.part == Hit::Part::check &&
                                   !t.rows[std::size_t(hit.row)].hasSplits)
                              ? Qt::ArrowCursor
                              : Qt::PointingHandCursor);
}

void SplitsTableView::contextMenuEvent(QContextMenuEvent* event) {
    const Hit hit = hitAt(event->pos());
    if (hit.row < 0) return;
    const SplitRow r = table().rows[std::size_t(hit.row)];
    if (r.kind != SplitRow::Kind::lap) return;
    QMenu menu(this);
    QAction* use = menu.addAction(QStringLiteral("Usar como referência"));
    use->setEnabled(!r.reference);
    connect(use, &QAction::triggered, this, [this, key = r.key] { m_state.setReference(key); });
    menu.exec(event->globalPos());
}

QString SplitsTableView::help(QPoint vp) {
    const Hit hit = hitAt(vp);
    if (hit.row < 0) return {};
    const SplitRow& r = table().rows[std::size_t(hit.row)];
    if (r.kind == SplitRow::Kind::lap) {
        if (hit.part == Hit::Part::check) return r.help;
        if (hit.part == Hit::Part::label)
            return r.shown ? QStringLiteral("Tirar esta volta dos gráficos")
                           : QStringLiteral("Mostrar esta volta nos gráficos");
        return {};
    }
    return r.help;
}

bool SplitsTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(event);
        const QString tip = help(h->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(h->globalPos(), tip, viewport());
        return true;
    }
    if (event->type() == QEvent::Leave) setHover(-1);
    return QAbstractScrollArea::viewportEvent(event);
}

// The visible rows are drawn once into a picture of the viewport, painted from it until something
// it shows changes (hover, scroll, size, the table, the appearance): a repaint of the board then
// copies it instead of laying out every cell again.
void SplitsTableView::paintEvent(QPaintEvent* event) {
    table();  // brings the generation up to date
    QWidget* vp = viewport();
    const qreal dpr = vp->devicePixelRatioF();
    const RowsKey key{m_generation,
                      vp->size(),
                      dpr,
                      -horizontalScrollBar()->value(),
                      -verticalScrollBar()->value(),
                      m_hover,
                      Palette::of(this).dark};
    if (!m_rowsKey || *m_rowsKey != key || m_rows.isNull()) {
        const QSize pixels = (QSizeF(vp->size()) * dpr).toSize();
        if (m_rows.size() != pixels || m_rows.devicePixelRatio() != dpr) {
            m_rows = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_rows.setDevicePixelRatio(dpr);
        }
        m_rowsKey.reset();
        if (!m_rows.isNull()) {
            QPainter rp(&m_rows);
            paintRows(rp, vp->rect());
            rp.end();
            m_rowsKey = key;
            ++m_rowsDrawn;
        }
    }
    QPainter p(vp);
    if (!m_rowsKey) {
        paintRows(p, event->rect());
        return;
    }
    const QRect r = event->rect();
    p.drawImage(QRectF(r), m_rows, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
}

void SplitsTableView::paintRows(QPainter& p, const QRect& area) {
    const SplitsTable& t = table();
    const Palette pal = Palette::of(this);
    p.fillRect(area, pal.card());
    const auto g = geometry();
    const double w = g.column;
    const int dx = -horizontalScrollBar()->value();
    const int dy = -verticalScrollBar()->value();
    const CellFonts fonts;
    const QFont sans = Fonts::sans(Fonts::label);
    QFont sansSemi = sans;
    sansSemi.setWeight(QFont::DemiBold);
    const QColor green = heatGreen(pal.dark);
    const QColor secondary = pal.secondaryText(), primary = pal.primaryText();
    const QColor off = pal.dark ? QColor::fromRgbF(0.62f, 0.62f, 0.62f)
                                : QColor::fromRgbF(0.48f, 0.48f, 0.48f);
    const int top = area.top() - dy, bottom = area.bottom() - dy;
    auto first = std::upper_bound(m_tops.begin(), m_tops.end(), top);
    std::size_t i = first == m_tops.begin() ? 0 : std::size_t(first - m_tops.begin() - 1);
    p.setRenderHint(QPainter::Antialiasing);
    for (; i < t.rows.size() && m_tops[i] <= bottom; ++i) {
        const SplitRow& r = t.rows[i];
        const double y = m_tops[i] + dy;
        const double h = r.height();
        const QRectF full(dx, y, g.contentWidth, h);
        if (r.kind == SplitRow::Kind::line) {
            p.fillRect(full, pal.rule());
            continue;
        }
        if (r.kind == SplitRow::Kind::gap) continue;
        if (r.kind == SplitRow::Kind::title) {
            p.setFont(Fonts::sans(Fonts::small, QFont::DemiBold));
            p.setPen(secondary);
            p.drawText(full.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(p.font()).elidedText(r.title, Qt::ElideRight,
                                                         int(full.width()) - 16));
            continue;
        }
        if (int(i) == m_hover) {
            QPainterPath hover;
            hover.addRoundedRect(full, 3, 3);
            p.fillPath(hover, alpha(primary, 0.08));
        }
        p.setOpacity(r.kind == SplitRow::Kind::lap && !r.counted ? 0.45 : 1.0);
        // Lap column
        if (r.kind == SplitRow::Kind::lap) {
            Icons::paint(p, QRectF(dx + 8, y + 5, 14, 14),
                         r.counted ? QStringLiteral("checkmark.square.fill")
                                   : QStringLiteral("square"),
                         r.counted ? Palette::orange() : off);
            p.setFont(r.shown ? sansSemi : sans);
            p.setPen(primary);
            const QString label = QStringLiteral("V") + QString::number(r.number);
            const QRectF lr(dx + 30, y, 110, h);
            p.drawText(lr, Qt::AlignVCenter | Qt::AlignLeft, label);
            if (r.shown) {
                const double lx = dx + 30 + QFontMetricsF(p.font()).horizontalAdvance(label) + 5;
                p.setPen(Qt::NoPen);
                p.setBrush(r.dot);
                p.drawEllipse(QRectF(lx, y + h / 2 - 3, 6, 6));
                p.setBrush(Qt::NoBrush);
            }
        } else {
            p.setFont(r.kind == SplitRow::Kind::total ? sansSemi : sans);
            p.setPen(r.kind == SplitRow::Kind::total ? primary : secondary);
            p.drawText(QRectF(dx + 8, y, 132, h), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(p.font()).elidedText(r.title, Qt::ElideRight, 128));
        }
        // Time, sectors, difference
        for (std::size_t c = 0; c < r.cells.size(); ++c) {
            const SplitCell& cell = r.cells[c];
            const QRectF cr(dx + SplitsRules::lapColumn + double(c) * w, y, w, h);
            if (cell.heat > 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(alpha(green, cell.heat));
                p.drawRoundedRect(cr.adjusted(1, 1, -1, -1), 3, 3);
                p.setBrush(Qt::NoBrush);
            }
            if (cell.text.isEmpty()) continue;
            const QStaticText& text = cellText(int(i), int(c));
            const QSizeF ts = text.size();
            p.setFont(fonts.of(r, cell));
            p.setPen(cell.secondary || r.kind == SplitRow::Kind::deviation ? secondary : primary);
            p.drawStaticText(QPointF(std::round(cr.center().x() - ts.width() / 2),
                                     std::round(cr.center().y() - ts.height() / 2)),
                             text);
        }
        p.setOpacity(1.0);
        if (r.kind == SplitRow::Kind::lap && r.best)
            p.fillRect(QRectF(dx, y, 3, h), Palette::orange());
    }
}

// ---- The card

SplitsCard::SplitsCard(const CardContext& ctx)
    : QWidget(ctx.parent),
      m_settings(ctx.settings),
      m_leading(ctx.leading),
      m_trailing(ctx.trailing) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    if (ctx.leading) header->addWidget(ctx.leading);
    // The title gives way first on a narrow card, cut with "…", so the controls stay whole.
    auto* title = new ElidedLabel(QStringLiteral("Parciais"), this);
    title->setAccessibleName(title->text());
    title->setFont(Fonts::sans(Fonts::bodyLarge, QFont::DemiBold));
    header->addWidget(title, 1);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(2);
    m_time = new SplitsModeButton(QStringLiteral("Tempo"), QStringLiteral("Tempo de cada setor"), this);
    m_delta = new SplitsModeButton(QStringLiteral("Δ"),
                                   QStringLiteral("Diferença para o melhor parcial do setor"), this);
    m_delta->setAccessibleName(QStringLiteral("Diferença"));
    modes->addWidget(m_time);
    modes->addWidget(m_delta);
    header->addLayout(modes);
    if (ctx.trailing) header->addWidget(ctx.trailing);
    column->addLayout(header);
    m_table = new SplitsTableView(ctx.state, ctx.settings,
                                  [&settings = ctx.settings] { return axisByTime(settings); }, this);
    column->addWidget(m_table, 1);
    const QString key = QString::fromLatin1(SplitsSettings::deltaKey);
    connect(m_time, &QAbstractButton::clicked, this, [this, key] {
        m_settings.setValue(key, false);
        refreshMode();
    });
    connect(m_delta, &QAbstractButton::clicked, this, [this, key] {
        m_settings.setValue(key, true);
        refreshMode();
    });
    connect(&m_settings, &Settings::changed, this, [this, key](const QString& k) {
        if (k == key) refreshMode();
    });
    refreshMode();
}

void SplitsCard::refreshMode() {
    const bool delta = m_settings.flag(QString::fromLatin1(SplitsSettings::deltaKey), false);
    m_time->setChecked(!delta);
    m_delta->setChecked(delta);
    m_time->update();
    m_delta->update();
}

void SplitsCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // On a card too narrow for the whole header the mode switch gives way (the setting stays),
    // so the board's close button stays whole; the title keeps what fits.
    int fixed = 28 + 12 + 8;  // margins, the least title and its gap
    for (QWidget* w : {m_leading, m_trailing})
        if (w) fixed += w->sizeHint().width() + 8;
    const int modes = m_time->sizeHint().width() + 2 + m_delta->sizeHint().width() + 8;
    const bool room = width() >= fixed + modes;
    m_time->setVisible(room);
    m_delta->setVisible(room);
}

void SplitsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CardLook::paintGroup(p, QRectF(rect()), Palette::of(this));
}

QWidget* makeSplitsCard(const CardContext& ctx) { return new SplitsCard(ctx); }

}  // namespace zavora
