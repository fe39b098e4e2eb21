// The chosen-channel list (see ChannelList.h).
#include "ZavoraUI/analysis/channels/ChannelList.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ZavoraUI/analysis/sidebar/SidebarRules.h"
#include "ZavoraUI/channelgroups/ChannelLook.h"
#include "ZavoraUI/channelgroups/GroupedChannels.h"
#include "ZavoraUI/channelgroups/ShownChannels.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Popover.h"
#include "analysis/AnalysisFormat.h"
#include "analysis/LapColors.h"
#include "analysis/model/AnalysisState.h"
#include "math/ChannelCatalog.h"
#include "support/Settings.h"

namespace zavora {

namespace ChosenChannels {

// Chooses the channels of a checkable list, paints their rows and reads each lap's value at the
// cursor into them. A refresh takes the sidebar chart's channels, decides whether values fit,
// hands the channels to the grouped list and then rebuilds the laps' titles and axes; a cursor
// move only finds each lap's index again. The grouped list calls back to make and fill rows, whose
// cells come from columns cached per channel. Clicks go the other way: a row asks the list, the
// list changes the layout and hears of the result through the layout's signals.
QList<AnalysisChannel> held(const QList<AnalysisChannel>& channels, const QStringList& chosen,
                            const QString& changedRaw) {
    QList<AnalysisChannel> out;
    for (const AnalysisChannel& c : channels)
        if (ShownChannels::isOn(c, changedRaw) || chosen.contains(c.id)) out.append(c);
    return out;
}

bool showsValues(int laps, double sidebarWidth) {
    // At the default 290 px, two laps leave 290 - 76 - 92 = 122, so the values show; three leave
    // 76, under the 90 asked for, and the rows fall back to the unit.
    return laps > 0 && sidebarWidth - 76 - double(cellWidth) * laps >= 90;
}

Cell cell(const std::vector<std::optional<double>>& values, std::optional<qsizetype> index,
          const AnalysisChannel& channel, const QColor& lapColor) {
    // The index was found on the lap's axis, not in this column, so it is checked against the
    // column's own size: index 3 in a column of three values gives the missing text instead of a
    // read past the end.
    if (!index || *index < 0 || *index >= static_cast<qsizetype>(values.size()))
        return {Fmt::missing, std::nullopt};
    const auto& v = values[static_cast<std::size_t>(*index)];
    // A sample that is absent, NaN or infinite also gives the missing text, and without a colour,
    // so that it is painted in the secondary tone and not in the lap's.
    if (!v || !std::isfinite(*v)) return {Fmt::missing, std::nullopt};
    return {AnalysisFormat::value(*v, channel.unit, channel.id), lapColor};
}

QColor lapColor(const QString& hex) {
    if (const auto c = LapColors::components(hex))
        return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
    return Palette::orange();
}

}  // namespace ChosenChannels

namespace {

// The catalog's explanation of a channel in a popup beside the button that opened it, kept on
// the screen; Escape and a click outside close it.
void showInfoPopup(QWidget* anchor, const CatalogChannel& entry) {
    auto* pop = new QFrame(anchor, Qt::Popup);
    // The popup frees itself on closing, so nobody has to keep a pointer to it; as a child of the
    // anchor it also goes when the row goes.
    pop->setAttribute(Qt::WA_DeleteOnClose);
    pop->setFrameShape(QFrame::StyledPanel);
    pop->setAutoFillBackground(true);
    pop->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(pop);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    auto* title = new QLabel(entry.name(), pop);
    // Plain text, so that a name or note with markup characters is shown as written.
    title->setTextFormat(Qt::PlainText);
    title->setFont(Fonts::sans(Fonts::body, QFont::DemiBold));
    auto* note = new QLabel(entry.note(), pop);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(Fonts::sans(Fonts::label));
    column->addWidget(title);
    column->addWidget(note);
    // The width is fixed before adjustSize, since the wrapped note needs a width to work out its
    // height. The 28 makes up for the two side margins of 14.
    pop->setFixedWidth(260 + 28);
    pop->adjustSize();
    pop->move(Popover::beside(anchor, pop->size()));
    pop->show();
}

// One row: the check box and the name, the information button, then the unit or the values.
class ListRow : public QWidget {
public:
    ListRow(ChannelList* list, const AnalysisChannel& channel, QWidget* parent)
        : QWidget(parent), m_list(list), m_channel(channel) {
        setFocusPolicy(Qt::StrongFocus);
        AccessibleRole::set(this, QAccessible::CheckBox);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The button is decided once, from the channel the row is made with; set() does not add or
        // remove it. It stays null for a channel the catalog does not know, so each use of m_info
        // checks it first.
        if (catalogEntry(channel)) {
            m_info = new IconButton(QStringLiteral("info.circle"),
                                    QStringLiteral("O que é este canal"), this);
            m_info->setIconSize(11);
            m_info->setFixedSize(20, 18);
            m_info->setFocusPolicy(Qt::TabFocus);
            const QString id = channel.id;
            QObject::connect(m_info, &QAbstractButton::clicked, list,
                             [list, id] { list->showInfo(id); });
        }
    }

    // Repaints only when something shown changed: the cursor moves often and most rows keep
    // their texts from one position to the next.
    void set(const AnalysisChannel& c, bool ticked, bool values,
             QList<ChosenChannels::Cell> cells) {
        // m_filled lets the first call through even when it brings the constructor's channel, no
        // tick and no cells, which would otherwise look like no change and leave the accessible
        // texts unset.
        if (c == m_channel && ticked == m_ticked && values == m_values && cells == m_cells &&
            m_filled)
            return;
        // Only these changes can shift the information button: the name sets where it stands, and
        // the unit or the number of cells sets how much room the name has. A new value text in the
        // same number of cells only needs a repaint.
        const bool moved = !m_filled || c.name != m_channel.name || c.unit != m_channel.unit ||
                           values != m_values || cells.size() != m_cells.size();
        m_filled = true;
        m_channel = c;
        m_ticked = ticked;
        m_values = values;
        m_cells = std::move(cells);
        setAccessibleName(c.name + (ticked ? QStringLiteral(", no gráfico")
                                            : QStringLiteral(", fora do gráfico")));
        AccessibleRole::setChecked(this, ticked);
        // The value texts also go into the accessible description, in the order of the cells,
        // since what is painted cannot be read by a screen reader.
        QStringList texts;
        for (const ChosenChannels::Cell& cell : std::as_const(m_cells)) texts.append(cell.text);
        setAccessibleDescription(texts.join(QStringLiteral(", ")));
        if (moved) place();
        update();
    }
    QWidget* infoButton() const { return m_info; }
    QStringList readouts() const {
        QStringList out;
        if (m_values)
            for (const ChosenChannels::Cell& cell : m_cells) out.append(cell.text);
        return out;
    }

    QSize sizeHint() const override { return {200, 24}; }

protected:
    // The room for the name follows the width, so the button has to be placed again at each
    // resize.
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        const QRectF box(0, (height() - 14) / 2.0, 14, 14);
        Paint::checkBox(p, box, m_ticked ? Qt::Checked : Qt::Unchecked, pal);
        // The name gets a slightly smaller font when it is too wide, down to the factor given;
        // what still does not fit is cut with an ellipsis by elidedText.
        const double nameWidth = nameRoom();
        const QFont font =
            ChannelLook::fitted(Fonts::sans(Fonts::body), m_channel.name, nameWidth, 0.85);
        const QFontMetricsF fm(font);
        p.setFont(font);
        p.setPen(pal.primaryText());
        const QRectF nameRect(22, 0, nameWidth, height());
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(m_channel.name, Qt::ElideRight, nameWidth));
        if (m_values) {
            // The cells are set from the right edge: in a row 300 px wide, two cells of 46 start
            // at 208, and their texts fill 212 to 254 and 258 to 300. The 4 px left free at the
            // start of each cell keep neighbouring values apart.
            double x = width() - double(ChosenChannels::cellWidth) * m_cells.size();
            for (const ChosenChannels::Cell& c : m_cells) {
                const QRectF r(x + 4, 0, ChosenChannels::cellWidth - 4, height());
                const QFont cellFont = ChannelLook::fitted(Fonts::mono(Fonts::small, QFont::Medium),
                                                           c.text, r.width(), 0.7);
                p.setFont(cellFont);
                p.setPen(c.color.value_or(pal.secondaryText()));
                p.drawText(r, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                           QFontMetricsF(cellFont).elidedText(c.text, Qt::ElideRight, r.width()));
                x += ChosenChannels::cellWidth;
            }
        } else {
            p.setFont(Fonts::sans(Fonts::small));
            p.setPen(pal.secondaryText());
            p.drawText(QRectF(0, 0, width(), height()),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_channel.unit);
        }
        if (hasFocus()) focusRingAround(p, pal);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Remembers that a left press began on this row; the release toggles only then, and only
        // if it is still inside, so sliding off the row cancels the click.
        m_pressed = e->button() == Qt::LeftButton;
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_list->toggle(m_channel.id);
        m_pressed = false;
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return ||
            e->key() == Qt::Key_Enter) {
            m_list->toggle(m_channel.id);
            return;
        }
        // Other keys go to the base class, which passes them on to the parent.
        QWidget::keyPressEvent(e);
    }

private:
    // What the right end of the row takes: 46 per cell with values on, else the unit's width and 4
    // px of space. It must agree with what paintEvent draws there, because nameRoom() gives the
    // name the rest.
    double rightWidth() const {
        if (m_values) return double(ChosenChannels::cellWidth) * m_cells.size();
        return QFontMetricsF(Fonts::sans(Fonts::small)).horizontalAdvance(m_channel.unit) + 4;
    }
    double nameRoom() const {
        const double info = m_info ? 22 : 0;
        // In a row of 262 with the button and two cells the name gets 262 - 22 - 22 - 92 = 126.
        // The floor of 20 keeps the width positive for the fitting and the elision in a very
        // narrow row.
        return std::max(20.0, width() - 22 - info - rightWidth());
    }
    void place() {
        if (!m_info) return;
        const QFontMetricsF fm(Fonts::sans(Fonts::body));
        // The button stands 2 px after the name's end, or after the end of the room when the name
        // is longer: with a room of 126, a name of 80 puts it at 104 and a name of 200 at 150.
        const double x = 22 + std::min(fm.horizontalAdvance(m_channel.name), nameRoom()) + 2;
        m_info->move(int(x), (height() - m_info->height()) / 2);
    }
    void focusRingAround(QPainter& p, const Palette& pal) {
        ChannelLook::focusRing(p, QRectF(rect()).adjusted(-2, 0, 0, 0), pal);
    }

    ChannelList* m_list;
    AnalysisChannel m_channel;
    IconButton* m_info = nullptr;
    bool m_ticked = false;
    bool m_values = false;
    bool m_pressed = false;
    // False until set() has run once.
    bool m_filled = false;
    QList<ChosenChannels::Cell> m_cells;
};

// The lap times above the value cells, each in its lap's colour.
class LapTitles : public QWidget {
public:
    using QWidget::QWidget;
    // The list writes the cells straight into this field and has to call update() itself
    // afterwards, as there is no setter that repaints.
    QList<ChosenChannels::Cell> cells;
    QSize sizeHint() const override { return {200, 18}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The same steps from the right edge as in the rows, so each time stands over its column
        // as long as both end at the same right edge. A change to the cell arithmetic has to be
        // made in both places.
        double x = width() - double(ChosenChannels::cellWidth) * cells.size();
        for (const ChosenChannels::Cell& c : cells) {
            const QRectF r(x + 4, 0, ChosenChannels::cellWidth - 4, height());
            const QFont font = ChannelLook::fitted(Fonts::mono(Fonts::small, QFont::DemiBold),
                                                   c.text, r.width(), 0.7);
            p.setFont(font);
            p.setPen(c.color.value_or(Palette::of(this).secondaryText()));
            p.drawText(r, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetricsF(font).elidedText(c.text, Qt::ElideRight, r.width()));
            x += ChosenChannels::cellWidth;
        }
    }
};

}  // namespace

ChannelList::ChannelList(AnalysisState& state, Settings& settings, QWidget* parent)
    : QWidget(parent), m_state(state), m_settings(settings) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_laps = new LapTitles(this);
    m_laps->setFixedHeight(18);
    m_laps->hide();
    GroupedChannels::Rows rows;
    rows.make = [this](const AnalysisChannel& c, QWidget* parent) -> QWidget* {
        return new ListRow(this, c, parent);
    };
    // The cast relies on rows.make above creating nothing but ListRow. The callback reads
    // m_chosen, m_values and the laps, so these have to be current before the grouped list is
    // asked to update rows.
    rows.update = [this](QWidget* w, const AnalysisChannel& c) {
        static_cast<ListRow*>(w)->set(c, m_chosen.contains(c.id), m_values, cells(c));
    };
    m_grouped = new GroupedChannels(settings, false, rows, this);
    column->addWidget(m_laps);
    column->addWidget(m_grouped);

    AnalysisLayout& layout = state.layout();
    // The layout's signals go through chartChanged, which filters out those that leave the chart's
    // channels alone. Sessions, selection and reference need the full refresh, while map and
    // colour changes alter only titles, axes and cells and go to refreshValues.
    connect(&layout, &AnalysisLayout::viewsChanged, this, &ChannelList::chartChanged);
    connect(&layout, &AnalysisLayout::currentChanged, this, &ChannelList::chartChanged);
    connect(&layout, &AnalysisLayout::activeChartChanged, this, &ChannelList::chartChanged);
    connect(&state, &AnalysisState::sessionsChanged, this, &ChannelList::refresh);
    connect(&state, &AnalysisState::selectedChanged, this, &ChannelList::refresh);
    connect(&state, &AnalysisState::referenceChanged, this, &ChannelList::refresh);
    connect(&state, &AnalysisState::chosenMapChanged, this, &ChannelList::refreshValues);
    connect(&state, &AnalysisState::autoMapChanged, this, &ChannelList::refreshValues);
    connect(&state, &AnalysisState::colorIndexChanged, this, &ChannelList::refreshValues);
    connect(&state, &AnalysisState::liveColorsChanged, this, &ChannelList::refreshValues);
    connect(&state, &AnalysisState::cursorChanged, this, &ChannelList::cursorMoved);
    connect(&settings, &Settings::changed, this, [this](const QString& key) {
        // The sidebar's width counts here because it decides whether the value columns fit, and
        // the axis setting because it decides what the laps' axes hold.
        if (key == QLatin1String(ShownChannels::key) ||
            key == QLatin1String(ChosenChannels::widthKey) ||
            key == QLatin1String(ChosenChannels::axisKey))
            refresh();
    });
    if (SessionDatabase* db = state.database())
        connect(db, &SessionDatabase::dismissedChanged, this, &ChannelList::refresh);
    refresh();
}

// The tick is not changed here: m_chosen is read from the layout again when it reports the change,
// so the rows show what the chart really holds.
void ChannelList::toggle(const QString& id) { m_state.layout().toggleChannel(id); }

void ChannelList::showInfo(const QString& id) {
    for (const AnalysisChannel& c : m_grouped->all()) {
        if (c.id != id) continue;
        // The channel may have no row at the moment and the row may have no button, so row, entry
        // and button are all checked before the popup opens.
        auto* row = static_cast<ListRow*>(m_grouped->rowOf(id));
        const auto entry = catalogEntry(c);
        if (row && entry && row->infoButton()) showInfoPopup(row->infoButton(), *entry);
    }
}

QStringList ChannelList::readouts(const QString& id) const {
    const auto* row = static_cast<const ListRow*>(m_grouped->rowOf(id));
    return row ? row->readouts() : QStringList();
}

void ChannelList::chartChanged() {
    const auto chart = m_state.layout().chartForSidebar();
    // The comparison counts the order too, so the same channels in another order refresh the list.
    // Without m_refreshed, an empty m_chosen that was never filled would pass for a chart without
    // channels.
    if (m_refreshed && (chart ? chart->channels : QStringList()) == m_chosen) return;
    refresh();
}

void ChannelList::refresh() {
    m_refreshed = true;
    const auto chart = m_state.layout().chartForSidebar();
    // Without a chart the chosen list is empty, and only the channels switched on in the setting
    // remain.
    m_chosen = chart ? chart->channels : QStringList();
    const int laps = static_cast<int>(m_state.shownLaps().size());
    m_values = ChosenChannels::showsValues(
        laps, m_settings.number(QString::fromLatin1(ChosenChannels::widthKey),
                                ChosenChannels::defaultWidth));
    const QList<AnalysisChannel> channels = m_state.channels();
    const QList<AnalysisChannel> held = ChosenChannels::held(
        channels, m_chosen, m_settings.text(QString::fromLatin1(ShownChannels::key)));
    QSet<QString> shown;
    for (const AnalysisChannel& c : held) shown.insert(c.id);
    // The rows are brought up to date below, with the laps of now.
    m_shownLaps.clear();
    // With no laps, a row that setChannels fills in between gets an empty cell list, so neither an
    // old column nor a lookup in the model is spent on it.
    m_columns.clear();
    // The grouped list receives all channels and, apart from them, the ids to show. This has to
    // come after m_chosen and m_values are set, since the row callback reads both.
    m_grouped->setChannels(everyChannel(m_state), shown, false);
    refreshValues();
}

QStringList ChannelList::lapTitles() const {
    QStringList out;
    for (const ChosenChannels::Cell& c : static_cast<LapTitles*>(m_laps)->cells) out << c.text;
    return out;
}

void ChannelList::refreshValues() {
    // Laps and columns are cleared together: a cached column is found by its lap's position in
    // m_shownLaps, so one kept over a change of laps would show another lap's values.
    m_shownLaps.clear();
    m_columns.clear();
    auto* titles = static_cast<LapTitles*>(m_laps);
    titles->cells.clear();
    // When the values do not fit, the laps stay empty, the title row is hidden and cells() returns
    // nothing.
    if (m_values) {
        // Any text other than "tempo" counts as distance, as does a setting that was never
        // written.
        m_byTime = m_settings.text(QString::fromLatin1(ChosenChannels::axisKey),
                                   QStringLiteral("distancia")) == QLatin1String("tempo");
        for (const auto& [key, trace] : m_state.shownLaps()) {
            // The lap's time as the logger timed it, as the laps, the session card and the splits
            // show it; the trace's last sample (a sample later, a millisecond apart on the
            // screen) only for a lap the logger did not time.
            std::optional<double> t;
            // key.s is used as a position in the sessions, so it is checked at both ends before
            // at().
            if (key.s >= 0 && std::size_t(key.s) < m_state.sessions().size())
                t = SidebarRules::lapDuration(m_state.sessions().at(std::size_t(key.s)).data.laps(),
                                              key.n);
            // A lap with neither a logged time nor a trace is titled with a time of 0, so that it
            // still has its title over its column.
            if (!t) t = trace && !trace->time.empty() ? trace->time.back() : 0;
            const QColor colour = ChosenChannels::lapColor(m_state.colorHex(key));
            titles->cells.append({Fmt::lap(*t), colour});
            Lap lap{key, colour, {}, std::nullopt};
            // A lap without a trace keeps an empty axis; placeCursor then gives it no index, and
            // its cells show the missing text.
            if (trace) lap.axis = m_byTime ? trace->time : m_state.distances(*trace);
            m_shownLaps.push_back(std::move(lap));
        }
    }
    // The cursor has to be placed on the new axes before refreshRows, because the rows' cells read
    // the index of each lap.
    placeCursor();
    titles->setVisible(m_values);
    titles->update();
    m_grouped->refreshRows();
}

void ChannelList::cursorMoved() {
    // Without value columns nothing in the list depends on the cursor.
    if (!m_values) return;
    placeCursor();
    m_grouped->refreshShown();
}

void ChannelList::placeCursor() {
    const std::optional<double> cursor = m_state.cursor();
    for (Lap& lap : m_shownLaps) {
        // Reset first, so that a lap loses its old index when the cursor leaves the chart or the
        // lap has no axis.
        lap.index.reset();
        if (!cursor || lap.axis.empty()) continue;
        // On the time axis the last sample answers past the lap's end; along the distance
        // nothing does.
        const qsizetype at = LapTrace::index(lap.axis, *cursor);
        // For an index of 100 on an axis of 100 samples, time answers with sample 99, while
        // distance keeps 100, which cell() turns into the missing text for a column of that
        // length.
        lap.index = m_byTime ? std::min(at, static_cast<qsizetype>(lap.axis.size()) - 1) : at;
    }
}

QList<ChosenChannels::Cell> ChannelList::cells(const AnalysisChannel& channel) {
    QList<ChosenChannels::Cell> out;
    if (!m_values) return out;
    // One cell per shown lap, in the order of m_shownLaps, which is also the order of the titles.
    for (std::size_t i = 0; i < m_shownLaps.size(); ++i) {
        const Lap& lap = m_shownLaps[i];
        out.append(ChosenChannels::cell(column(channel.id, i), lap.index, channel, lap.colour));
    }
    return out;
}

const std::vector<std::optional<double>>& ChannelList::column(const QString& id,
                                                              std::size_t lap) {
    // The first request for a channel fetches its values for all shown laps at once; later laps
    // and cursor moves only index into them. The reference points into the cache and ends when the
    // cache is cleared, so callers use it at once and do not keep it.
    auto it = m_columns.find(id);
    if (it == m_columns.end()) {
        std::vector<std::vector<std::optional<double>>> columns;
        columns.reserve(m_shownLaps.size());
        for (const Lap& l : m_shownLaps) columns.push_back(m_state.values(id, l.key));
        it = m_columns.insert(id, std::move(columns));
    }
    // The position must be one of m_shownLaps, as the columns were built from it one for one.
    return it->at(lap);
}

}  // namespace zavora
