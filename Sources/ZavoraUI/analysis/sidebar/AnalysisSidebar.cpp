// The analysis sidebar (see AnalysisSidebar.h).
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/analysis/channels/ChannelList.h"
#include "ZavoraUI/analysis/channels/ChannelPicker.h"
#include "ZavoraUI/analysis/sidebar/LapColorPicker.h"
#include "ZavoraUI/analysis/sidebar/LapRow.h"
#include "ZavoraUI/analysis/sidebar/SessionCard.h"
#include "ZavoraUI/analysis/sidebar/SidebarRules.h"
#include "ZavoraUI/kit/AddButton.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/SessionPicker.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"
#include "support/Settings.h"

// The lap notes list is the charts' own piece; the sidebar hosts it once it is built. (A build
// cache that skips the check below when the header appears is caught by AnalysisState.h, which
// changes with the notes.)
#if __has_include("ZavoraUI/analysis/notes/LapNotesList.h")
#include "ZavoraUI/analysis/notes/LapNotesList.h"
// openNotes tests this macro. With it, a popover is built around LapNotesList; without it the
// method ignores its arguments, so a lap row's notes request opens nothing.
#define VELMORA_LAP_NOTES 1
#endif

namespace zavora {

using namespace SidebarRules;

// A click does not change the header by itself: the sidebar's toggle() writes the setting, and
// applyCollapsed() then hands the new state back through setCollapsed().
SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    QFont f = Fonts::sans(Fonts::small, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // m_collapsed is already false; the call is needed for the tooltip and the accessible
    // description, which are set only there.
    setCollapsed(false);
}

// The tooltip names what a click will do, while the accessible description names the state the
// section is in now.
void SectionHeader::setCollapsed(bool collapsed) {
    m_collapsed = collapsed;
    setToolTip(collapsed ? QStringLiteral("Mostrar") : QStringLiteral("Esconder"));
    setAccessibleDescription(collapsed ? QStringLiteral("recolhida") : QStringLiteral("aberta"));
    update();
}

QSize SectionHeader::sizeHint() const {
    // The 23 px beside the text must cover the 17 px at which paintEvent starts it. A 60 px title
    // asks for 83 px and is drawn in 83 - 17 = 66, leaving 6 spare.
    return {fontMetrics().horizontalAdvance(text()) + 9 + 6 + 8, 20};
}

void SectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    const QColor ink = pal.secondaryText();
    p.save();
    // The origin moves to the chevron's centre so that the rotation turns it in place. Centred on
    // x = 5.5, the 9 px icon covers 1 to 10, clear of the title at 17; turned by 90 degrees it
    // points down.
    p.translate(4.5 + 1, height() / 2.0);
    if (!m_collapsed) p.rotate(90);
    Icons::paint(p, QRectF(-4.5, -4.5, 9, 9), QStringLiteral("chevron.right"), ink);
    p.restore();
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRect(9 + 8, 0, width() - 17, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) CardLook::paintFocus(p, QRectF(rect()));
}

AnalysisSidebar::AnalysisSidebar(DownloadsStore& store, AnalysisState& state, Settings& settings,
                                 QWidget* parent)
    : QScrollArea(parent), m_store(&store), m_state(state), m_settings(settings) {
    // Rows and panels made later (again) read where they are shown, not at the end of the Tab
    // round.
    Focus::keepReadingOrder(this);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);  // its rows and buttons take the keyboard, not the area
    viewport()->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    // Builds one section and appends it to the column, so the order of the calls is the order on
    // screen. The returned Section holds plain pointers; the widgets belong to their Qt parents,
    // and copying the struct is harmless.
    const auto makeSection = [&](const QString& id, const QString& title, QWidget* trailing,
                                 int spacing) {
        Section s;
        s.box = new QWidget(m_column);
        auto* box = new QVBoxLayout(s.box);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(4);
        s.header = new SectionHeader(title, s.box);
        head->addWidget(s.header, 1);
        if (trailing) {
            // The trailing widget arrives without a parent (see the channel picker button below)
            // and is owned by the section's box from here on.
            trailing->setParent(s.box);
            head->addWidget(trailing);
        }
        box->addLayout(head);
        s.content = new QWidget(s.box);
        s.list = new QVBoxLayout(s.content);
        s.list->setContentsMargins(0, 0, 0, 0);
        s.list->setSpacing(spacing);
        box->addWidget(s.content);
        // `id` is captured by copy because the connection outlives this call.
        connect(s.header, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        column->addWidget(s.box);
        return s;
    };
    m_sessions = makeSection(sessionsId, QStringLiteral("SESSÕES"), nullptr, 6);
    m_laps = makeSection(lapsId, QStringLiteral("VOLTAS"), nullptr, 2);
    m_channels = makeSection(channelsId, QStringLiteral("CANAIS"),
                             new ChannelPickerButton(state, settings, nullptr), 6);
    // The channel list is made once: rebuild() empties only the sessions and laps lists, so this
    // widget stays through every change of sessions.
    m_channels.list->addWidget(new ChannelList(state, settings, m_channels.content));
    column->addStretch(1);
    setWidget(m_column);

    // Only a change of the open sessions remakes cards and rows. Selection, reference, colours and
    // tags go to repaintLaps(), which updates the existing widgets and so leaves focus and popover
    // alone.
    connect(&state, &AnalysisState::sessionsChanged, this, &AnalysisSidebar::rebuild);
    for (auto signal : {&AnalysisState::selectedChanged, &AnalysisState::referenceChanged,
                        &AnalysisState::colorIndexChanged, &AnalysisState::liveColorsChanged})
        connect(&state, signal, this, &AnalysisSidebar::repaintLaps);
    if (SessionDatabase* db = state.database())
        connect(db, &SessionDatabase::tagsChanged, this, &AnalysisSidebar::repaintLaps);
    // toggle() relies on this handler to fold the section, and a change of the key made elsewhere
    // is followed in the same way.
    connect(&settings, &Settings::changed, this, [this](const QString& key) {
        if (key == collapsedKey) applyCollapsed();
    });
    // Sessions may already be open in the model when the sidebar is made, and no signal will
    // announce those.
    rebuild();
}

SectionHeader* AnalysisSidebar::header(const QString& id) const {
    if (id == sessionsId) return m_sessions.header;
    if (id == lapsId) return m_laps.header;
    if (id == channelsId) return m_channels.header;
    return nullptr;
}

QWidget* AnalysisSidebar::section(const QString& id) const {
    if (id == sessionsId) return m_sessions.box;
    if (id == lapsId) return m_laps.box;
    if (id == channelsId) return m_channels.box;
    return nullptr;
}

QWidget* AnalysisSidebar::content(const QString& id) const {
    if (id == sessionsId) return m_sessions.content;
    if (id == lapsId) return m_laps.content;
    if (id == channelsId) return m_channels.content;
    return nullptr;
}

// Null when no row shows that lap. The row is replaced by the next rebuild, so callers should not
// keep the pointer.
LapRow* AnalysisSidebar::lapRow(const LapKey& key) const {
    for (LapRow* r : m_rows) {
        if (r->key() == key) return r;
    }
    return nullptr;
}

QStringList AnalysisSidebar::lapHeaders() const {
    QStringList out;
    // The cast holds because rebuild() puts nothing but QLabels in m_lapHeaders.
    for (QWidget* w : m_lapHeaders) out << static_cast<QLabel*>(w)->text();
    return out;
}

// Throws away the cards, lap rows and add button and makes them anew from the model. The focus has
// to be noted before anything is cleared and restored last, when the new widgets exist and the
// sections' visibility is settled.
void AnalysisSidebar::rebuild() {
    // A popover may be anchored to a button that is about to go.
    closePopover();
    // The keyboard on a control of the sessions that is made again (the add button that opened the
    // picker, a card's swap or close button) stays among the sessions: Qt would hand it to the next
    // control of the window, the board's first card grip when no laps are shown yet.
    int focusedCard = -2;  // -2: elsewhere, -1: the add button, else the card's index
    if (QWidget* focus = QApplication::focusWidget()) {
        if (m_add && (focus == m_add || m_add->isAncestorOf(focus))) focusedCard = -1;
        for (int i = 0; i < m_cards.size(); ++i)
            if (m_cards.at(i)->isAncestorOf(focus)) focusedCard = i;
    }
    const auto clear = [](QVBoxLayout* list) {
        // takeAt(0) removes the item and gives it to the caller, hence the delete below and the
        // constant index.
        while (QLayoutItem* item = list->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // Deletion is deferred so that a rebuild reached from a signal of one of these
                // widgets does not destroy it while its handler still runs. Until then it must be
                // hidden, or it would show among the new ones.
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
    };
    clear(m_sessions.list);
    clear(m_laps.list);
    m_cards.clear();
    m_rows.clear();
    m_lapHeaders.clear();
    // Stays null when no add button is made this time; keepFocusInSessions() tests for that.
    m_add = nullptr;

    const int open = int(m_state.sessions().size());
    for (int i = 0; i < open; ++i) {
        // Each card is given its place as a fixed index. Closing a session shifts the others,
        // which is handled by making all cards again instead of renumbering them.
        auto* card = new SessionCard(m_state, i, m_sessions.content);
        connect(card, &SessionCard::swapRequested, this,
                [this](int index, QWidget* anchor) { openPicker(index, anchor); });
        m_sessions.list->addWidget(card);
        m_cards.append(card);
    }
    if (const std::optional<QString> title = addTitle(open)) {
        m_add = new AddButton(*title, m_sessions.content);
        connect(m_add, &QAbstractButton::clicked, this, [this] { openPicker(-1, m_add); });
        m_sessions.list->addWidget(m_add);
    }

    for (int i = 0; i < open; ++i) {
        const AnalysisData& data = m_state.sessions().at(std::size_t(i)).data;
        if (open >= 2) {
            auto* head = new QLabel(
                lapsHeader(m_state.driver(i), m_state.date(i), m_state.timeApart(i)),
                m_laps.content);
            // Left on automatic, QLabel would render a driver name that looks like markup as rich
            // text.
            head->setTextFormat(Qt::PlainText);
            head->setFont(Fonts::sans(Fonts::small, QFont::DemiBold));
            head->setForegroundRole(QPalette::PlaceholderText);
            // Only the second session's header gets the 8 px gap above; the first stands directly
            // under the section title.
            head->setContentsMargins(0, i > 0 ? 8 : 0, 0, 0);
            m_laps.list->addWidget(head);
            m_lapHeaders.append(head);
        }
        const std::optional<XRKLap> best = data.bestLap();
        for (const XRKLap& lap : data.laps()) {
            // The key is the session's place plus the lap number, so it identifies a lap only
            // while the sessions keep their places. Without a best lap no row is marked as best.
            auto* row = new LapRow(m_state, LapKey{i, lap.number}, lap,
                                   best && best->number == lap.number, m_laps.content);
            connect(row, &LapRow::colorRequested, this, &AnalysisSidebar::openColors);
            connect(row, &LapRow::notesRequested, this, &AnalysisSidebar::openNotes);
            m_laps.list->addWidget(row);
            m_rows.append(row);
        }
    }
    // The list of laps is one stop of the Tab round, on its first row until one is stood on.
    if (!m_rows.isEmpty()) m_rows.first()->takeTabStop();
    // The number of sessions may have gone to or from zero, which shows or hides the laps and
    // channels sections.
    applyCollapsed();
    if (focusedCard != -2) keepFocusInSessions(focusedCard);
}

void AnalysisSidebar::keepFocusInSessions(int card) {
    // From the add button (a session just opened or compared): the add button again where there
    // is one ("Comparar com outra sessão"), else the card of the session just added. From a card's
    // own button: the card now at its place (the one after a closed card moves up), else the add
    // button that stands there, else the last card.
    QWidget* target = nullptr;
    // -1 must be tested first, since it would also pass the size test and index the list at -1.
    // With two cards, closing card 0 leaves one, and 0 < 1 picks the card that moved up; closing
    // card 1 fails 1 < 1 and picks the add button.
    if (card == -1)
        target = m_add;
    else if (card < m_cards.size())
        target = m_cards.at(card);
    else
        target = m_add;
    if (!target && !m_cards.isEmpty()) target = m_cards.last();
    // With no target at all both pointers are null and compare equal; the second test keeps a null
    // button from reaching moveTo(), and the focus is left as it is.
    if (target == m_add && m_add)
        Focus::moveTo(m_add, m_sessions.content);
    else if (target)
        Focus::moveInto({target, m_sessions.content});
}

// Refreshes in place. Widgets made for sessions or laps are neither added nor removed here, so a
// change in their number has to go through rebuild().
void AnalysisSidebar::repaintLaps() {
    for (SessionCard* c : std::as_const(m_cards)) c->refresh();
    for (LapRow* r : std::as_const(m_rows)) r->refresh();
}

// Folding hides only the content, so the header stays clickable. With no session open the laps and
// channels boxes disappear whole, whatever their stored state, which applies again when a session
// opens.
void AnalysisSidebar::applyCollapsed() {
    const QString raw = m_settings.text(collapsedKey);
    const bool open = !m_state.sessions().empty();
    for (const auto& [id, s] : {std::pair{sessionsId, m_sessions}, std::pair{lapsId, m_laps},
                                std::pair{channelsId, m_channels}}) {
        const bool folded = collapsed(raw, id);
        s.header->setCollapsed(folded);
        s.content->setVisible(!folded);
        s.box->setVisible(id == sessionsId || open);
    }
}

void AnalysisSidebar::toggle(const QString& id) {
    // Only the setting is written; the widgets follow through Settings::changed.
    m_settings.setValue(collapsedKey, toggled(m_settings.text(collapsedKey), id));
}

// m_popover is a QPointer, so a popover that has already been deleted reads as null here.
void AnalysisSidebar::closePopover() {
    if (m_popover) m_popover->close();
    m_popover = nullptr;
}

// The old popover is closed before the new one is recorded; the other way round, closePopover()
// would close the one just made.
void AnalysisSidebar::present(Popover* popover, QWidget* anchor) {
    closePopover();
    m_popover = popover;
    popover->popup(anchor);
}

void AnalysisSidebar::openPicker(int which, QWidget* anchor) {
    // The store is held by a QPointer and may be gone before the sidebar.
    if (!m_store) return;
    auto* pop =
        new SessionPickerPopover(m_store->databaseEntries(), openKeys(m_state.sessions()), this);
    QPointer<Popover> guard(pop);
    connect(pop->picker(), &SessionPicker::picked, this,
            [this, which, guard](const DatabaseEntry& entry) {
                if (guard) guard->close();
                // Whether to compare or replace is decided from the number of sessions open at the
                // moment of the pick, not when the picker was opened.
                const bool compare = compares(which, int(m_state.sessions().size()));
                // A QCoro task starts at once and runs on after its Task object is destroyed, so
                // leaving the scope does not cancel the load.
                QCoro::Task<> loading = m_state.load(entry, compare);
                Q_UNUSED(loading);
            });
    present(pop, anchor);
}

// The picker rings the lap's present colour and enables "Automática" only if the lap has a custom
// one. That button reports nullopt, which is passed to setColor() as it is.
void AnalysisSidebar::openColors(const LapKey& key, QWidget* anchor) {
    auto* pop = new LapColorPicker(
        QStringLiteral("Cor da volta ") + QString::number(key.n), m_state.colorHex(key),
        m_state.customColor(key).has_value(),
        [this, key](std::optional<QString> picked) {
            m_state.setColor(key, picked);
            closePopover();
        },
        [this, key] { otherColor(key); }, this);
    present(pop, anchor);
}

void AnalysisSidebar::otherColor(const LapKey& key) {
    closePopover();
    const std::optional<QString> session = m_state.sessionID(key);
    // The colour panel is shared and may stay open after this sidebar is gone, so the callback
    // captures no `this` and checks the model through a QPointer.
    QPointer<AnalysisState> state(&m_state);
    LapColorPanel::shared().open(m_state.colorHex(key), [state, key, session](const QString& hex) {
        // A report for a session that was swapped, closed or replaced meanwhile is dropped.
        if (!state || state->sessionID(key) != session) return;
        state->setColor(key, hex);
    });
}

void AnalysisSidebar::openNotes(const LapKey& key, QWidget* anchor) {
#ifdef VELMORA_LAP_NOTES
    auto* pop = new Popover(this);
    auto* column = new QVBoxLayout(pop);
    column->setContentsMargins(1, 1, 1, 1);
    // The list is a child of the popover and is destroyed with it.
    column->addWidget(new LapNotesList(m_state, key, m_settings, pop));
    present(pop, anchor);
#else
    Q_UNUSED(key);
    Q_UNUSED(anchor);
#endif
}

}  // namespace zavora
