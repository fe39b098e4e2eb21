// The lap list (see LapToggleList.h). The rows are painted (check boxes, numbers, times, tags);
// the file is read by XRKReader on the thread pool and the result applied on the GUI thread.
#include "ZavoraUI/database/LapToggleList.h"

#include <QCoroFuture>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "ZavoraUI/database/LapRules.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "session/XRKReader.h"

namespace zavora {

namespace {
// Row heights and gap in pixels. Size hints, painting and click handling all work from these, so a
// changed value moves them together.
constexpr int lapRow = 18;
constexpr int barRow = 15;
constexpr int rowGap = 3;

// Plain text format keeps Qt from reading anything in the string as markup.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}
}  // namespace

// One row per lap of the session: check box, number, time, tag.
class LapRowsView : public QWidget {
public:
    // The list is both parent and data source: the excluded set is read from it at each paint, and
    // clicks and keys go back through its toggle(). The fixed vertical policy makes sizeHint() the
    // real height.
    explicit LapRowsView(LapToggleList* list) : QWidget(list), m_list(list) {
        setFocusPolicy(Qt::StrongFocus);
        AccessibleRole::set(this, QAccessible::List);
        setAccessibleName(QStringLiteral("Voltas"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Keeps the current row in range when the number of laps changes: row 9 becomes 4 with five
    // laps, and 0 with none. The height depends on the count, so the layout has to be told as
    // well.
    void setLaps(std::vector<XRKLap> laps) {
        m_laps = std::move(laps);
        m_current = std::clamp(m_current, 0, std::max(0, int(m_laps.size()) - 1));
        updateGeometry();
        update();
    }
    // Gaps lie only between rows: three laps need 3 * 18 + 2 * 3 = 60 pixels. No laps is a case of
    // its own, as the formula would give -3.
    QSize sizeHint() const override {
        const int n = int(m_laps.size());
        return {220, n == 0 ? 0 : n * lapRow + (n - 1) * rowGap};
    }
    QRect rowRect(int i) const { return QRect(0, i * (lapRow + rowGap), width(), lapRow); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        const QSet<qint64>& excluded = m_list->excluded();
        // Worked out afresh at each paint, so after a toggle a repaint is enough to move the
        // highlight to another lap.
        const std::optional<qint64> fastest = LapRules::fastestKept(m_laps, excluded);
        for (int i = 0; i < int(m_laps.size()); ++i) {
            const XRKLap& lap = m_laps[size_t(i)];
            const QRect r = rowRect(i);
            const bool kept = !excluded.contains(lap.number);
            if (hasFocus() && i == m_current) {
                QColor focus = Palette::orange();
                focus.setAlphaF(0.12f);
                p.fillRect(r, focus);
                Paint::focusRing(p, QRectF(r).adjusted(-1, -1, 1, 1), 4, pal);
            }
            // `x` walks the columns: check box at 0, number at 22, time at 52, tag at 134 up to
            // the right edge.
            int x = 0;
            Paint::checkBox(p, QRectF(x + 1, r.center().y() - 6.5, 13, 13),
                            kept ? Qt::Checked : Qt::Unchecked, pal);
            x += 14 + 8;
            QFont numberFont = Fonts::mono(Fonts::label);
            p.setFont(numberFont);
            p.setPen(pal.secondaryText());
            p.drawText(QRect(x, r.top(), 22, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(lap.number));
            x += 22 + 8;
            const bool isFastest = fastest && *fastest == lap.number;
            QFont timeFont = Fonts::mono(Fonts::label, isFastest ? QFont::Bold : QFont::Normal);
            timeFont.setStrikeOut(!kept);
            p.setFont(timeFont);
            p.setPen(!kept ? pal.secondaryText() : isFastest ? pal.green() : pal.primaryText());
            p.drawText(QRect(x, r.top(), 74, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       Fmt::lap(lap.duration()));
            x += 74 + 8;
            const QString tag = LapRules::kindTag(lap.kind);
            if (!tag.isEmpty()) {
                p.setFont(Fonts::sans(Fonts::label));
                p.setPen(pal.secondaryText());
                p.drawText(QRect(x, r.top(), width() - x, r.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, tag);
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Rows repeat every 21 pixels, of which the last 3 are gap. A click at y = 19 divides to
        // row 0, but rowRect(0) ends before it, so nothing is toggled.
        const int i = int(event->position().y()) / (lapRow + rowGap);
        if (i < 0 || i >= int(m_laps.size()) || !rowRect(i).contains(event->position().toPoint()))
            return;
        // Moves the keyboard row to the clicked one, so the arrows go on from there; the repaint
        // comes from toggle().
        m_current = i;
        m_list->toggle(m_laps[size_t(i)].number);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Without laps there is no row to index, so the key goes to the base class. Past this
        // point m_current is valid, because setLaps() and both arrow cases keep it within the
        // rows.
        if (m_laps.empty()) return QWidget::keyPressEvent(event);
        switch (event->key()) {
            case Qt::Key_Up:
                m_current = std::max(0, m_current - 1);
                update();
                return;
            case Qt::Key_Down:
                m_current = std::min(int(m_laps.size()) - 1, m_current + 1);
                update();
                return;
            case Qt::Key_Space:
                m_list->toggle(m_laps[size_t(m_current)].number);
                return;
            default:
                QWidget::keyPressEvent(event);
        }
    }

private:
    LapToggleList* m_list;
    std::vector<XRKLap> m_laps;
    int m_current = 0;
};

// The read-only lap times kept with the download, each with its bar.
class LapBarsView : public QWidget {
public:
    explicit LapBarsView(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Fractions and texts are computed once here; painting only scales them to the current width.
    void setLaps(const QList<qint64>& ms) {
        m_rows = LapRules::lapBars(ms);
        updateGeometry();
        update();
    }
    // Same sum as the lap rows with the lower bar row: five laps need 5 * 15 + 4 * 3 = 87 pixels.
    QSize sizeHint() const override {
        const int n = int(m_rows.size());
        return {220, n == 0 ? 0 : n * barRow + (n - 1) * rowGap};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        for (int i = 0; i < m_rows.size(); ++i) {
            const LapRules::BarRow& row = m_rows[i];
            const QRect r(0, i * (barRow + rowGap), width(), barRow);
            p.setFont(Fonts::mono(Fonts::small));
            p.setPen(pal.secondaryText());
            p.drawText(QRect(0, r.top(), 22, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(row.number));
            p.setFont(Fonts::mono(Fonts::small, row.fastest ? QFont::Bold : QFont::Normal));
            p.setPen(row.fastest ? pal.green() : pal.primaryText());
            p.drawText(QRect(30, r.top(), 70, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       row.time);
            // Bars start at 108, after the number and time columns, and share what is left: at
            // width 308 a fraction of 0.25 draws 50 pixels. A widget narrower than 108 gets a room
            // of 0 instead of a negative one.
            const double room = std::max(0, width() - 108);
            QColor fill = row.fastest ? pal.green() : Palette::orange();
            if (!row.fastest) fill.setAlphaF(0.55f);
            // Removes the outline from the bar only; the next row sets its own pen again before
            // drawing text.
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(108, r.center().y() - 2.5, room * row.fraction, 5), 2.5, 2.5);
        }
    }

private:
    QList<LapRules::BarRow> m_rows;
};

// Builds all the parts at once but leaves only the heading and the reading status visible;
// applyRead() later shows the part that fits the result. The child widgets belong to this widget
// through their parent.
LapToggleList::LapToggleList(DatabaseEntry entry, QSet<qint64> excluded, QWidget* parent)
    : QWidget(parent), m_entry(std::move(entry)), m_excluded(std::move(excluded)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(rowGap);
    m_heading =
        textLabel(QStringLiteral("Voltas"), Fonts::sans(Fonts::body, QFont::DemiBold), this);
    m_hint = textLabel(LapRules::instruction, Fonts::sans(Fonts::small), this);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(0, 0, 0, 4);
    m_status = textLabel(QStringLiteral("Lendo as voltas…"), Fonts::sans(Fonts::small), this);
    m_rows = new LapRowsView(this);
    m_bars = new LapBarsView(this);
    column->addWidget(m_heading);
    column->addWidget(m_hint);
    column->addWidget(m_status);
    column->addWidget(m_rows);
    column->addWidget(m_bars);
    m_hint->hide();
    m_rows->hide();
    m_bars->hide();
}

LapToggleList::~LapToggleList() = default;

// Runs at every show; load() makes sure only the first one starts a read.
void LapToggleList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

namespace {
// A free coroutine taking its arguments by value, so they live in its own frame while the read
// runs. The QPointer becomes null if the list is destroyed meanwhile, and the result is then
// dropped. `apply` is passed in because applyRead() is private to the list.
QCoro::Task<> readFile(QPointer<LapToggleList> list, QString path,
                       std::function<void(LapToggleList*, std::optional<XRKSession>)> apply) {
    // The worker gets its own copy of the path and touches no widget. An empty path and any
    // exception both become an empty result, so the caller has one kind of failure to handle.
    QFuture<std::optional<XRKSession>> reading =
        QtConcurrent::run([path]() -> std::optional<XRKSession> {
            if (path.isEmpty()) return std::nullopt;
            try {
                return XRKReader::read(path);
            } catch (...) {
                return std::nullopt;
            }
        });
    const std::optional<XRKSession> session = co_await reading;
    if (list) apply(list.data(), session);
}
}  // namespace

// The flag is set before the read starts and never cleared, so further calls do nothing, even
// after a failed read. The returned task can be dropped: a QCoro coroutine runs on without its
// task object.
void LapToggleList::load() {
    if (m_started) return;
    m_started = true;
    readFile(QPointer<LapToggleList>(this), m_entry.fileURL(),
             [](LapToggleList* l, std::optional<XRKSession> s) { l->applyRead(std::move(s)); });
}

// Ends the loading state in one of three ways: toggleable rows when the file was read, read-only
// bars when it was not but the record holds lap times, otherwise the unreadable text in the status
// label.
void LapToggleList::applyRead(std::optional<XRKSession> session) {
    m_session = std::move(session);
    m_state = m_session ? State::loaded : State::failed;
    m_status->hide();
    if (m_session) {
        m_hint->show();
        m_rows->setLaps(m_session->laps);
        m_rows->show();
    } else if (m_entry.record.lapTimesMs && !m_entry.record.lapTimesMs->isEmpty()) {
        m_bars->setLaps(*m_entry.record.lapTimesMs);
        m_bars->show();
    } else {
        m_status->setText(LapRules::unreadable);
        m_status->show();
    }
    // Emitted on failure too, with an empty session. It comes last so that a slot already finds
    // state() and session() up to date.
    emit sessionRead(m_session);
}

// Ignored while loading and after a failed read, so the excluded set passed to the constructor
// stays as it was. The new set is stored before the signal goes out, so excluded() and the
// signal's argument agree.
void LapToggleList::toggle(qint64 number) {
    if (!m_session) return;
    m_excluded = LapRules::toggled(m_excluded, number);
    m_rows->update();
    emit excludedEdited(m_excluded);
}

QWidget* LapToggleList::rowsWidget() const { return m_rows; }

QRect LapToggleList::rowRect(int index) const { return m_rows->rowRect(index); }

// Applies the same rule to the same laps and excluded set as the painting, so it names the
// highlighted lap; before a successful read there is none.
std::optional<qint64> LapToggleList::fastest() const {
    if (!m_session) return std::nullopt;
    return LapRules::fastestKept(m_session->laps, m_excluded);
}

}  // namespace zavora
