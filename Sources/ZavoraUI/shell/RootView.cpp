// The root view's layout, panes, banners and lifecycle hooks.
#include "ZavoraUI/shell/RootView.h"

#include <QAction>
#include <QApplication>
#include <QCoroTask>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ZavoraUI/account/SyncSummary.h"
#include "ZavoraUI/downloads/CredentialSheets.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Panes.h"
#include "ZavoraUI/nav/Navigation.h"
#include "ZavoraUI/shell/IconRail.h"
#include "ZavoraUI/shell/Placeholders.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/Updates.h"
#include "analysis/model/AnalysisState.h"
#include "cloud/AccountRecords.h"
#include "cloud/CloudSync.h"
#include "downloads/DownloadsStore.h"
#include "downloads/ErrorText.h"
#include "library/SessionDatabase.h"
#include "support/Settings.h"

namespace zavora {

namespace {

QStringList connectedIDs(const QList<DeviceEntry>& devices) {
    QStringList out;
    for (const DeviceEntry& d : devices) {
        if (d.status == ConnectionStatus::connected) out << d.id();
    }
    return out;
}

// The two start tasks; each holds the view and the store weakly.
QCoro::Task<> restoreAnalysis(QPointer<RootView> view, QPointer<DownloadsStore> store,
                              Settings* settings) {
    if (!view || !store) co_return;
    AnalysisState& analysis = view->analysis();
    const QString root = store->storage().root();
    // Only the sessions the saved analysis names are looked up: the entries of the whole library
    // (a file check per session) would hold up the first paint of a large one.
    AnalysisState::EntryLookup entries = [store](const QSet<QString>& ids) {
        return store ? store->databaseEntries(ids) : QList<DatabaseEntry>();
    };
    co_await analysis.restore(root, std::move(entries), *settings);
}

QCoro::Task<> startStore(QPointer<DownloadsStore> store, bool validLaps) {
    if (!store) co_return;
    store->setOnlyValidLaps(validLaps);
    store->startNetworkMonitoring();
    store->startSearching();
    store->startCompletingDigests();
    co_await store->checkLocalNetwork();
}

}  // namespace

RootView::RootView(DownloadsStore& store, QWidget* parent) : RootView(store, Options{}, parent) {}

RootView::RootView(DownloadsStore& store, Options options, QWidget* parent)
    : QWidget(parent),
      m_store(&store),
      m_settings(options.settings ? *options.settings : Settings::standard()) {
    // Rows and panels made later (again) read where they are shown, not at the end of the Tab
    // round.
    Focus::keepReadingOrder(this);
    if (options.analysis) {
        m_analysis = options.analysis;
    } else {
        m_ownAnalysis = std::make_unique<AnalysisState>(m_settings, store.clock());
        m_analysis = m_ownAnalysis.get();
    }
    m_analysis->setDatabase(&store.database());
    m_navigation = std::make_unique<Navigation>();
    m_state = std::make_unique<RootState>(store, *m_analysis, m_settings);
    m_state->setForcedTab(options.tab);
    if (options.databaseSection) m_state->setForcedSection(options.databaseSection);
    m_state->setDbSelection(options.databaseSelection);
    // The window keeps the 900 x 600 minimum with its menu bar inside it; a height of our own on
    // top of the menu bar would make the window taller than a 640-pixel screen leaves under a
    // title bar and cut the bottom off.
    setMinimumWidth(900);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new IconRail(this, this);
    if (CloudSync* cloud = store.cloud()) m_rail->setSyncIndicator(new SyncIndicator(*cloud));
    row->addWidget(m_rail);

    m_sidebarColumn = new QWidget(this);
    auto* sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebars = new QStackedWidget(m_sidebarColumn);
    sidebarLayout->addWidget(m_sidebars);
    row->addWidget(m_sidebarColumn);

    m_detailColumn = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(m_detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_bannerBox = new QVBoxLayout;
    m_bannerBox->setSpacing(0);
    detailLayout->addLayout(m_bannerBox);
    m_details = new QStackedWidget(m_detailColumn);
    detailLayout->addWidget(m_details, 1);
    m_detailColumn->installEventFilter(this);
    m_heldCheck.setInterval(250);
    connect(&m_heldCheck, &QTimer::timeout, this, [this] {
        if (!m_bannersHeld || !pointerOverDetail()) refreshBanners(true);
    });
    row->addWidget(m_detailColumn, 1);

    m_divider = new SidebarDivider(*m_state, this);

    m_sidebarAction = new QAction(QStringLiteral("Mostrar ou recolher a barra lateral"), this);
    m_sidebarAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    m_sidebarAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_sidebarAction);
    connect(m_sidebarAction, &QAction::triggered, m_state.get(), &RootState::toggleSidebar);
    connect(m_rail->sidebarToggle(), &QAbstractButton::clicked, m_state.get(),
            &RootState::toggleSidebar);

    connect(m_rail, &IconRail::tabPicked, m_state.get(), &RootState::selectTab);
    connect(m_state.get(), &RootState::tabChanged, this, [this] {
        // The state also says so after a profile read that left the tab as it was: the banners
        // then wait like any other notice of the cloud.
        const QWidget* before = m_details->currentWidget();
        showTab();
        refreshBanners(m_details->currentWidget() != before);
    });
    connect(m_state.get(), &RootState::sidebarChanged, this, &RootView::applySidebar);
    connect(m_state.get(), &RootState::viewingAboutToChange, this, &RootView::dropAnalysisPanes);
    connect(m_state.get(), &RootState::viewingChanged, this, [this] {
        showTab();
        refreshBanners();
    });

    Navigation* nav = m_navigation.get();
    RootState* state = m_state.get();
    connect(nav, &Navigation::openAnalysis, state, &RootState::openAnalysis);
    connect(nav, &Navigation::openTrackMaps, state, &RootState::openTrackMaps);
    connect(nav, &Navigation::showSessions, state, &RootState::showSessions);
    connect(nav, &Navigation::viewAccount, state, &RootState::startViewing);
    connect(nav, &Navigation::stopViewing, state, &RootState::stopViewing);

    if (CloudSync* cloud = store.cloud()) {
        m_hadProfile = cloud->profile().has_value();
        connect(cloud, &CloudSync::profileChanged, this, [this, cloud] {
            // A profile read where there was none (the window opening, a sign-in) shows its
            // notices at once: the page is only just there. Later reads wait for the pointer.
            const bool first = !m_hadProfile && cloud->profile();
            m_hadProfile = cloud->profile().has_value();
            refreshBanners(first);
        });
        connect(cloud, &CloudSync::profileChanged, this,
                [this] { m_rail->setAdmin(m_state->isAdmin()); });
    }
    // Reactions to the store (none runs for the value found now).
    connect(&store, &DownloadsStore::onlyValidLapsChanged, this, [this] {
        if (m_store) m_settings.setValue(RootState::validLapsKey, m_store->onlyValidLaps());
    });
    connect(&store.database(), &SessionDatabase::mathChannelsChanged, this,
            [this] { m_analysis->refreshMath(); });
    // Open sessions that leave the library (deleted here or on another computer) close, and the
    // analysis says so.
    connect(&store, &DownloadsStore::sessionsRemoved, m_analysis, &AnalysisState::closeRemoved);
    // The notice follows the user's own action (or a deletion that already changed the page): it
    // shows at once.
    connect(m_analysis, &AnalysisState::noticeChanged, this, [this] { refreshBanners(true); });
    m_connected = connectedIDs(store.devices());
    connect(&store, &DownloadsStore::devicesChanged, this, &RootView::devicesChanged);

    // Saving the open analysis when the program quits or goes to the background.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &RootView::saveAnalysis);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) {
                if (s != Qt::ApplicationActive) saveAnalysis();
            });

    // The store's Wi-Fi password and logger PIN requests, as sheets over the window.
    new CredentialPrompts(store, this);

    if (!store.holdsLibrary()) {
        const std::optional<QString> refusal = store.writeRefusal();
        m_libraryRefusal =
            refusal == libraryInUseText
                ? QStringLiteral("Esta biblioteca está aberta em outra janela do Velmora. Esta "
                                 "janela só a mostra: baixar, importar e excluir sessões só dá "
                                 "na outra janela.")
                : refusal;
    }
    m_rail->setAdmin(m_state->isAdmin());
    applySidebar();
    showTab();
    refreshBanners();
}

RootView::~RootView() {
    goingAway();
    // The panes of a viewed copy go before the copy; the other panes are children and go with the
    // view.
    disconnect(m_state.get(), nullptr, this, nullptr);
    dropAnalysisPanes();
    m_state->stopViewing();
}

void RootView::goingAway() {
    if (m_gone) return;
    m_gone = true;
    saveAnalysis();
    if (m_store && m_store->refreshOnOpen) m_store->stopSearching();
}

QWidget* RootView::sidebarColumn() const { return m_sidebarColumn; }
QWidget* RootView::currentSidebar() const { return m_sidebars->currentWidget(); }
QWidget* RootView::currentDetail() const { return m_details->currentWidget(); }

QList<NoticeBanner*> RootView::banners() const {
    QList<NoticeBanner*> out;
    for (int i = 0; i < m_bannerBox->count(); ++i) {
        if (auto* b = qobject_cast<NoticeBanner*>(m_bannerBox->itemAt(i)->widget())) out << b;
    }
    return out;
}

QColor RootView::noticeColor(const QString& name, const Palette& palette) {
    if (name == QLatin1String("vermelho")) return palette.red();
    if (name == QLatin1String("cinza")) return palette.grey();
    return Palette::orange();
}

void RootView::saveAnalysis() {
    if (!m_store || !m_store->refreshOnOpen) return;
    m_analysis->save(m_store->storage().root(), m_settings);
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeDivider();
    // The keyboard starts in the shown screen, not on the rail's first button (Qt's choice, which
    // rang the sidebar toggle before any key was pressed): the screen's pane holds the focus (its
    // focus proxy, where it names its main control), and the first Tab reaches its first control.
    if (!m_focusPlaced && !window()->focusWidget()) {
        m_focusPlaced = true;
        if (QWidget* detail = currentDetail()) detail->setFocus(Qt::OtherFocusReason);
    }
    if (m_started || !m_store) return;
    m_started = true;
    if (!m_store->refreshOnOpen) return;
    restoreAnalysis(this, m_store, &m_settings);
    startStore(m_store, m_settings.flag(RootState::validLapsKey, false));
}

void RootView::showTab() {
    const MainTab tab = m_state->tab();
    m_rail->setSelected(tab);
    auto it = m_panes.find(tab);
    if (it == m_panes.end()) {
        const bool copy = tab == MainTab::analise && m_state->viewing();
        DownloadsStore& store = copy ? *m_state->viewing()->store : *m_store;
        AnalysisState& analysis = copy ? *m_state->viewing()->analysis : *m_analysis;
        TabContext ctx{store, analysis, *m_state, m_settings, *m_navigation, this};
        TabPanes panes = buildPanes(tab, ctx);
        if (!panes.sidebar) panes.sidebar = new SidebarPlaceholder(this);
        if (!panes.detail) panes.detail = new DetailPlaceholder(tab, this);
        // The pane holds the keyboard at the start and after a dialog opened from the menus: a
        // screen reader names it after its tab, not as a bare nameless "filler".
        if (panes.detail->accessibleName().isEmpty())
            panes.detail->setAccessibleName(MainTabs::title(tab));
        m_sidebars->addWidget(panes.sidebar);
        m_details->addWidget(panes.detail);
        it = m_panes.emplace(tab, panes).first;
    }
    // The keyboard on the screen that goes away (its pane, or a control in it) moves to the new
    // screen's pane: Qt would hand it to the next control of the window, the rail's sidebar
    // toggle, ringed though no key was pressed.
    QWidget* old = m_details->currentWidget();
    QWidget* focus = QApplication::focusWidget();
    const bool onOld = old && focus && (focus == old || old->isAncestorOf(focus));
    m_sidebars->setCurrentWidget(it->second.sidebar);
    m_details->setCurrentWidget(it->second.detail);
    if (onOld && old != it->second.detail) {
        it->second.detail->setFocus(Qt::OtherFocusReason);
        // A read-only copy just opened: the first control of its screen, else of its sessions
        // beside it, not the bare pane, which neither names itself nor shows a ring.
        if (tab == MainTab::analise && m_state->viewing())
            Focus::moveInto({it->second.detail, it->second.sidebar});
    }
}

void RootView::dropAnalysisPanes() {
    const auto it = m_panes.find(MainTab::analise);
    if (it == m_panes.end()) return;
    const TabPanes panes = it->second;
    m_panes.erase(it);
    // Deleted now: they work on the viewed copy's store, which is destroyed next.
    m_sidebars->removeWidget(panes.sidebar);
    m_details->removeWidget(panes.detail);
    delete panes.sidebar;
    delete panes.detail;
}

void RootView::applySidebar() {
    const bool visible = m_state->sidebarVisible();
    m_sidebarColumn->setVisible(visible);
    m_sidebarColumn->setFixedWidth(int(std::lround(m_state->sidebarWidth())));
    m_divider->setVisible(visible);
    m_rail->sidebarToggle()->setChecked(visible);
    placeDivider();
}

void RootView::placeDivider() {
    if (!m_sidebarColumn->isVisible()) return;
    layout()->activate();
    const int edge = m_sidebarColumn->geometry().right() + 1;
    m_divider->setGeometry(edge - 8, 0, 9, height());
    m_divider->raise();
    m_rail->raise();
    if (m_rail->hoverLabel()) m_rail->hoverLabel()->raise();
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDivider();
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_detailColumn) {
        // The pointer's entering and leaving the column (moving onto a child is neither).
        if (event->type() == QEvent::Enter) m_pointerInDetail = true;
        if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
            m_pointerInDetail = false;
            if (m_bannersHeld)
                QMetaObject::invokeMethod(
                    this, [this] { refreshBanners(true); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool RootView::pointerOverDetail() const {
    if (!m_detailColumn->isVisible()) return false;
    if (m_pointerInDetail) return true;
    // A pointer resting where the page appeared (after a sign-in, a tab chosen by keyboard, a
    // dialog closed) has had no Enter yet: where it is counts, not only the events it sent.
    const QWidget* under = QApplication::widgetAt(QCursor::pos());
    return under && (under == m_detailColumn || m_detailColumn->isAncestorOf(under));
}

void RootView::refreshBanners(bool now) {
    CloudSync* cloud = m_store ? m_store->cloud() : nullptr;
    const std::optional<GeneralNotice> general = cloud ? cloud->generalNotice() : std::nullopt;
    const bool update = cloud && cloud->updateRequired();
    AdminViewing* viewing = m_state->tab() == MainTab::analise ? m_state->viewing() : nullptr;
    const OptionalText analysisNotice = m_state->tab() == MainTab::analise && !m_state->viewing()
                                            ? m_analysis->notice()
                                            : OptionalText();
    const QString says = (general ? general->color + u'|' + general->text : QString()) + u'|' +
                         (update ? u'1' : u'0') + u'|' + (viewing ? viewing->email : QString()) +
                         u'|' + analysisNotice.value_or(QString()) + u'|' +
                         m_libraryRefusal.value_or(QString());
    if (!now && says == m_bannersShown) {
        m_bannersHeld = false;
        m_heldCheck.stop();
        return;
    }
    if (!now && pointerOverDetail()) {
        m_bannersHeld = true;
        // The pointer may leave without a Leave (it never entered by the events): looked at
        // again while the change waits.
        m_heldCheck.start();
        return;
    }
    m_bannersHeld = false;
    m_heldCheck.stop();
    m_bannersShown = says;
    while (QLayoutItem* item = m_bannerBox->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const Palette pal = Palette::of(this);
    if (const std::optional<QString>& refusal = m_libraryRefusal) {
        QPointer<RootView> self(this);
        m_bannerBox->addWidget(new NoticeBanner(
            pal.red(), QStringLiteral("exclamationmark.triangle"), *refusal,
            NoticeBanner::Action{QStringLiteral("OK"),
                                 [self] {
                                     if (!self) return;
                                     self->m_libraryRefusal.reset();
                                     self->refreshBanners(true);
                                 }},
            m_detailColumn));
    }
    if (cloud) {
        if (const std::optional<GeneralNotice>& notice = general) {
            m_bannerBox->addWidget(new NoticeBanner(noticeColor(notice->color, pal),
                                                    QStringLiteral("info.circle"), notice->text,
                                                    std::nullopt, m_detailColumn));
        }
        if (update) {
            std::optional<NoticeBanner::Action> action;
            if (Updates::check)
                action =
                    NoticeBanner::Action{QStringLiteral("Atualizar"), [] { Updates::check(); }};
            m_bannerBox->addWidget(
                new NoticeBanner(pal.red(), QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("Atualize o Velmora para continuar sincronizando."),
                                 action, m_detailColumn));
        }
    }
    if (const OptionalText& notice = analysisNotice) {
        QPointer<AnalysisState> analysis(m_analysis);
        QPointer<RootView> self(this);
        m_bannerBox->addWidget(new NoticeBanner(
            Palette::orange(), QStringLiteral("info.circle"), *notice,
            NoticeBanner::Action{QStringLiteral("OK"),
                                 [analysis, self] {
                                     if (analysis) analysis->dismissNotice();
                                     // The keyboard stays in the analysis, not on the rail.
                                     if (self && self->currentDetail())
                                         self->currentDetail()->setFocus(Qt::OtherFocusReason);
                                 }},
            m_detailColumn));
    }
    if (AdminViewing* v = viewing) {
        RootState* state = m_state.get();
        m_bannerBox->addWidget(new NoticeBanner(
            Palette::orange(), QStringLiteral("eye"),
            QStringLiteral("Vendo dados de ") + v->email + QStringLiteral(" · somente leitura"),
            NoticeBanner::Action{QStringLiteral("Sair"),
                                 [state, self = QPointer<RootView>(this)] {
                                     state->stopViewing();
                                     // Back to the console the copy was opened from, on the
                                     // account's "Abrir na Análise", not to an empty analysis.
                                     if (!self) return;
                                     if (state->isAdmin()) state->selectTab(MainTab::admin);
                                     if (QWidget* detail = self->currentDetail())
                                         detail->setFocus(Qt::OtherFocusReason);
                                 }},
            m_detailColumn));
    }
}

void RootView::devicesChanged() {
    if (!m_store) return;
    const QStringList now = connectedIDs(m_store->devices());
    if (now == m_connected) return;
    const QStringList before = m_connected;
    m_connected = now;
    if (const std::optional<QString> id = DeviceEntry::newlyConnected(before, m_store->devices()))
        m_state->pickDevice(*id);
}

void RootView::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.fillRect(rect(), pal.detail());
    if (m_sidebarColumn->isVisible()) p.fillRect(m_sidebarColumn->geometry(), pal.side());
}

SidebarDivider::SidebarDivider(RootState& state, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setCursor(Qt::SplitHCursor);
    setAccessibleName(QStringLiteral("Largura da barra lateral"));
}

void SidebarDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(width() - 1, 0, 1, height()), Palette::of(this).rule());
}

void SidebarDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_startWidth = m_state.sidebarWidth();
    m_startX = event->globalPosition().x();
}

void SidebarDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_startWidth) return;
    const double dx = event->globalPosition().x() - m_startX;
    if (std::abs(dx) < 1) return;
    m_state.setSidebarWidth(*m_startWidth + dx);
}

void SidebarDivider::mouseReleaseEvent(QMouseEvent*) { m_startWidth.reset(); }

}  // namespace zavora
