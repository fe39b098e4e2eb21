// The sessions screen (see DatabaseView.h).
#include "ZavoraUI/database/DatabaseView.h"

#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/database/DatabaseInspector.h"
#include "ZavoraUI/database/DatabaseTabState.h"
#include "ZavoraUI/database/DatabaseTable.h"
#include "ZavoraUI/database/FilePanels.h"
#include "ZavoraUI/database/ScreenRules.h"
#include "ZavoraUI/database/StatsRow.h"
#include "ZavoraUI/database/Transfer.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/Dialogs.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PlainLabel.h"
#include "ZavoraUI/kit/Rule.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

namespace {

// Puts together the sessions screen and keeps it in step with the shared browser state. User
// actions mostly change that state, and its signals lead back to refresh(), which rebuilds the
// shown list and the table, or to the lighter refreshMarks(), which updates buttons, hints and the
// inspector. The inspector has no switch of its own: it exists while some shown session is marked,
// so closing it means clearing the selection. Import, export and removal run as coroutines that
// may outlive the screen, hence the guard checked after each wait before members are touched.
const QString removalWindow = QStringLiteral("Excluir sessões");
// These texts are button labels and also the values confirmRemoval compares the dialog's answer
// with, so label and comparison have to use the same constants.
const QString trashAnswer = QStringLiteral("Excluir e mover os arquivos para o Lixo");
const QString keepAnswer = QStringLiteral("Excluir e manter os arquivos");

// The empty library's icon, drawn in the mid grey of the appearance.
class EmptyIcon : public QWidget {
public:
    explicit EmptyIcon(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Palette::of(this).dark;
        const int level = dark ? 158 : 122;
        Icons::paint(p, QRectF(rect()), QStringLiteral("cylinder.split.1x2"),
                     QColor(level, level, level));
    }
};

// The title of the shown sessions: whole when the row has room, cut with "…" when it has not.
// It never asks the row for the width of its text (a QLabel does), so a long title never
// narrows the table or the inspector beside it; the full title stays its tooltip when cut.
class TitleLabel : public QLabel {
public:
    TitleLabel(const QFont& font, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(font);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            // Nothing is cut, so there is nothing to add. Returning true ends the event here, and
            // no tooltip appears repeating a title that is already whole.
            if (shown() == text()) return true;
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown());
    }

private:
    QString shown() const {
        // Worked out from the current width on each call, so the cut follows a resize without any
        // stored text to update, and the tooltip test agrees with what was painted.
        return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    }
};

}  // namespace

// Drawn over the whole screen while files are dragged over it, the screen dimmed under it; takes
// no clicks or drops.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        // Without this the overlay, lying on top, would take the mouse from the widgets under it.
        // It starts hidden and setDropping alone shows it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // What lies under the hint fades back, so the hint is never read over rows of text.
        QColor veil = Palette::of(this).detail();
        veil.setAlphaF(0.82f);
        p.fillRect(rect(), veil);
        QColor fill = Palette::orange();
        fill.setAlphaF(0.06f);
        QPen pen(Palette::orange(), 2);
        pen.setDashPattern({3, 3});  // 6 px dashes at a 2 px width
        p.setPen(pen);
        p.setBrush(fill);
        // The 8 px inset keeps the whole 2 px stroke, which is centred on the path, inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(8, 8, -8, -8), 4, 4);
        // The text sits on a card of its own, so rows under the overlay do not muddle it.
        const QString text = QStringLiteral("Solte para importar .xrk / .xrz");
        const QFont font = Fonts::sans(16, QFont::DemiBold);
        const QFontMetrics fm(font);
        // The card is sized from the measured text: 20 px of room at the left and right, 12 px
        // above and below.
        QRectF label(0, 0, fm.horizontalAdvance(text) + 40, fm.height() + 24);
        label.moveCenter(QRectF(rect()).center());
        p.setPen(QPen(Palette::orange(), 1));
        p.setBrush(Palette::of(this).card());
        p.drawRoundedRect(label, 8, 8);
        p.setFont(font);
        p.setPen(Palette::orange());
        p.drawText(label, Qt::AlignCenter, text);
    }
};

DatabaseView::DatabaseView(std::shared_ptr<DatabaseBrowser> browser, Settings& settings,
                           DatabaseServices services, QWidget* parent)
    : QWidget(parent), m_browser(std::move(browser)), m_services(std::move(services)) {
    // Callers may leave these services empty. They are filled before the content is built, because
    // later code calls them without testing for null; openAnalysis stays optional and is tested
    // where it is used.
    if (!m_services.panels) m_services.panels = std::make_shared<SystemFilePanels>();
    if (!m_services.desktop) m_services.desktop = std::make_shared<SystemDesktopActions>();
    setAcceptDrops(true);
    setAccessibleName(QStringLiteral("Sessões"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* ruleRow = new QHBoxLayout;
    ruleRow->setContentsMargins(24, 0, 24, 0);
    ruleRow->addWidget(new Rule(this));
    column->addLayout(ruleRow);
    m_pages = new QStackedWidget(this);
    m_empty = buildEmptyState();
    m_content = buildContent(settings);
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_content);
    column->addWidget(m_pages, 1);
    // The overlay is a plain child outside the layout, so nothing sizes it by itself: resizeEvent
    // and setDropping give it the screen's rectangle.
    m_overlay = new DropOverlay(this);
    // The key works wherever the keyboard is on the tab, the sidebar beside the screen included
    // (a window-wide key lives only while this screen is shown). In the search field with
    // something typed, Escape clears the search; elsewhere it closes the inspector.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        QLineEdit* search = m_search->edit();
        if (search->hasFocus() && !search->text().isEmpty())
            search->clear();
        else
            closeInspector();
    });

    DatabaseTabState& state = m_browser->state();
    connect(m_browser.get(), &DatabaseBrowser::entriesChanged, this, &DatabaseView::refresh);
    connect(&state, &DatabaseTabState::groupingChanged, this, &DatabaseView::refresh);
    connect(&state, &DatabaseTabState::groupKeyChanged, this, &DatabaseView::refresh);
    connect(&state, &DatabaseTabState::sortChanged, this, &DatabaseView::refresh);
    // A change of marks alters neither the rows nor their order, so it takes the light path and
    // the table keeps its content.
    connect(&state, &DatabaseTabState::selectionChanged, this, &DatabaseView::refreshMarks);
    connect(&state, &DatabaseTabState::searchChanged, this, [this] {
        const QString text = m_browser->state().search();
        // Typing goes to the state and comes back through this signal. Setting the same text again
        // would throw the cursor to the end of the field, so only a search changed elsewhere is
        // written.
        if (m_search->edit()->text() != text) m_search->edit()->setText(text);
    });
    // A download starting or ending changes whether sessions may be removed, which refreshMarks
    // passes on to the table and the inspector.
    connect(&m_browser->store(), &DownloadsStore::isDownloadingChanged, this,
            &DatabaseView::refreshMarks);
    // The signals report only later changes, so the first fill is done by hand, once all the
    // widgets it writes to exist.
    refresh();
}

DatabaseView::~DatabaseView() = default;

QWidget* DatabaseView::buildHeader() {
    auto* header = new QWidget(this);
    // The header never holds the screen wider than the window: it takes the width it is given
    // and fits its controls into it (fitHeader), the way its full form would not.
    header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(24, 20, 24, 16);
    rows->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    rows->addLayout(row);
    m_headerRow = row;
    // Stays empty until fitHeader finds the window too narrow and moves the search and the order
    // button into it.
    m_headerSecond = new QHBoxLayout;
    m_headerSecond->setSpacing(12);
    rows->addLayout(m_headerSecond);
    QLabel* title = plainLabel(QStringLiteral("Sessões"), Marca::sans(30, QFont::Bold), header);
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(title);
    m_headerTitle = title;
    row->addStretch(1);

    m_import = new HeaderButton(QStringLiteral("Importar…"),
                                QStringLiteral("square.and.arrow.down.on.square"), header);
    m_import->setHelp(DatabaseRules::importHelp());
    connect(m_import, &QAbstractButton::clicked, this, [this] { chooseImport(); });
    row->addWidget(m_import);

    m_export = new HeaderButton(QStringLiteral("Exportar…"),
                                QStringLiteral("square.and.arrow.up.on.square"), header);
    connect(m_export, &QAbstractButton::clicked, this,
            [this] { exportSessions(DatabaseRules::ids(actedOn())); });
    row->addWidget(m_export);

    m_search = new HeaderSearch(QStringLiteral("Buscar piloto, pista, arquivo…"), header);
    // Set before the connection below, so filling the field from the state does not write back to
    // it.
    m_search->edit()->setText(m_browser->state().search());
    connect(m_search->edit(), &QLineEdit::textChanged, this,
            [this](const QString& t) { m_browser->state().setSearch(t); });
    row->addWidget(m_search, 1);

    m_sort = new HeaderButton(sortTitle(m_browser->state().sort()), QString(), header);
    m_sort->setTrailingSymbol(QStringLiteral("chevron.up.chevron.down"));
    m_sort->setHelp(QStringLiteral("Ordem das sessões"));
    auto* sortMenu = new QMenu(m_sort);
    auto* group = new QActionGroup(sortMenu);
    for (DatabaseSort s : {DatabaseSort::newest, DatabaseSort::bestLap}) {
        QAction* a = sortMenu->addAction(sortTitle(s));
        a->setCheckable(true);
        a->setChecked(s == m_browser->state().sort());
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, s] { m_browser->state().setSort(s); });
    }
    m_sort->setMenu(sortMenu);
    connect(&m_browser->state(), &DatabaseTabState::sortChanged, this, [this, group] {
        const DatabaseSort now = m_browser->state().sort();
        m_sort->setText(sortTitle(now));
        m_sort->updateGeometry();
        // Actions are matched by title, so each order needs a title of its own. setChecked does
        // not emit triggered, so this cannot set the order again.
        for (QAction* a : group->actions()) a->setChecked(a->text() == sortTitle(now));
    });
    // The order button is as wide as its longer title, so choosing the other never moves it.
    int sortWidth = 0;
    for (DatabaseSort s : {DatabaseSort::newest, DatabaseSort::bestLap}) {
        m_sort->setText(sortTitle(s));
        // The titles are put on the button in turn and measured there, so icon and padding count
        // too; hints of 120 and 150 would give a minimum of 150. The current title is put back
        // afterwards.
        sortWidth = std::max(sortWidth, m_sort->sizeHint().width());
    }
    m_sort->setText(sortTitle(m_browser->state().sort()));
    m_sort->setMinimumWidth(sortWidth);
    row->addWidget(m_sort);
    return header;
}

// Measures the controls in their full and icon-only forms, lets HeaderFit choose a form for the
// width at hand, then applies it. It runs on each resize, so its result must not depend on the
// form the header had before.
void DatabaseView::fitHeader() {
    if (!m_headerRow) return;
    HeaderFit::Widths w;
    w.title = m_headerTitle->sizeHint().width();
    // The size hints depend on the form the button is in, so it is switched to full and to
    // icon-only to be measured. One icon-only width serves for both buttons.
    const bool wasIconOnly = m_import->isIconOnly();
    m_import->setIconOnly(false);
    m_export->setIconOnly(false);
    w.importFull = m_import->sizeHint().width();
    w.exportFull = m_export->sizeHint().width();
    m_import->setIconOnly(true);
    w.iconOnly = m_import->sizeHint().width();
    m_import->setIconOnly(wasIconOnly);
    w.search = m_search->minimumSizeHint().width();
    w.sort = std::max(m_sort->minimumWidth(), m_sort->sizeHint().width());
    w.spacing = m_headerRow->spacing();
    // The 48 is the header's left and right margins of 24 each: a screen 1000 wide leaves 952 for
    // the controls.
    const HeaderFit::Form form = HeaderFit::form(width() - 48, w);
    m_import->setIconOnly(form == HeaderFit::Form::compact);
    m_export->setIconOnly(form == HeaderFit::Form::compact);
    const bool wrap = form == HeaderFit::Form::wrapped;
    QBoxLayout* target = wrap ? m_headerSecond : m_headerRow;
    // The controls move only when they are not yet in the right row, so an ordinary resize leaves
    // the layouts alone. They leave both rows first, because a widget must not sit in two layouts,
    // and the search goes in before the order button to keep their sequence.
    if (m_search->parentWidget() && target->indexOf(m_search) < 0) {
        m_headerRow->removeWidget(m_search);
        m_headerRow->removeWidget(m_sort);
        m_headerSecond->removeWidget(m_search);
        m_headerSecond->removeWidget(m_sort);
        target->addWidget(m_search, 1);
        target->addWidget(m_sort);
    }
    m_headerForm = form;
}

QWidget* DatabaseView::buildEmptyState() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new EmptyIcon(page);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* heading = plainLabel(QStringLiteral("Nenhuma sessão na Database"),
                                 Fonts::sans(20, QFont::Bold), page);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* text = plainLabel(
        QStringLiteral("As sessões baixadas na página Download aparecem aqui,\norganizadas por "
                       "piloto, campeonato, pista e categoria.\n\nTem arquivos .xrk ou .xrz do "
                       "celular? Clique em Importar… ou arraste-os para cá."),
        Fonts::sans(Fonts::bodyLarge), page);
    text->setAlignment(Qt::AlignHCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* DatabaseView::buildContent(Settings& settings) {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(16);
    m_stats = new StatsRow(page);
    column->addWidget(m_stats);

    m_row = new QHBoxLayout;
    m_row->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = new TitleLabel(Fonts::sans(Fonts::heading3, QFont::Bold), page);
    m_count = plainLabel(QString(), Fonts::sans(Fonts::body), page);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_hidden = plainLabel(QString(), Fonts::sans(Fonts::label, QFont::Medium), page);
    m_hidden->setToolTip(QStringLiteral(
        "A busca ou o grupo escolhido esconde essas sessões: exportar, excluir e editar valem só "
        "para as marcadas que aparecem."));
    m_clear = new LinkButton(QStringLiteral("Limpar seleção"), page);
    connect(m_clear, &QAbstractButton::clicked, this,
            [this] { m_browser->state().setSelection({}); });
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    titleRow->addWidget(m_count, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titleRow->addWidget(m_hidden, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_clear, 0, Qt::AlignVCenter);
    left->addLayout(titleRow);

    m_table = new DatabaseTable(settings, page);
    m_table->setCanOpenAnalysis(bool(m_services.openAnalysis));
    left->addWidget(m_table, 1);
    m_row->addLayout(left, 1);
    column->addLayout(m_row, 1);

    DatabaseTabState& state = m_browser->state();
    // The state is captured by reference. It belongs to the browser, which this view holds through
    // a shared pointer, so it lives as long as the table does.
    connect(m_table, &DatabaseTable::marksRequested, this,
            [&state](const QSet<QString>& ids) { state.setSelection(ids); });
    connect(m_table, &DatabaseTable::exportRequested, this,
            [this](const QSet<QString>& ids) { exportSessions(ids); });
    connect(m_table, &DatabaseTable::removeRequested, this, &DatabaseView::requestRemoval);
    connect(m_table, &DatabaseTable::openRequested, this, [this](const DatabaseEntry& e) {
        if (m_services.openAnalysis) m_services.openAnalysis(e);
    });
    connect(m_table, &DatabaseTable::revealRequested, this, [this](const DatabaseEntry& e) {
        const RevealPlan plan = revealPlan(e);
        // The plan's files come first and its folder is the fallback; with neither, nothing opens.
        if (!plan.files.isEmpty())
            m_services.desktop->showFiles(plan.files);
        else if (plan.folder)
            m_services.desktop->showFolder(*plan.folder);
    });
    return page;
}

// Rebuilds what is shown from the browser's state: groups in the chosen order, narrowed to the
// chosen key, then flattened into m_shown. The table, the statistics and the inspector all work
// from that one list, so it has to be set before any of them is updated.
void DatabaseView::refresh() {
    const DatabaseTabState& state = m_browser->state();
    const QList<DatabaseGroup> groups = DatabaseRules::narrowed(
        m_browser->groups(state.grouping(), state.sort()), state.groupKey());
    m_shown = DatabaseRules::shown(groups);
    // Decided on the whole library, not on m_shown: a search or group that matches nothing keeps
    // the table page and does not claim the library is empty.
    m_pages->setCurrentWidget(m_browser->all().isEmpty() ? m_empty : m_content);
    m_stats->setStats(DatabaseStats(m_shown));
    // A device's title is the same in every list of its sessions.
    m_title->setText(DatabaseRules::title(state.grouping(), state.groupKey(), m_browser->all()));
    m_count->setText(DatabaseRules::countText(m_shown.size()));
    std::optional<QList<DatabaseGroup>> sections = groups;
    // With one group chosen, a section per group would leave a single header repeating the title,
    // so the sessions are divided again by categoryGroups.
    if (state.groupKey())
        sections = DatabaseRules::categoryGroups(m_shown, state.grouping(), state.groupKey(),
                                                 m_browser->store().database().championships(),
                                                 state.sort());
    m_table->setContent(m_shown, sections);
    // Comes last because the sessions acted on depend on m_shown as well as on the marks; the same
    // selection can mean other sessions after a refresh.
    refreshMarks();
}

QList<DatabaseEntry> DatabaseView::actedOn() const {
    return DatabaseRules::actedOn(m_shown, m_browser->state().selection());
}

// Brings everything that depends on the marks up to date without touching the rows. It also runs
// when a download or an export ends, since those change what the buttons may do.
void DatabaseView::refreshMarks() {
    const QSet<QString>& selection = m_browser->state().selection();
    const QList<DatabaseEntry> acted = actedOn();
    m_table->setMarked(selection);
    const QString blocked = DatabaseRules::removalBlocked(m_browser->store().isDownloading());
    m_table->setRemovalBlocked(blocked);
    // The counter matters here: a change of marks during a running export must not enable the
    // button again.
    m_export->setEnabled(!acted.isEmpty() && m_exporting == 0);
    m_export->setHelp(DatabaseRules::exportHelp(!acted.isEmpty()));
    // Looks at the full selection, not at the shown part, so marks that are all hidden can still
    // be cleared.
    m_clear->setVisible(!selection.isEmpty());
    const QString hidden =
        DatabaseRules::hiddenMarksText(
            DatabaseRules::hiddenMarks(m_shown, selection, m_browser->all()));
    m_hidden->setText(hidden);
    m_hidden->setVisible(!hidden.isEmpty());
    QPalette amber = m_hidden->palette();
    amber.setColor(QPalette::WindowText, Palette::of(this).amber());
    m_hidden->setPalette(amber);
    refreshInspector();
    // Follows refreshInspector, which may just have made a new panel that knows nothing of the
    // block yet.
    if (m_inspector) m_inspector->setRemovalBlocked(blocked);
}

// Makes the inspector match the sessions acted on: none removes it, the same ids refresh it in
// place, and other ids replace it with a new one.
void DatabaseView::refreshInspector() {
    const QList<DatabaseEntry> acted = actedOn();
    if (acted.isEmpty()) {
        if (m_inspector) {
            // Closed under the keyboard (its "Fechar", Escape): the keyboard goes back to the
            // table beside it, not nowhere.
            const QWidget* f = window()->focusWidget();
            // Asked before the panel is hidden, because hiding a widget that has the focus takes
            // the focus away from it.
            const bool held = f && (f == m_inspector || m_inspector->isAncestorOf(f));
            m_inspector->hide();
            // Deleted later, not at once: this can run while a signal of the panel itself, such as
            // closeRequested, is still being delivered.
            m_inspector->deleteLater();
            if (held) Focus::moveTo(m_table->view(), this);
        }
        m_inspector = nullptr;
        return;
    }
    const QSet<QString> identity = DatabaseRules::ids(acted);
    if (m_inspector && m_inspector->identity() == identity) {
        // The same sessions may carry new values, so the panel receives them but stays the same
        // widget. Marking a, b again after a refresh takes this path; adding c does not.
        m_inspector->setEntries(acted, m_browser->entries());
        return;
    }
    if (m_inspector) {
        // The old panel lives on until the event loop deletes it, so it is hidden now or it would
        // stand beside its successor.
        m_inspector->hide();
        m_inspector->deleteLater();
    }
    m_inspector = new DatabaseInspector(m_browser->store(), acted, m_browser->entries(),
                                        m_services.desktop, m_content);
    m_inspector->setFixedWidth(DatabaseRules::inspectorWidth(width()));
    m_row->addWidget(m_inspector, 0);
    // Made after the rest of the screen, the panel would come last on the Tab round (after the
    // sidebar): it follows the table, beside which it reads.
    QList<QWidget*> stops;
    // Walks the focus chain from the panel and stops at the first widget outside it. The stops are
    // collected before any is moved, because setTabOrder rewires the very chain being walked.
    for (QWidget* w = m_inspector->nextInFocusChain();
         w != m_inspector && m_inspector->isAncestorOf(w); w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) stops.append(w);
    }
    QWidget* previous = m_table->view();
    // Each stop is hooked behind the one before: stops A and B give table, A, B, and then whatever
    // followed the table.
    for (QWidget* w : stops) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    connect(m_inspector, &DatabaseInspector::closeRequested, this,
            [this] { m_browser->state().setSelection({}); });
    connect(m_inspector, &DatabaseInspector::removeRequested, this,
            [this] { requestRemoval(DatabaseRules::ids(actedOn())); });
}

DatabaseInspector* DatabaseView::inspector() const { return m_inspector.data(); }

// Returns true only when it closed the panel. Clearing the selection is what closes it, by way of
// selectionChanged and refreshInspector.
bool DatabaseView::closeInspector() {
    if (!m_inspector) return false;
    // Unsaved edits are not thrown away by a key: "Salvar" or the panel's close button decide.
    if (QAbstractButton* save = m_inspector->saveButton(); save && save->isEnabled()) return false;
    m_browser->state().setSelection({});
    return true;
}

QMessageBox* DatabaseView::removalDialog() const { return m_removalBox.data(); }

bool DatabaseView::showsEmptyState() const { return m_pages->currentWidget() == m_empty; }

// ---- Removal ---------------------------------------------------------------------------------

void DatabaseView::requestRemoval(const QSet<QString>& ids) {
    // m_removing doubles as the sign that a question is open: a second request while it is not
    // empty is dropped, so two dialogs never compete.
    if (ids.isEmpty() || !m_removing.isEmpty()) return;
    const QString blocked = DatabaseRules::removalBlocked(m_browser->store().isDownloading());
    if (!blocked.isEmpty()) {
        Alerts::tell(this, removalWindow, QStringLiteral("Nenhuma sessão foi excluída"), blocked,
                     QMessageBox::Information);
        return;
    }
    // Set before the dialog is made, as remove() takes the ids from here and not from its caller.
    m_removing = ids;
    confirmRemoval(ids);
}

QCoro::Task<> DatabaseView::confirmRemoval(QSet<QString> ids) {
    // The view may be destroyed while the dialog waits for an answer. The parameter is a copy held
    // by the coroutine, but members may be touched only after this pointer has been checked.
    QPointer<DatabaseView> self(this);
    // Where the removal was asked from (the inspector's "Excluir", the table).
    QPointer<QWidget> from = QApplication::focusWidget();
    QMessageBox* box = Alerts::make(this, removalWindow, DatabaseRules::removalTitle(ids.size()),
                                    DatabaseRules::removalMessage(ids), QMessageBox::Warning);
    box->addButton(trashAnswer, QMessageBox::DestructiveRole);
    box->addButton(keepAnswer, QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Enter and Escape both lead to Cancelar, so deleting takes a deliberate choice of one of the
    // other buttons.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    m_removalBox = box;
    QCoro::Task<QString> asking = Alerts::ask(box);
    const QString answer = co_await asking;
    if (!self) co_return;
    if (answer == trashAnswer)
        remove(true);
    else if (answer == keepAnswer)
        remove(false);
    else {
        // Without this the abandoned question would still count as open, and requestRemoval would
        // refuse every later request. On the other answers remove() does the clearing.
        m_removing.clear();
        // Kept (Cancelar, Escape): the keyboard comes back where it was, but never to the
        // inspector's "Excluir": to the control before it in the inspector.
        if (from && isAncestorOf(from)) {
            // Focus is sought inside the inspector when the request came from there, and in the
            // whole screen otherwise.
            QWidget* panel = m_inspector && m_inspector->isAncestorOf(from)
                                 ? static_cast<QWidget*>(m_inspector.data())
                                 : this;
            Focus::moveTo(from, panel);
        }
    }
}

void DatabaseView::remove(bool deleteFiles) {
    // Taken and emptied before anything else, so each way out of this method leaves the screen
    // ready for another request.
    const QSet<QString> ids = m_removing;
    m_removing.clear();
    if (ids.isEmpty()) return;
    DownloadsStore& store = m_browser->store();
    // Checked again although requestRemoval did so: a download may have started while the question
    // was on screen.
    if (store.isDownloading()) {
        Alerts::tell(this, removalWindow, QStringLiteral("Nenhuma sessão foi excluída"),
                     DatabaseRules::removalBlocked(true), QMessageBox::Information);
        return;
    }
    const RemovalSummary summary = store.removeFromDatabase(ids, deleteFiles);
    QSet<QString> selection = m_browser->state().selection();
    // Only what really went loses its mark. With a, b and c marked, a and b asked for and only a
    // removed, b and c stay marked and b can be tried again.
    for (const QString& id : summary.removed) selection.remove(id);
    m_browser->state().setSelection(selection);
    // Success is silent, since the rows disappear; a message comes only when something was kept,
    // with a heading that tells a partial removal from one that removed nothing.
    if (!summary.kept.isEmpty())
        Alerts::tell(this, removalWindow,
                     summary.removed.isEmpty() ? QStringLiteral("Nenhuma sessão foi excluída")
                                               : QStringLiteral("Nem tudo foi excluído"),
                     summary.text(), QMessageBox::Warning);
}

// ---- Import, export and drops -------------------------------------------------------------

QCoro::Task<> DatabaseView::chooseImport() {
    // While the panel is open nothing is being imported yet: the button is only kept from
    // opening a second panel. "Importando…" starts with the import itself.
    QPointer<DatabaseView> self(this);
    // A library that cannot take sessions says so before the user picks any file.
    if (m_browser->store().writeRefusal()) {
        QCoro::Task<> refusing = importPaths({});
        co_await refusing;
        co_return;
    }
    m_import->setEnabled(false);
    // A copy of the shared pointer in the coroutine keeps the panels alive while the user chooses,
    // even if the view goes away meanwhile.
    std::shared_ptr<FilePanels> panels = m_services.panels;
    QCoro::Task<QStringList> choosing = panels->chooseImport(this);
    const QStringList chosen = co_await choosing;
    if (!self) co_return;
    if (chosen.isEmpty()) {
        // A drop can start an import while the panel is open. After a cancel the button then stays
        // disabled, and the import enables it when it ends.
        m_import->setEnabled(m_importing == 0);
        co_return;
    }
    // The button is still disabled at this point; importPaths takes it over and enables it when
    // the last import ends.
    QCoro::Task<> importing = importPaths(chosen);
    co_await importing;
}

// The common way in for the button and for drops. The paths are taken by value because the
// coroutine goes on after its caller, dropEvent for one, has returned.
QCoro::Task<> DatabaseView::importPaths(QStringList paths) {
    QPointer<DatabaseView> self(this);
    // A counter and not a flag, as drops can overlap: with two imports running, the first to end
    // leaves 1 and the button stays busy, and the second leaves 0 and restores it.
    ++m_importing;
    m_import->setEnabled(false);
    // A refused import reads nothing: the button does not say it is importing.
    if (!m_browser->store().writeRefusal()) m_import->setText(QStringLiteral("Importando…"));
    QCoro::Task<ImportSummary> importing =
        Importer::run(paths, QPointer<DownloadsStore>(&m_browser->store()), this);
    co_await importing;
    if (!self) co_return;
    if (--m_importing == 0) {
        m_import->setEnabled(true);
        m_import->setText(QStringLiteral("Importar…"));
    }
}

QCoro::Task<> DatabaseView::exportSessions(QSet<QString> ids) {
    if (ids.isEmpty()) co_return;
    QPointer<DatabaseView> self(this);
    // Counted for the same reason as imports: the table's menu can start an export while another
    // runs. refreshMarks enables the button only at zero.
    ++m_exporting;
    m_export->setEnabled(false);
    QCoro::Task<> exporting = Exporter::choose(ids, QPointer<DownloadsStore>(&m_browser->store()),
                                               m_services.panels, m_services.desktop, this);
    co_await exporting;
    if (!self) co_return;
    --m_exporting;
    // Leaves the button to refreshMarks, because the marks may have changed during the export and
    // the button must stay disabled if none are left to act on.
    refreshMarks();
}

// Gives the local file paths of a drag, in order. Web addresses are left out, and missing data or
// data without URLs gives an empty list, which the drag handlers take as not theirs. File types
// are not looked at here.
QStringList DatabaseView::localPaths(const QMimeData* data) {
    QStringList out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out.append(url.toLocalFile());
    return out;
}

void DatabaseView::setDropping(bool dropping) {
    // Calls that change nothing end here, so the overlay is laid out and raised just once per
    // drag.
    if (dropping == m_dropping) return;
    m_dropping = dropping;
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(dropping);
    // Raised on showing, so that it covers the header and the pages whatever their stacking order.
    if (dropping) m_overlay->raise();
}

void DatabaseView::dragEnterEvent(QDragEnterEvent* event) {
    if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
    // The enter event has to be accepted for Qt to send the move and drop events that follow.
    event->acceptProposedAction();
    setDropping(true);
}

void DatabaseView::dragMoveEvent(QDragMoveEvent* event) {
    if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void DatabaseView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropping(false);
    QWidget::dragLeaveEvent(event);
}

void DatabaseView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the overlay has to be taken down here, and before
    // the checks, so that an ignored drop does not leave it up.
    setDropping(false);
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    // The task is not awaited: it starts at once and runs on by itself, so the drop event returns
    // without waiting for the files.
    importPaths(paths);
}

void DatabaseView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    fitHeader();
    // The same rule as when the panel is made, applied to the new width of the whole screen, so a
    // panel opened before the resize and one opened after it are equally wide.
    if (m_inspector) m_inspector->setFixedWidth(DatabaseRules::inspectorWidth(width()));
}

void DatabaseView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The amber was written into the label's own palette and would stay that of the old
    // appearance, so it is picked again. The label is tested because the event can come before the
    // content is built.
    if (event->type() == QEvent::PaletteChange && m_hidden) {
        QPalette amber = m_hidden->palette();
        amber.setColor(QPalette::WindowText, Palette::of(this).amber());
        m_hidden->setPalette(amber);
    }
}

void DatabaseView::paintEvent(QPaintEvent*) {
    // Fills the whole background first; the header, the pages and the overlay paint themselves
    // over it.
    QPainter(this).fillRect(rect(), Palette::of(this).detail());
}

}  // namespace zavora
