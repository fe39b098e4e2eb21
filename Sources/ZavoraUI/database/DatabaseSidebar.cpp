// The Database sidebar (see DatabaseSidebar.h). The group rows are rebuilt from the searched
// sessions whenever they or the choice change; the section rows are kept and updated.
#include "ZavoraUI/database/DatabaseSidebar.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/database/DatabaseTabState.h"
#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

namespace {

// Shows a scrolling column of section rows and, for the sessions section, a grouping menu with one
// row per group. Clicks change DatabaseTabState rather than the rows; its signals and the
// browser's then lead back to rebuild() or refreshSections(), which bring the rows in line with
// the state. Section rows live as long as the sidebar, while group rows are replaced at each
// rebuild. Changes in the index or the tags also queue a pass that lets the database adopt the
// store's entries, at most one waiting at a time.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(Fonts::sans(Fonts::sidebarHeading, QFont::DemiBold));
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// The column's background: the side colour.
class SideContent : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Palette::of(this).side());
    }
};

// The grouping menu's label: the grouping's name and the up-down chevrons, boxed.
class GroupingButton : public QToolButton {
public:
    explicit GroupingButton(QWidget* parent) : QToolButton(parent) {
        setPopupMode(QToolButton::InstantPopup);
        setFont(Fonts::sans(Fonts::body));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The height comes from the font set above, so setFont() has to run first: a 17 px line
        // gives a 29 px button.
        setFixedHeight(QFontMetrics(font()).height() + 12);
    }

protected:
    // Draws the whole button without calling the base class, so the style adds no frame or menu
    // arrow of its own.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        p.setPen(QPen(pal.rule(), 1));
        p.setBrush(pal.card());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        if (hasFocus()) Paint::focusRing(p, QRectF(rect()).adjusted(-1, -1, 1, 1), 5, pal);
        p.setFont(font());
        p.setPen(pal.primaryText());
        // The text stops 28 px before the right edge. The 10 px chevrons start 20 px before it,
        // which leaves a gap of 8 px.
        p.drawText(rect().adjusted(10, 0, -28, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        Icons::paint(p, QRectF(width() - 10 - 10, height() / 2.0 - 5, 10, 10),
                     QStringLiteral("chevron.up.chevron.down"), pal.secondaryText());
    }
};

}  // namespace

// ---- Rows ------------------------------------------------------------------------------------

SidebarRowButton::SidebarRowButton(QWidget* parent) : HoverButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    Look::pressOnEnter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRowButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}
void SidebarRowButton::setCount(std::optional<int> count) {
    m_count = count;
    update();
}
// A best line adds a second line of text and so changes the row's height, which is why the layout
// is told as well as the painter.
void SidebarRowButton::setBestLine(const QString& line) {
    m_best = line;
    updateGeometry();
    update();
}
void SidebarRowButton::setOn(bool on) {
    m_on = on;
    // The choice is otherwise shown only by colour and weight, so it is also put into words for
    // screen readers.
    setAccessibleDescription(on ? QStringLiteral("escolhido") : QString());
    update();
}
void SidebarRowButton::setMuted(bool muted) {
    m_muted = muted;
    update();
}

// With a 17 px title a plain row is 29 px high and one with a symbol 31 px. A best line of 14 px
// makes it 6 + 17 + 1 + 14 + 6 = 44 px, whether or not there is a symbol.
QSize SidebarRowButton::sizeHint() const {
    const int title = QFontMetrics(Fonts::sans(Fonts::body)).height();
    if (m_best.isEmpty()) return {180, title + (m_symbol.isEmpty() ? 12 : 14)};
    return {180, 6 + title + 1 + QFontMetrics(Fonts::mono(Fonts::small)).height() + 6};
}
// The row may shrink to 80 px, as the texts are elided in paintEvent(), but it keeps its full
// height.
QSize SidebarRowButton::minimumSizeHint() const { return {80, sizeHint().height()}; }

// Works inwards from both ends: the symbol moves the left edge x, the count moves the right edge,
// and the title and best line are elided into the room between them.
void SidebarRowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    const QRectF box = QRectF(rect());
    // The ink for a chosen row is computed against the orange fill, since the palette's own text
    // colours are meant for other backgrounds.
    const QColor onInk = Contrast::textOn(Palette::orange(), Fonts::body);
    if (m_on) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::orange());
        p.drawRoundedRect(box, 4, 4);
    } else if (hovered()) {
        // A chosen row keeps its solid fill under the pointer; the 5% veil of text colour is for
        // the other rows only.
        QColor veil = pal.primaryText();
        veil.setAlphaF(0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(box, 4, 4);
    }
    if (hasFocus()) Paint::focusRing(p, box, 5, m_on ? onInk : Look::focusRing(pal));
    // Being chosen outranks being muted, so a muted row that is chosen takes the ink for orange
    // and shows its muted state only by the italics.
    const QColor ink = m_on ? onInk : m_muted ? pal.secondaryText() : pal.primaryText();
    int x = 10;
    // The 15 px symbol covers 11 to 26, and x moves from 10 to 36 for the text. Without a symbol
    // the text starts at 10.
    if (!m_symbol.isEmpty()) {
        Icons::paint(p, QRectF(x + 1, height() / 2.0 - 7.5, 15, 15), m_symbol,
                     m_on ? onInk : pal.secondaryText());
        x += 18 + 8;
    }
    // The count at the right.
    int right = width() - 10;
    // In a row 220 px wide, a count 14 px wide is drawn from 196 to 210, and the title must then
    // end at 188. A row without a count leaves that space to the title.
    if (m_count) {
        const QFont countFont = Fonts::mono(Fonts::label, QFont::DemiBold);
        const QString n = QString::number(*m_count);
        const int w = QFontMetrics(countFont).horizontalAdvance(n);
        p.setFont(countFont);
        p.setPen(m_on ? onInk : pal.secondaryText());
        p.drawText(QRect(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, n);
        right -= w + 8;
    }
    QFont titleFont = Fonts::sans(Fonts::body, m_on ? QFont::DemiBold : QFont::Normal);
    titleFont.setItalic(m_muted);
    const QFontMetrics tm(titleFont);
    // A very narrow row can put the right edge before x; the clamp then gives an empty space
    // instead of a negative width.
    const int room = std::max(0, right - x);
    if (m_best.isEmpty()) {
        p.setFont(titleFont);
        p.setPen(ink);
        p.drawText(QRect(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(text(), Qt::ElideRight, room));
        return;
    }
    const QFont bestFont = Fonts::mono(Fonts::small);
    const QFontMetrics bm(bestFont);
    // Centres the two lines as one block: in a 44 px row, 17 + 1 + 14 = 32 px of text starts at 6,
    // the padding sizeHint() allows for.
    const int top = (height() - (tm.height() + 1 + bm.height())) / 2;
    p.setFont(titleFont);
    p.setPen(ink);
    p.drawText(QRect(x, top, room, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(text(), Qt::ElideRight, room));
    const QColor bestInk = m_on ? onInk : pal.secondaryText();
    p.setFont(bestFont);
    p.setPen(bestInk);
    p.drawText(QRect(x, top + tm.height() + 1, room, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bm.elidedText(m_best, Qt::ElideRight, room));
}

// ---- Sidebar ---------------------------------------------------------------------------------

DatabaseSidebar::DatabaseSidebar(std::shared_ptr<DatabaseBrowser> browser, QWidget* parent)
    : QScrollArea(parent), m_browser(std::move(browser)), m_content(new SideContent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(QStringLiteral("Database"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(12, 0, 12, 20);
    m_column->setSpacing(6);
    m_column->addSpacing(18);
    m_column->addWidget(heading(QStringLiteral("Database"), m_content));

    DatabaseTabState& state = m_browser->state();
    // The rows are appended in the order of DatabaseSections::all(). refreshSections() matches
    // them to the sections by index, so m_sections has to keep that order.
    for (DatabaseSection s : DatabaseSections::all()) {
        auto* row = new SidebarRowButton(m_content);
        row->setText(DatabaseSections::title(s));
        row->setAccessibleName(DatabaseSections::title(s));
        row->setSymbol(DatabaseSections::systemImage(s));
        // Capturing the local reference binds to the state object itself, so the callback stays
        // valid after the constructor returns, for as long as the state lives.
        connect(row, &QAbstractButton::clicked, this, [&state, s] { state.setSection(s); });
        m_column->addWidget(row);
        m_sections.append(row);
    }

    m_sessionsPart = new QWidget(m_content);
    auto* part = new QVBoxLayout(m_sessionsPart);
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(6);
    part->addSpacing(18);
    part->addWidget(heading(QStringLiteral("Organizar por"), m_sessionsPart));
    m_grouping = new GroupingButton(m_sessionsPart);
    auto* menu = new QMenu(m_grouping);
    m_grouping->setMenu(menu);
    // The menu is refilled at each opening, which puts the checkmark on the current grouping even
    // when that was changed elsewhere.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        DatabaseTabState& st = m_browser->state();
        for (DatabaseGrouping g : allGroupings) {
            QAction* a = menu->addAction(Grouping::title(g));
            if (g == st.grouping()) a->setIcon(Icons::icon(QStringLiteral("checkmark")));
            connect(a, &QAction::triggered, this, [this, g] { m_browser->state().setGrouping(g); });
        }
    });
    part->addWidget(m_grouping);
    part->addSpacing(10);
    m_plural = heading(QString(), m_sessionsPart);
    part->addWidget(m_plural);
    // The group rows have a layout of their own, so rebuild() can replace them without disturbing
    // the headings and the menu above.
    m_groupColumn = new QVBoxLayout;
    m_groupColumn->setSpacing(6);
    part->addLayout(m_groupColumn);
    m_column->addWidget(m_sessionsPart);
    m_column->addStretch(1);
    setWidget(m_content);
    // SideContent paints the background, so the viewport does not fill its own.
    viewport()->setAutoFillBackground(false);
    // Its rows take the keyboard; the scrolling area takes no stop of its own.
    setFocusPolicy(Qt::NoFocus);

    SessionDatabase& db = m_browser->store().database();
    // Whatever can change the group rows leads to rebuild(), which refreshes the sections too.
    // Changes in the library or the registries affect only the section counts here and take the
    // lighter refreshSections().
    connect(m_browser.get(), &DatabaseBrowser::entriesChanged, this, &DatabaseSidebar::rebuild);
    connect(m_browser.get(), &DatabaseBrowser::libraryChanged, this,
            &DatabaseSidebar::refreshSections);
    connect(&state, &DatabaseTabState::sectionChanged, this, &DatabaseSidebar::rebuild);
    connect(&state, &DatabaseTabState::groupingChanged, this, &DatabaseSidebar::rebuild);
    connect(&state, &DatabaseTabState::groupKeyChanged, this, &DatabaseSidebar::rebuild);
    connect(&db, &SessionDatabase::driversChanged, this, &DatabaseSidebar::refreshSections);
    connect(&db, &SessionDatabase::tracksChanged, this, &DatabaseSidebar::refreshSections);
    connect(&db, &SessionDatabase::championshipsChanged, this, &DatabaseSidebar::refreshSections);
    connect(&m_browser->store(), &DownloadsStore::indexRevisionChanged, this,
            &DatabaseSidebar::scheduleAdoption);
    // A tag saved in the inspector may name a new driver, track or championship: the registries
    // take it in at once, so the sections' counts agree with the statistics.
    connect(&db, &SessionDatabase::tagsChanged, this, &DatabaseSidebar::scheduleAdoption);
    // The signals report only later changes, so the first set of rows is made by hand.
    rebuild();
}

DatabaseSidebar::~DatabaseSidebar() = default;

// Each time the sidebar is shown it asks for an adoption pass, in addition to those asked for by
// changes.
void DatabaseSidebar::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    scheduleAdoption();
}

// Merges requests: if the index and the tags change in the same turn of the event loop, the first
// call queues the work and the second finds the flag set. Queuing also lets the code that emitted
// the signal finish first. With the sidebar as context object, a call still waiting is dropped
// when the sidebar is destroyed.
void DatabaseSidebar::scheduleAdoption() {
    if (m_adoptionPending) return;
    m_adoptionPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before adopt() runs, so a change signalled during the adoption can queue
            // another pass instead of being lost.
            m_adoptionPending = false;
            DownloadsStore& store = m_browser->store();
            store.database().adopt(store.databaseEntries());
        },
        Qt::QueuedConnection);
}

// Updates the existing section rows in place, so they keep their keyboard focus and their place in
// the Tab order.
void DatabaseSidebar::refreshSections() {
    const DownloadsStore& store = m_browser->store();
    const SessionDatabase& db = store.database();
    const DatabaseSection chosen = m_browser->state().section();
    const auto& sections = DatabaseSections::all();
    for (int i = 0; i < sections.size(); ++i) {
        m_sections[i]->setOn(sections[i] == chosen);
        m_sections[i]->setCount(SidebarRules::sectionCount(
            sections[i], int(m_browser->all().size()), int(db.drivers().size()),
            int(db.tracks().size()), int(db.championships().size())));
    }
}

// Replaces all the group rows instead of comparing old with new. For a section other than sessions
// it hides that part, removes the rows and stops there.
void DatabaseSidebar::rebuild() {
    refreshSections();
    const DatabaseTabState& state = m_browser->state();
    const bool sessions = state.section() == DatabaseSection::sessions;
    m_sessionsPart->setVisible(sessions);
    for (SidebarRowButton* r : m_groups) {
        // A row may be the sender of the click that got here: it goes on the next turn.
        r->hide();
        m_groupColumn->removeWidget(r);
        r->deleteLater();
    }
    // The old rows still exist until the event loop deletes them, but the list has to forget them
    // now. This comes before the early return, so no later rebuild meets a deleted row.
    m_groups.clear();
    if (!sessions) return;
    m_grouping->setText(Grouping::title(state.grouping()));
    m_grouping->setAccessibleName(QStringLiteral("Organizar por ") +
                                  Grouping::title(state.grouping()));
    m_plural->setText(Grouping::plural(state.grouping()));
    // Rows made now would come last on the Tab round (after the whole screen): they follow the
    // grouping menu, under which they read.
    QWidget* before = m_grouping;
    // The groups are requested newest first whatever sort the tab has chosen for its sessions.
    for (const SidebarRules::GroupRow& row : SidebarRules::rows(
             m_browser->groups(state.grouping(), DatabaseSort::newest), state.groupKey())) {
        auto* b = new SidebarRowButton(m_sessionsPart);
        b->setText(row.title);
        b->setAccessibleName(row.title);
        b->setCount(row.count);
        b->setBestLine(SidebarRules::bestLine(row.bestLapMs));
        b->setOn(row.selected);
        b->setMuted(row.muted);
        // The callback lives as long as its button, whereas row is gone after this turn of the
        // loop, so the key is copied. An empty optional is passed on as it is.
        const std::optional<QString> key = row.key;
        connect(b, &QAbstractButton::clicked, this,
                [this, key] { m_browser->state().setGroupKey(key); });
        m_groupColumn->addWidget(b);
        m_groups.append(b);
        // Each row is chained to the one before it, so Tab goes from the grouping menu to the
        // first row, then to the second, and so on down the list.
        QWidget::setTabOrder(before, b);
        before = b;
    }
}

}  // namespace zavora
