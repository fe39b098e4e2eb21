// A lap row of the analysis sidebar (see LapRow.h).
#include "ZavoraUI/analysis/sidebar/LapRow.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "ZavoraUI/analysis/sidebar/LapColorPicker.h"
#include "ZavoraUI/analysis/sidebar/SidebarRules.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/model/AnalysisState.h"

namespace zavora {

namespace {

// Draws one lap line and turns mouse and keys on it into calls on the shared `AnalysisState` or
// signals to whoever holds the list. `parts` computes the geometry from the current width, the lap
// time and the cached note count; painting, hit testing and the placing of the child buttons read
// it, so they agree on where things are. `refresh` renews that count and the notes button, then
// places and repaints. Keys pressed on a child button pass through `eventFilter` first, and `step`
// moves the focus among the sibling rows found through the parent widget.
constexpr int kRowHeight = 26;
// From the left edge, the check area takes 6 + 20 = 26 px and the swatch the next 26, so the label
// starts at x = 52.
constexpr int kCheckLeft = 6;
constexpr int kCheck = 20;
constexpr int kSwatch = 26;
constexpr int kNotes = 22;
constexpr int kTimeInset = 6;

// Measuring and painting a badge must use this same font, or the text would not fit the box that
// `badgeWidth` reserves.
QFont badgeFont() { return Fonts::sans(9, QFont::DemiBold); }

// The grey of the SAÍDA and ENTRADA badges: the palette's grey, deepened on light backgrounds so
// 9 px text stays readable.
QColor mutedInk(const Palette& pal) { return pal.dark ? pal.grey() : pal.grey().darker(125); }

// A clickable colour swatch: a 10 × 3 bar in the lap colour (clear while unselected).
class SwatchButton : public QAbstractButton {
public:
    // The state is held by reference and must outlive the button; the button asks it for the
    // selection and the colour again at each paint.
    SwatchButton(AnalysisState& state, const LapKey& key, QWidget* parent)
        : QAbstractButton(parent), m_state(state), m_key(key) {
        setFixedSize(kSwatch, kSwatch);
        // Reached from its row with the arrows, not by Tab (LapRow).
        setFocusPolicy(Qt::ClickFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Cor da volta ") + QString::number(key.n));
    }

protected:
    // Runs after the row's event filter has had the key. Space and Return end here with the event
    // still accepted, even when nothing happens: an ignored Space would climb to the row and
    // toggle the lap.
    void keyPressEvent(QKeyEvent* event) override {
        // The colour of a lap that is not shown has nothing to change: Space and Return do
        // nothing there (a click ticks the lap, as its check box does).
        const int key = event->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_state.selected().contains(m_key)) click();
            return;
        }
        // The arrows belong to the row.
        event->ignore();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = m_state.selected().contains(m_key);
        // Centred in the 26 px square: x from 8 to 18, y from 11.5 to 14.5.
        const QRectF bar(width() / 2.0 - 5, height() / 2.0 - 1.5, 10, 3);
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(lapColorOr(m_state.colorHex(m_key)));
            p.drawRoundedRect(bar, 1, 1);
        }
        if (hasFocus()) CardLook::paintFocus(p, QRectF(rect()).adjusted(2, 4, -2, -4));
    }

private:
    AnalysisState& m_state;
    LapKey m_key;
};

}  // namespace

// The text's advance plus 8 px for the sides, so a text 20 px wide gives a badge of 28. Callers
// use it to test whether a badge fits before they paint it.
int badgeWidth(const QString& text) {
    return QFontMetrics(badgeFont()).horizontalAdvance(text) + 6 + 2;
}

int paintBadge(QPainter& p, double x, double y, const QString& text, const QColor& color) {
    const QFont font = badgeFont();
    const QFontMetrics fm(font);
    const int w = badgeWidth(text);
    const QRectF box(x, y - (fm.height() + 1) / 2.0, w, fm.height() + 1);
    // The caller's font, pen and brush come back at `restore`, so a badge can be painted in the
    // middle of other drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel inset puts the centre of the 1 px pen inside the box, so the outline is not
    // cut or smeared over two pixels at whole coordinates.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
    return w;
}

// Counts by walking the stored notes of the lap's session and matching the lap number. Without a
// database, a session ID, tags or annotations the answer is 0, which `refresh` takes as "no notes
// button".
int lapNoteCount(const AnalysisState& state, const LapKey& key) {
    const SessionDatabase* db = state.database();
    const std::optional<QString> session = state.sessionID(key);
    if (!db || !session) return 0;
    const auto tags = db->tags().constFind(*session);
    if (tags == db->tags().constEnd() || !tags->annotations) return 0;
    int count = 0;
    for (const LapNote& note : *tags->annotations) {
        if (note.lap == key.n) ++count;
    }
    return count;
}

LapRow::LapRow(AnalysisState& state, LapKey key, XRKLap lap, bool best, QWidget* parent)
    : QWidget(parent), m_state(state), m_key(key), m_lap(lap), m_best(best) {
    // One row of the list takes Tab (takeTabStop); until the list says which, none.
    setFocusPolicy(Qt::NoFocus);
    AccessibleRole::set(this, QAccessible::CheckBox);
    setAccessibleName(QStringLiteral("Volta ") + QString::number(key.n));
    setFixedHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_swatch = new SwatchButton(state, key, this);
    // The filter lets the row handle the arrows while the swatch has the focus.
    m_swatch->installEventFilter(this);
    connect(m_swatch, &QAbstractButton::clicked, this, [this] {
        // The menu opens beside the row, so the laps under it stay in sight.
        if (selected())
            emit colorRequested(m_key, this);
        else
            m_state.toggle(m_key);
    });
    // Comes last because it uses the swatch, and it creates the notes button if the lap already
    // has notes.
    refresh();
}

bool LapRow::selected() const { return m_state.selected().contains(m_key); }

int LapRow::noteCount() const { return m_noteCount; }

void LapRow::refresh() {
    // `parts` reads this cached count, so a change in the stored notes moves nothing in the row
    // until `refresh` runs.
    m_noteCount = lapNoteCount(m_state, m_key);
    // The button is made when the count leaves 0 and kept while it stays above: going from 2 notes
    // to 3 changes just its tooltip.
    if (m_noteCount > 0 && !m_notes) {
        m_notes = new IconButton(QStringLiteral("text.bubble"), QString(), this);
        m_notes->setIconSize(11);
        m_notes->setFixedSize(kNotes, kRowHeight);
        m_notes->setFocusPolicy(Qt::ClickFocus);
        m_notes->installEventFilter(this);
        connect(m_notes, &QAbstractButton::clicked, this,
                [this] { emit notesRequested(m_key, m_notes); });
        // A child created after its parent is on screen stays hidden until it is shown explicitly.
        m_notes->show();
    } else if (m_noteCount == 0 && m_notes) {
        m_notes->hide();
        // Deletion waits for the event loop, so a button still handling an event is not destroyed
        // under it. The pointer is cleared at once, because `arrange`, the key handling and the
        // next `refresh` test it.
        m_notes->deleteLater();
        m_notes = nullptr;
    }
    if (m_notes) m_notes->setHelp(SidebarRules::notesTooltip(m_noteCount));
    m_swatch->setToolTip(selected() ? QStringLiteral("Mudar a cor da volta") : QString());
    QStringList about;
    if (selected()) about << QStringLiteral("em análise");
    if (m_state.reference() == m_key) about << QStringLiteral("referência");
    about << Fmt::lap(m_lap.duration());
    setAccessibleDescription(about.join(QStringLiteral(", ")));
    AccessibleRole::setChecked(this, selected());
    // Must follow the creation or removal of the notes button, since a new button has no position
    // yet.
    arrange();
    update();
    m_swatch->update();
}

QSize LapRow::sizeHint() const { return {240, kRowHeight}; }
QSize LapRow::minimumSizeHint() const { return {160, kRowHeight}; }

// Works inward from the right edge and gives the label what is left. With a width of 240 and a
// time 50 px wide, the time starts at 180, the notes button at 158, and the label runs from 52
// with 106 px; without notes it gets 128.
LapRow::Parts LapRow::parts() const {
    Parts parts;
    parts.check = QRect(0, 0, kCheckLeft + kCheck, kRowHeight);
    // The same font choice as in `paintEvent`: a best lap is semibold and may be wider, and the
    // space reserved must match the text drawn.
    const QFont timeFont = Fonts::mono(Fonts::body, m_best ? QFont::DemiBold : QFont::Normal);
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(Fmt::lap(m_lap.duration()));
    parts.time =
        QRect(width() - timeWidth - kTimeInset - 4, 0, timeWidth + kTimeInset + 4, kRowHeight);
    int right = parts.time.left();
    if (m_noteCount > 0) {
        parts.notes = QRect(right - kNotes, 0, kNotes, kRowHeight);
        right = parts.notes.left();
    }
    // `QRect::right()` is the last pixel inside (25 here), hence the + 1 to reach the swatch's
    // left edge at 26.
    const int left = parts.check.right() + 1 + kSwatch;
    // On a very narrow row the time and the notes may reach past the label's start; the width then
    // stays at 0 instead of going negative.
    parts.label = QRect(left, 0, std::max(0, right - left), kRowHeight);
    return parts;
}

void LapRow::arrange() {
    const Parts p = parts();
    m_swatch->move(p.check.right() + 1, 0);
    if (m_notes) m_notes->move(p.notes.topLeft());
}

void LapRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void LapRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    const bool on = selected();
    const bool reference = m_state.reference() == m_key;
    const QColor colour = lapColorOr(m_state.colorHex(m_key));
    if (on) {
        QColor fill = colour;
        // The lap's own colour at 12 % opacity, so the text over it stays legible.
        fill.setAlphaF(0.12f);
        CardLook::paintItem(p, QRectF(rect()), fill);
    }
    const Parts parts = this->parts();

    // Check box.
    const QRectF box(kCheckLeft + (kCheck - 14) / 2.0, (kRowHeight - 14) / 2.0, 14, 14);
    Icons::paint(p, box, on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                 on ? colour : pal.grey());

    // "Volta N" and its badges.
    const QFont labelFont = Fonts::sans(Fonts::body, on ? QFont::DemiBold : QFont::Normal);
    p.setFont(labelFont);
    p.setPen(pal.primaryText());
    const QString label = QStringLiteral("Volta ") + QString::number(m_key.n);
    const int labelWidth = p.fontMetrics().horizontalAdvance(label);
    p.drawText(QRect(parts.label.left(), 0, labelWidth + 1, kRowHeight),
               Qt::AlignLeft | Qt::AlignVCenter, label);
    // `x` is the running left edge for the marks after the label. A mark that would pass `limit`
    // is left out and `x` stays put, so a narrower one after it may still fit.
    double x = parts.label.left() + labelWidth + 8;
    const double y = kRowHeight / 2.0;
    const double limit = parts.label.right();
    if (reference && x + badgeWidth(QStringLiteral("REF")) <= limit)
        x += paintBadge(p, x, y, QStringLiteral("REF"), pal.link()) + 8;
    if (on) {
        // The delta is checked for a selected lap alone. A `bad` level paints red, any other level
        // that is not `ok` paints orange.
        if (const auto check = m_state.deltaCheck(m_key);
            check && check->level() != DeltaCheck::Level::ok && x + 11 <= limit) {
            const QColor warn =
                check->level() == DeltaCheck::Level::bad ? pal.red() : Palette::orange();
            Icons::paint(p, QRectF(x, y - 5.5, 11, 11),
                         QStringLiteral("exclamationmark.triangle.fill"), warn);
            x += 11 + 8;
        }
    }
    QString kind;
    if (m_lap.kind == XRKLap::Kind::out) kind = QStringLiteral("SAÍDA");
    if (m_lap.kind == XRKLap::Kind::in) kind = QStringLiteral("ENTRADA");
    if (!kind.isEmpty() && x + badgeWidth(kind) <= limit) paintBadge(p, x, y, kind, mutedInk(pal));

    // Lap time.
    QColor timeInk = m_best ? pal.green() : on ? pal.primaryText() : pal.secondaryText();
    p.setFont(Fonts::mono(Fonts::body, m_best ? QFont::DemiBold : QFont::Normal));
    p.setPen(timeInk);
    p.drawText(parts.time.adjusted(0, 0, -kTimeInset, 0), Qt::AlignRight | Qt::AlignVCenter,
               Fmt::lap(m_lap.duration()));

    if (hasFocus()) CardLook::paintFocus(p, QRectF(rect()));
}

// Gives the delta's explanation when the point is over the warning's place on a selected lap whose
// check is not `ok`; in the other cases it gives the general hint `rowHelp`.
QString LapRow::toolTipAt(QPoint point) {
    if (selected()) {
        // The warning sits after the label and the REF badge.
        const QFont labelFont = Fonts::sans(Fonts::body, QFont::DemiBold);
        const Parts parts = this->parts();
        double x = parts.label.left() +
                   QFontMetrics(labelFont).horizontalAdvance(QStringLiteral("Volta ") +
                                                             QString::number(m_key.n)) +
                   8;
        if (m_state.reference() == m_key) x += badgeWidth(QStringLiteral("REF")) + 8;
        // The 11 px icon with 2 px of slack on each side: for x = 100, points from 98 to 113
        // count.
        if (point.x() >= x - 2 && point.x() <= x + 13) {
            if (const auto check = m_state.deltaCheck(m_key);
                check && check->level() != DeltaCheck::Level::ok)
                return SidebarRules::deltaTooltip(check->summary());
        }
    }
    return rowHelp;
}

bool LapRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), toolTipAt(help->pos()), this);
        // The event is finished here; passing it on would let `QWidget` apply its own tooltip
        // handling.
        return true;
    }
    return QWidget::event(event);
}

// Acts on release and checks that the pointer is still inside, so dragging off the row before
// letting go cancels the click.
void LapRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    const QPoint at = event->position().toPoint();
    const Parts p = parts();
    // The swatch's column and the notes area are left out, as those belong to the child buttons
    // and their own clicks.
    if (p.check.contains(at) || p.label.contains(at) || p.time.contains(at)) m_state.toggle(m_key);
}

// Builds a new menu at each call. It deletes itself when closed, so a caller must not keep the
// pointer after that; one that is never opened lives as long as the row.
QMenu* LapRow::menu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* use = menu->addAction(QStringLiteral("Usar como referência"), this,
                                   [this] { m_state.setReference(m_key); });
    use->setEnabled(m_state.reference() != m_key);
    return menu;
}

void LapRow::contextMenuEvent(QContextMenuEvent* event) { menu()->popup(event->globalPos()); }

// Sorted by position because `findChildren` follows the order of creation, not of layout.
// `isVisibleTo` asks whether a row is hidden within its list, so the result holds even while the
// sidebar itself is off screen. Without a parent the list is empty.
QList<LapRow*> LapRow::list() const {
    QList<LapRow*> rows;
    if (!parentWidget()) return rows;
    for (LapRow* r : parentWidget()->findChildren<LapRow*>(Qt::FindDirectChildrenOnly))
        if (r->isVisibleTo(parentWidget())) rows.append(r);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LapRow* a, const LapRow* b) { return a->y() < b->y(); });
    return rows;
}

// Goes over hidden siblings too, so no row left with `TabFocus` can turn up later as a second Tab
// stop.
void LapRow::takeTabStop() {
    if (parentWidget())
        for (LapRow* r : parentWidget()->findChildren<LapRow*>(Qt::FindDirectChildrenOnly))
            r->setFocusPolicy(r == this ? Qt::TabFocus : Qt::NoFocus);
}

// However the focus arrived, Tab will come back to this row next time.
void LapRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    takeTabStop();
}

// Stops at the ends without wrapping: in a list of five, Down on index 4 gives min(4, 5) = 4. The
// key still counts as handled there, so it does not travel on to an enclosing widget.
bool LapRow::step(int key) {
    const QList<LapRow*> rows = list();
    const qsizetype at = rows.indexOf(this);
    // Reached when this row is hidden or has no parent.
    if (at < 0 || rows.isEmpty()) return false;
    qsizetype to = at;
    switch (key) {
        case Qt::Key_Up: to = std::max<qsizetype>(0, at - 1); break;
        case Qt::Key_Down: to = std::min<qsizetype>(rows.size() - 1, at + 1); break;
        case Qt::Key_Home: to = 0; break;
        case Qt::Key_End: to = rows.size() - 1; break;
        default: return false;
    }
    LapRow* target = rows[to];
    target->takeTabStop();
    target->setFocus(Qt::OtherFocusReason);
    // The target may be scrolled out of view, so it is brought into sight after it takes the
    // focus.
    Focus::reveal(target);
    return true;
}

// Right is consumed even when there is no button to enter. Keys that neither this switch nor
// `step` knows go to the base class, which lets them reach the parent.
void LapRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space: m_state.toggle(m_key); return;
        case Qt::Key_Right:
            // Into the row's buttons: the colour of a shown lap, then its notes.
            if (selected()) m_swatch->setFocus(Qt::OtherFocusReason);
            else if (m_notes) m_notes->setFocus(Qt::OtherFocusReason);
            return;
        default:
            if (step(event->key())) return;
    }
    QWidget::keyPressEvent(event);
}

// Sees the keys of the two child buttons before they do; returning true keeps a key from the
// button. Left goes from the notes to the swatch on a selected lap and otherwise back to the row.
// Space is not taken here, so the button receives it.
bool LapRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == m_swatch || watched == m_notes)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left) {
            if (watched == m_notes && selected())
                m_swatch->setFocus(Qt::OtherFocusReason);
            else
                setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key == Qt::Key_Right && watched == m_swatch && m_notes) {
            m_notes->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // From inside a row, Up or Down lands on the neighbouring row itself, not on its matching
        // button.
        if (step(key)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zavora
