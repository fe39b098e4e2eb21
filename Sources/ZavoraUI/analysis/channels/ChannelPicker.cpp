// The channel picker and its button (see ChannelPicker.h).
#include "ZavoraUI/analysis/channels/ChannelPicker.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ZavoraUI/channelgroups/ChannelLook.h"
#include "ZavoraUI/channelgroups/GroupedChannels.h"
#include "ZavoraUI/channelgroups/ShownChannels.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Popover.h"
#include "analysis/model/AnalysisState.h"
#include "math/ChannelCatalog.h"
#include "support/Settings.h"

namespace zavora {

// Filters channels by a search text and lets the user switch each one on or off in a shared
// setting. The picker hands the whole list and the matching ids to a grouped list, which calls
// back to make and fill the rows. A row passes its click to the picker, the picker writes the
// setting, and the setting's change signal brings the rows up to date. A channel the open data
// cannot supply carries a reason, which is shown in its row and also blocks the toggle. The button
// at the end opens the picker in a popup that deletes itself on closing.
QList<AnalysisChannel> pickerMatches(const QList<AnalysisChannel>& all, const QString& search) {
    if (search.isEmpty()) return all;
    QList<AnalysisChannel> out;
    for (const AnalysisChannel& c : all)
        if (nameMatches(c.name, search)) out.append(c);
    return out;
}

namespace {

// One picker row: check box, name, badge, unit, and the note or the reason below.
class PickerRow : public QWidget {
public:
    PickerRow(ChannelPicker* picker, QWidget* parent) : QWidget(parent), m_picker(picker) {
        setFocusPolicy(Qt::StrongFocus);
        AccessibleRole::set(this, QAccessible::CheckBox);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Without this flag a layout would not ask heightForWidth(), and a wrapped note would be
        // cut off at the height of the size hint.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void set(const AnalysisChannel& c, bool on, std::optional<QString> why, bool computed,
             QString second) {
        m_channel = c;
        m_on = on;
        // The reason is kept apart from the second line, though both may hold the same text: its
        // presence also dims the row, hides the tick and fills the tooltip.
        m_why = std::move(why);
        m_computed = computed;
        m_second = std::move(second);
        setAccessibleName(c.name);
        setAccessibleDescription(m_second);
        AccessibleRole::setChecked(this, on);
        setToolTip(m_why.value_or(QString()));
        // A new second line may wrap to another number of lines, so the layout has to ask for the
        // height again.
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        // With a name line of 16 and a note that wraps to 28, the row is 4 + 16 + 2 + 28 + 4 = 54
        // high; without a note it is 24.
        int h = 4 + QFontMetrics(Fonts::sans(Fonts::body)).height();
        if (!m_second.isEmpty()) {
            const QFontMetrics fm(Fonts::sans(Fonts::small));
            // The note is measured at the width paintEvent draws it in, the row less the 22 px of
            // the check box column. The height of 100000 stands for no limit, and the floor of 40
            // keeps the wrap from working on a width of nothing.
            h += 2 + fm.boundingRect(QRect(0, 0, std::max(40, w - 22), 100000),
                                     Qt::TextWordWrap, m_second)
                         .height();
        }
        return h + 4;
    }
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        // Half opacity covers everything painted until it is set back to 1 near the end, so the
        // focus ring keeps its full strength on a dimmed row.
        if (m_why) p.setOpacity(0.5);
        const QFont nameFont = Fonts::sans(Fonts::body);
        const QFontMetrics fm(nameFont);
        const int line = fm.height();
        // A channel with a reason is drawn unticked even when the setting has it switched on.
        Paint::checkBox(p, QRectF(0, 4 + (line - 14) / 2.0, 14, 14),
                        m_on && !m_why ? Qt::Checked : Qt::Unchecked, pal);
        const QFont unitFont = Fonts::sans(Fonts::small);
        const int unitW = QFontMetrics(unitFont).horizontalAdvance(m_channel.unit);
        const QString badge = QStringLiteral("calculado");
        const int badgeW = m_computed ? int(ChannelLook::badgeSize(badge).width()) + 6 : 0;
        // Without a badge, a row of 360 with a unit 30 wide leaves 360 - 22 - 4 - 30 = 304 for the
        // name.
        const int nameRoom = std::max(20, width() - 22 - badgeW - 4 - unitW);
        const QString name = fm.elidedText(m_channel.name, Qt::ElideRight, nameRoom);
        p.setFont(nameFont);
        p.setPen(pal.primaryText());
        p.drawText(QRect(22, 4, nameRoom, line), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (m_computed) {
            const QSizeF bs = ChannelLook::badgeSize(badge);
            QColor outline = pal.dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
            outline.setAlphaF(0.1f);
            // The badge follows the name as cut, not its full width, so it stays within the space
            // kept for it.
            ChannelLook::badge(p, QPointF(22 + fm.horizontalAdvance(name) + 6,
                                          4 + (line - bs.height()) / 2.0),
                               badge, pal.secondaryText(), outline);
        }
        p.setFont(unitFont);
        p.setPen(pal.secondaryText());
        p.drawText(QRect(0, 4, width(), line), Qt::AlignRight | Qt::AlignVCenter, m_channel.unit);
        if (!m_second.isEmpty()) {
            p.setFont(Fonts::sans(Fonts::small));
            // The 10 is the 4 above the name, the 2 between the lines and the 4 below, as
            // heightForWidth adds them. The two must change together or the note is clipped.
            p.drawText(QRect(22, 4 + line + 2, width() - 22, height() - line - 10),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_second);
        }
        p.setOpacity(1);
        if (hasFocus()) ChannelLook::focusRing(p, QRectF(rect()), pal);
    }
    void mousePressEvent(QMouseEvent* e) override { m_pressed = e->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a left press and release both inside the row count; a press that slides off changes
        // nothing.
        if (m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_picker->toggle(m_channel);
        m_pressed = false;
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return ||
            e->key() == Qt::Key_Enter) {
            m_picker->toggle(m_channel);
            return;
        }
        // Keys the row has no use for travel on to its parents, so that Escape can reach the popup
        // around the picker.
        QWidget::keyPressEvent(e);
    }

private:
    ChannelPicker* m_picker;
    AnalysisChannel m_channel;
    bool m_on = false;
    // Empty when the channel can be switched; otherwise the text that says why not.
    std::optional<QString> m_why;
    bool m_computed = false;
    QString m_second;
    bool m_pressed = false;
};

// The accent "+ Categoria" text button.
class AccentButton : public QToolButton {
public:
    AccentButton(const QString& title, QWidget* parent) : QToolButton(parent) {
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(Fonts::sans(Fonts::label, QFont::DemiBold));
        // Icon 12, gap 4 and 8 for the two sides together: a title 60 wide asks for 84.
        return {fm.horizontalAdvance(text()) + 12 + 4 + 8, 26};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        const QFont font = Fonts::sans(Fonts::label, QFont::DemiBold);
        p.setFont(font);
        const int tw = QFontMetrics(font).horizontalAdvance(text());
        // The icon and the title are centred as one group, and the text starts 16 after the icon's
        // left edge, which is its 12 and the gap of 4.
        const double x = (width() - (12 + 4 + tw)) / 2.0;
        Icons::paint(p, QRectF(x, (height() - 12) / 2.0, 12, 12), QStringLiteral("plus"),
                     Palette::orange());
        p.setPen(pal.dark ? Palette::orange() : pal.link());
        p.drawText(QRectF(x + 16, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) ChannelLook::focusRing(p, QRectF(rect()), pal);
    }
};

}  // namespace

ChannelPicker::ChannelPicker(AnalysisState& state, Settings& settings, QWidget* parent)
    : QFrame(parent), m_state(state), m_settings(settings) {
    setFixedSize(width, height);
    setObjectName(QStringLiteral("seletorDeCanais"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    header->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Buscar canal"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Buscar canal"));
    m_search->addAction(Icons::icon(QStringLiteral("magnifyingglass")),
                        QLineEdit::LeadingPosition);
    auto* add = new AccentButton(QStringLiteral("Categoria"), this);
    add->setToolTip(QStringLiteral("Criar uma categoria; depois arraste os canais para ela"));
    m_newGroup = add;
    header->addWidget(m_search, 1);
    header->addWidget(add);
    column->addLayout(header);

    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    {
        QPalette pal = rule->palette();
        pal.setColor(QPalette::Window, Palette::of(this).rule());
        rule->setPalette(pal);
    }
    column->addWidget(rule);

    m_scroll = new QScrollArea(this);
    // The content takes the width of the view, so the notes wrap to it and no sideways scrolling
    // is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(12, 0, 12, 12);
    inner->setSpacing(2);
    m_nothing = new QLabel(QStringLiteral("Nada encontrado."), content);
    m_nothing->setTextFormat(Qt::PlainText);
    m_nothing->setForegroundRole(QPalette::PlaceholderText);
    m_nothing->setContentsMargins(0, 12, 0, 0);
    GroupedChannels::Rows rows;
    // The new row is blank; the update callback below fills it, which is why the channel is not
    // used here.
    rows.make = [this](const AnalysisChannel&, QWidget* parent) -> QWidget* {
        return new PickerRow(this, parent);
    };
    // The reason takes the place of the catalog's note on the second line. The tick is read from
    // the setting at each update and kept nowhere else in the picker, so it cannot drift from what
    // is stored.
    rows.update = [this](QWidget* w, const AnalysisChannel& c) {
        const std::optional<QString> why = reason(c);
        QString second;
        if (why)
            second = *why;
        else if (const auto entry = catalogEntry(c))
            second = entry->note();
        const bool on =
            ShownChannels::isOn(c, m_settings.text(QString::fromLatin1(ShownChannels::key)));
        static_cast<PickerRow*>(w)->set(c, on, why, isComputed(c), second);
    };
    m_grouped = new GroupedChannels(settings, true, rows, content);
    inner->addWidget(m_nothing);
    inner->addWidget(m_grouped);
    // Takes up the free height, so that a short list stays at the top.
    inner->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    connect(m_search, &QLineEdit::textChanged, this, &ChannelPicker::refresh);
    connect(add, &QAbstractButton::clicked, this, &ChannelPicker::addCategory);
    // The rows are refreshed here in any case, because refresh() does so only when the set of
    // provided ids changes, while a reason depends on the session's data and can change with the
    // same ids.
    connect(&state, &AnalysisState::sessionsChanged, this, [this] {
        m_grouped->refreshRows();
        refresh();
    });
    connect(&settings, &Settings::changed, this, [this](const QString& key) {
        // A change of this setting only moves ticks, so the rows are updated without working out
        // the matches again.
        if (key == QLatin1String(ShownChannels::key)) m_grouped->refreshRows();
    });
    if (SessionDatabase* db = state.database())
        connect(db, &SessionDatabase::dismissedChanged, this, &ChannelPicker::refresh);
    refresh();
}

std::optional<QString> ChannelPicker::reason(const AnalysisChannel& channel) const {
    // A channel the open sessions provide has no reason, whatever the catalog says about its
    // inputs. The same goes for one the catalog does not know, and for all channels while no
    // session is open, so these can be switched freely.
    if (m_provided.contains(channel.id)) return std::nullopt;
    const auto entry = catalogEntry(channel);
    if (!entry) return std::nullopt;
    if (m_state.sessions().empty()) return std::nullopt;
    // Only the first open session is asked, and an empty answer means that nothing is missing.
    const QString why = ChannelCatalog::missing(*entry, m_state.sessions().front().data.session);
    if (why.isEmpty()) return std::nullopt;
    return why;
}

void ChannelPicker::toggle(const AnalysisChannel& channel) {
    // Clicks and keys both end here, so this one check keeps a dimmed row from being switched.
    if (reason(channel)) return;
    const QString key = QString::fromLatin1(ShownChannels::key);
    // The new text is worked out from the one stored now, so the other channels' choices stay as
    // they are. The rows learn of it through the settings' changed signal.
    m_settings.setValue(key, ShownChannels::toggle(channel.id, m_settings.text(key)));
}

void ChannelPicker::addCategory() {
    QString id;
    // The new category's id is handed out through the captured variable; the lines below need it
    // to start the renaming and to find the header.
    ChannelGroups::edit(m_settings, [&](ChannelGroups& g) { id = g.insertNew(); });
    // Clearing a search runs refresh() through textChanged, so the whole list is back before the
    // renaming starts.
    m_search->clear();
    m_grouped->setRenaming(id);
    // Once the list is laid out again, the new category goes to the top.
    QTimer::singleShot(0, this, [this, id] {
        // Forces the pending layout now, since the header's position is read straight after.
        if (QWidget* content = m_scroll->widget()) content->layout()->activate();
        // The header's y within the content is the scroll value that brings it to the top: a
        // header at 480 sets the bar to 480, or to the bar's maximum if that is less. Without a
        // header the list stays where it is.
        if (QWidget* header = m_grouped->headerOf(id))
            m_scroll->verticalScrollBar()->setValue(
                header->mapTo(m_scroll->widget(), QPoint(0, 0)).y());
    });
}

void ChannelPicker::refresh() {
    QSet<QString> provided;
    for (const AnalysisChannel& c : m_state.channels()) provided.insert(c.id);
    // This method also runs at each letter typed, so the rows are refreshed only when the provided
    // channels differ. m_provided is set first because the row callback reads it through reason().
    if (provided != m_provided) {
        m_provided = provided;
        m_grouped->refreshRows();
    }
    const QList<AnalysisChannel> all = everyChannel(m_state);
    const QList<AnalysisChannel> matches = pickerMatches(all, m_search->text());
    QSet<QString> shown;
    for (const AnalysisChannel& c : matches) shown.insert(c.id);
    m_nothing->setVisible(matches.isEmpty());
    // The whole list goes in with the matching ids beside it, and the last argument tells whether
    // a search is on.
    m_grouped->setChannels(all, shown, !m_search->text().isEmpty());
}

ChannelPickerButton::ChannelPickerButton(AnalysisState& state, Settings& settings,
                                         QWidget* parent)
    : QToolButton(parent), m_state(state), m_settings(settings) {
    setToolTip(QStringLiteral("Escolher os canais que aparecem nesta lista"));
    setAccessibleName(QStringLiteral("Adicionar canal"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(24, 20);
    connect(this, &QAbstractButton::clicked, this, &ChannelPickerButton::openPicker);
}

void ChannelPickerButton::openPicker() {
    // While a picker is open, a further click does not open a second one.
    if (m_picker) return;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(1, 1, 1, 1);
    // The picker belongs to the popup and is deleted with it when the popup closes.
    m_picker = new ChannelPicker(m_state, m_settings, popup);
    column->addWidget(m_picker);
    // The popup needs its final size before it is moved, because the place beside the button is
    // worked out from it.
    popup->adjustSize();
    // Beside the button's trailing side (its leading side without room), kept on the screen.
    popup->move(Popover::beside(this, popup->size()));
    popup->show();
    // Focus goes to the search field once the popup is on the screen, so the user can type at
    // once.
    m_picker->search()->setFocus(Qt::PopupFocusReason);
}

void ChannelPickerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    QPen pen(Palette::orange(), 2.2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // In the fixed 24 by 20 the centre is (12, 10), so the plus runs from 7 to 17 across and from
    // 5 to 15 down, before the round caps.
    const QPointF c = QRectF(rect()).center();
    p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
    if (hasFocus()) ChannelLook::focusRing(p, QRectF(rect()), pal);
}

}  // namespace zavora
