// The date and time field (see DateTimeField.h).
#include "ZavoraUI/database/DateTimeField.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "ZavoraUI/database/DateRules.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// The day box: the calendar icon in the accent and the day's text, boxed.
class DayButton : public QAbstractButton {
public:
    // Clicks reach DateTimeField::openCalendar through the signal of the base class, so the button
    // only draws itself and takes focus. It expands sideways at a fixed height, and the field's
    // layout gives it the width the clock leaves.
    explicit DayButton(QWidget* parent) : QAbstractButton(parent) {
        setFont(Fonts::sans(Fonts::body));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(QStringLiteral("Escolher o dia no calendário"));
        setAccessibleDescription(toolTip());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(HeaderBox::height);
    }
    QSize sizeHint() const override {
        // Padding on both sides, the 15 px icon, the 8 px gap and the text: the same numbers
        // paintEvent lays out with, so both must change together.
        return {HeaderBox::padding * 2 + 15 + 8 + QFontMetrics(font()).horizontalAdvance(text()),
                HeaderBox::height};
    }
    // Narrower than a long label on purpose: the layout may squeeze the button, and paintEvent
    // then fits the text into what is left.
    QSize minimumSizeHint() const override { return {90, HeaderBox::height}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Palette pal = Palette::of(this);
        if (!isEnabled()) p.setOpacity(HeaderBox::disabledOpacity);
        HeaderBox::paint(p, QRectF(rect()), false, pal);
        if (hasFocus())
            Paint::focusRing(p, QRectF(rect()).adjusted(-1, -1, 1, 1), HeaderBox::radius + 1, pal);
        const int x = HeaderBox::padding;
        // Half of 15 is 7.5, which centres the icon vertically at any height.
        Icons::paint(p, QRectF(x, height() / 2.0 - 7.5, 15, 15), QStringLiteral("calendar"),
                     Palette::orange());
        // The text may shrink to 85 % before it is cut.
        QFont f = font();
        const int room = width() - x - 15 - 8 - HeaderBox::padding;
        for (int px = f.pixelSize(); px >= int(f.pixelSize() * 0.85); --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).horizontalAdvance(text()) <= room) break;
        }
        p.setFont(f);
        p.setPen(pal.primaryText());
        // The text is cut by the metrics of `f`, the font the painter holds, since those of font()
        // could be wider than what is drawn.
        p.drawText(QRect(x + 15 + 8, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(text(), Qt::ElideRight, room));
    }
};

namespace {

// The time editor as one Tab stop: Qt's own moves Tab from hours to minutes to seconds before it
// leaves, so the field took three presses to pass. Here Tab leaves at once; inside, the arrows
// move between the hours, minutes and seconds and step them, and digits are typed over them.
class ClockEdit : public QTimeEdit {
public:
    explicit ClockEdit(QWidget* parent) : QTimeEdit(parent) {}

protected:
    // Going straight to QWidget's version skips the override in QDateTimeEdit that steps through
    // the sections.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The clock box: the time editor without a frame of its own, boxed.
class ClockBox : public QWidget {
public:
    // Adding the clock to this layout makes the box its parent, although the field created it as
    // its own child.
    explicit ClockBox(QTimeEdit* clock, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(HeaderBox::padding - 4, 0, 2, 0);
        row->addWidget(clock);
        setFixedHeight(HeaderBox::height);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!isEnabled()) p.setOpacity(HeaderBox::disabledOpacity);
        HeaderBox::paint(p, QRectF(rect()), false, Palette::of(this));
    }
};

// The calendar popup: a frame on the card colour; Escape closes it.
class CalendarPopup : public QFrame {
public:
    // As a Qt::Popup it is a window of its own that a click outside closes. Closing also deletes
    // it, so each opening builds a new popup and calendar.
    explicit CalendarPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::NoFrame);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Palette pal = Palette::of(this);
        p.fillRect(rect(), pal.card());
        p.setPen(QPen(pal.rule(), 1));
        // A 1 px pen is centred on its path, so the half-pixel inset puts the line on whole
        // pixels: at a width of 254 the sides run at 0.5 and 253.5.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

}  // namespace

DateTimeField::DateTimeField(QWidget* parent)
    : QWidget(parent), m_day(new DayButton(this)), m_clock(new ClockEdit(this)) {
    m_clock->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_clock->setFrame(false);
    m_clock->setFont(Fonts::mono(Fonts::body));
    m_clock->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_clock->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_clock->setAccessibleName(QStringLiteral("Hora"));
    // Typed digits are reported once the entry is finished, not one by one, so clockEdited does
    // not resolve and redisplay a half-typed time.
    m_clock->setKeyboardTracking(false);
    QPalette transparent = m_clock->palette();
    // Lets the box painted by ClockBox show through the editor.
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_clock->setPalette(transparent);
    m_clockBox = new ClockBox(m_clock, this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_day, 1);
    row->addWidget(m_clockBox, 0);

    connect(m_day, &QAbstractButton::clicked, this, &DateTimeField::openCalendar);
    connect(m_clock, &QTimeEdit::timeChanged, this, &DateTimeField::clockEdited);
    // The signals are already connected here; m_showing keeps this first display from counting as
    // an edit.
    setDate(QDateTime::currentDateTime());
}

QAbstractButton* DateTimeField::dayButton() const { return m_day; }

// Keeps the instant exactly as given, while the clock shows it to whole seconds.
void DateTimeField::setDate(const QDateTime& date) {
    m_date = date;
    display(date);
}

// Shows an instant in both boxes and in the open calendar, for setDate and for both kinds of edit.
// Setting the clock fires timeChanged, so m_showing stays raised throughout and clockEdited
// ignores that echo.
void DateTimeField::display(const QDateTime& date) {
    m_showing = true;
    m_day->setText(DateRules::label(date));
    m_day->setAccessibleName(QStringLiteral("Dia: ") + m_day->text());
    m_day->update();
    const QTime t = date.toLocalTime().time();
    // Without milliseconds, 10:15:30.500 compares equal to a clock at 10:15:30, which is then left
    // alone.
    const QTime shown(t.hour(), t.minute(), t.second());
    // An equal value is not written back to the clock (its cursor and section stay).
    if (m_clock->time() != shown) m_clock->setTime(shown);
    if (m_calendar) m_calendar->setSelectedDate(date.toLocalTime().date());
    m_showing = false;
}

// The result may differ from what was typed: where clocks jump from 02:00 to 03:00, entering 02:30
// gives 03:00, and display writes that back before the signal goes out.
void DateTimeField::clockEdited() {
    if (m_showing) return;
    const QDateTime next = DateRules::withTime(m_date, m_clock->time());
    m_date = next;
    display(next);
    emit dateEdited(next);
}

void DateTimeField::pickDay(const QDate& day) {
    const QDateTime next = DateRules::day(day, m_date);
    // Stops a repeated report of the same pick, as `clicked` and `activated` both lead here, and
    // also covers a day that DateRules could not resolve.
    if (next == m_date) return;
    m_date = next;
    display(next);
    emit dateEdited(next);
}

void DateTimeField::openCalendar() {
    // One popup at a time; m_popup stays set until the old one is destroyed.
    if (m_popup) return;
    auto* popup = new CalendarPopup(this);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(12, 12, 12, 12);
    m_calendar = new QCalendarWidget(popup);
    m_calendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_calendar->setFirstDayOfWeek(Qt::Sunday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    m_calendar->setFixedWidth(230);
    // The calendar needs the local day: 01:00 UTC on 8 March is still 7 March at three hours
    // behind UTC.
    m_calendar->setSelectedDate(m_date.toLocalTime().date());
    m_calendar->setAccessibleName(QStringLiteral("Data"));
    column->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateTimeField::pickDay);
    connect(m_calendar, &QCalendarWidget::activated, this, &DateTimeField::pickDay);
    QPointer<DateTimeField> self(this);
    // Clearing both pointers lets openCalendar build a new popup and keeps display from reaching a
    // deleted calendar.
    connect(popup, &QObject::destroyed, this, [self] {
        if (!self) return;
        self->m_popup = nullptr;
        self->m_calendar = nullptr;
    });
    m_popup = popup;
    popup->adjustSize();
    // A popup is placed in screen coordinates, hence the mapping; it opens 4 px below the day box.
    popup->move(m_day->mapToGlobal(QPoint(0, m_day->height() + 4)));
    popup->show();
    // Gives the arrow keys to the calendar at once.
    m_calendar->setFocus();
}

void DateTimeField::closeCalendar() {
    if (m_popup) m_popup->close();
}

}  // namespace zavora
