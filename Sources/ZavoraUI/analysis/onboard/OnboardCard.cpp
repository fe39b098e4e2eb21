// The onboard card (see OnboardCard.h): its state, the hooks that follow the models, playback,
// synchronisation and attaching files. The header, the bodies and the rows under the picture
// are OnboardHeader.cpp and OnboardPanels.cpp.
#include "ZavoraUI/analysis/onboard/OnboardCard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

#include "ZavoraUI/analysis/onboard/MediaBackend.h"
#include "ZavoraUI/analysis/onboard/OnboardHeader.h"
#include "ZavoraUI/analysis/onboard/OnboardPanels.h"
#include "ZavoraUI/analysis/onboard/VideoChooser.h"
#include "ZavoraUI/analysis/onboard/VideoView.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/model/AnalysisState.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// The body's pages (the message, the picture), as large as the page shown: a stack asks every
// page for its least size and its height at a width, and the picture's page, hidden behind a
// message, would make the message scroll. Shown, a page asks for its room; hidden, for none.
const QSizePolicy shown(QSizePolicy::Preferred, QSizePolicy::Preferred);
const QSizePolicy ignored(QSizePolicy::Ignored, QSizePolicy::Ignored);

class Pages : public QWidget {
public:
    Pages() : m_stack(new QStackedLayout(this)) {}
    QStackedLayout* stack() const { return m_stack; }
    int heightForWidth(int width) const override {
        const QWidget* page = m_stack->currentWidget();
        if (!page) return -1;
        return page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
    }

private:
    QStackedLayout* m_stack;
};

// The focused widget takes typed text (a space typed there must arrive).
bool takesText(const QWidget* w) {
    if (!w) return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
    return w->testAttribute(Qt::WA_InputMethodEnabled);
}

}  // namespace

QWidget* makeOnboardCard(const CardContext& ctx) {
    auto player = std::make_unique<OnboardPlayer>(std::make_unique<MediaBackend>(Clock::system()),
                                                  Clock::system());
    OnboardServices services;
    services.chooser = std::make_shared<SystemVideoChooser>();
    services.desktop = std::make_shared<SystemDesktopActions>();
    return new OnboardCard(ctx, std::move(player), std::move(services));
}

OnboardCard::OnboardCard(const CardContext& ctx, std::unique_ptr<OnboardPlayer> player,
                         OnboardServices services)
    : QWidget(ctx.parent),
      m_state(ctx.state),
      m_settings(ctx.settings),
      m_cardId(ctx.cardId),
      m_player(std::move(player)),
      m_services(std::move(services)) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 5, 8, 8);
    column->setSpacing(6);
    m_header = new OnboardHeader(*this, ctx.leading, ctx.trailing);
    column->addWidget(m_header);

    // The body scrolls when the board makes the card shorter than its controls: the picture
    // shrinks first (fitPicture), down to a small one. A card narrower than a control that cannot
    // fold (a boxed button) scrolls sideways to it, so every control can be reached.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    auto* body = new Pages;
    m_stack = body->stack();
    m_empty = new EmptyBody(*this);
    m_stack->addWidget(m_empty);
    m_picturePage = new QWidget;
    auto* picture = new QVBoxLayout(m_picturePage);
    picture->setContentsMargins(0, 0, 0, 0);
    picture->setSpacing(8);
    m_view = new VideoView(m_picturePage);
    picture->addWidget(m_view);
    m_syncPanel = new OnboardSyncPanel(*this);
    m_controls = new OnboardControls(*this);
    picture->addWidget(m_syncPanel);
    picture->addWidget(m_controls);
    picture->addStretch(1);
    m_stack->addWidget(m_picturePage);
    m_scroll->setWidget(body);
    body->setAutoFillBackground(false);  // the card's own background shows (setWidget sets it)
    column->addWidget(m_scroll, 1);

    connect(m_view, &VideoView::pictureSizeChanged, this,
            [this](QSize size) { m_player->backend().setPictureSize(size); });

    // The models.
    AnalysisState& s = m_state;
    for (auto signal : {&AnalysisState::selectedChanged, &AnalysisState::referenceChanged,
                        &AnalysisState::cursorChanged})
        connect(&s, signal, this, &OnboardCard::refresh);
    connect(&s, &AnalysisState::sessionsChanged, this, [this] {
        m_trace.reset();
        refresh();
    });
    connect(&s, &AnalysisState::playingCardChanged, this, [this] {
        const OptionalUuid holder = m_state.playingCard();
        if (holder && *holder != m_cardId) m_player->pause();
    });
    connect(&s, &AnalysisState::spaceCardChanged, this, [this] {
        if (m_active && !m_state.spaceCard()) m_state.setSpaceCard(m_cardId);
    });
    connect(&s.layout(), &AnalysisLayout::viewsChanged, this, &OnboardCard::refresh);
    connect(&s.layout(), &AnalysisLayout::currentChanged, this, &OnboardCard::refresh);
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(axisKey) || key == mutedKey) refresh();
    });

    // The player.
    OnboardPlayer* p = m_player.get();
    for (auto signal : {&OnboardPlayer::statusChanged, &OnboardPlayer::durationChanged,
                        &OnboardPlayer::fpsChanged, &OnboardPlayer::aspectChanged})
        connect(p, signal, this, &OnboardCard::refresh);
    connect(p, &OnboardPlayer::currentChanged, this, [this] {
        refreshPicture();
        emit changed();
    });
    connect(p, &OnboardPlayer::pictureChanged, this,
            [this] { m_view->setPicture(m_player->picture()); });
    connect(p, &OnboardPlayer::isPlayingChanged, this, &OnboardCard::playingChanged);

    watchDatabase();
    refresh();
}

OnboardCard::~OnboardCard() {
    if (m_active) disappear();
    if (m_filtering) qApp->removeEventFilter(this);
    delete m_gaugeMenu.data();
    m_player->disconnect(this);
}

SessionDatabase* OnboardCard::database() const { return m_state.database(); }

void OnboardCard::watchDatabase() {
    SessionDatabase* db = database();
    if (db == m_watched) return;
    if (m_watched) m_watched->disconnect(this);
    m_watched = db;
    if (db) {
        connect(db, &SessionDatabase::tagsChanged, this, &OnboardCard::refresh);
        connect(db, &SessionDatabase::rotationsChanged, this, &OnboardCard::refresh);
    }
}

bool OnboardCard::muted() const { return m_settings.flag(mutedKey, false); }

OnboardRules::Body OnboardCard::body() const {
    const auto status = m_player->status();
    return OnboardRules::body(hasVideo(), status == OnboardPlayer::Status::unplayable,
                              status == OnboardPlayer::Status::missing);
}

std::shared_ptr<const LapTrace> OnboardCard::trace() {
    if (!m_lap) return nullptr;
    if (!m_trace || m_trace->lap.number != m_lap->n) {
        const LapTrace* t = m_state.traceRef(*m_lap);
        m_trace = t ? std::make_shared<const LapTrace>(*t) : nullptr;
    }
    return m_trace;
}

void OnboardCard::refresh() {
    // A hook may change what this reads (a load closes the player at once): run again then.
    if (m_refreshing) {
        m_again = true;
        return;
    }
    m_refreshing = true;
    do {
        m_again = false;
        recompute();
    } while (m_again);
    m_refreshing = false;
    emit changed();
}

void OnboardCard::recompute() {
    // The part of the card that holds the keyboard now (the window's focus, which it keeps while a
    // file chooser is over it); should this pass hide it, the focus goes on as `keepFocus` says.
    QWidget* const focused = window()->focusWidget();
    QWidget* holder = nullptr;
    for (QWidget* part : {static_cast<QWidget*>(m_empty), static_cast<QWidget*>(m_syncPanel),
                          static_cast<QWidget*>(m_controls)})
        if (focused && part->isAncestorOf(focused)) holder = part;
    watchDatabase();
    const std::optional<AnalysisCard> card = m_state.layout().card(m_cardId);
    m_pinned = card ? card->session : std::nullopt;
    m_stats = card ? card->stats : std::nullopt;
    m_shown = OnboardRules::shownStats(m_stats);
    m_byTime = axisByTime(m_settings);
    const std::optional<LapKey> lap = m_state.onboardLap(m_pinned);
    if (lap != m_lap) m_trace.reset();
    m_lap = lap;
    m_sessionId = m_lap ? m_state.sessionID(*m_lap) : std::nullopt;
    m_video = m_lap && m_sessionId ? m_state.video(m_lap->s) : std::nullopt;
    m_span = m_lap ? m_state.lapSpan(*m_lap) : std::nullopt;
    m_free = m_syncing || !m_video || !m_video->offset;
    m_target.reset();
    if (!m_free && m_span) {
        double sessionTime = m_span->lower;
        if (const auto cursor = m_state.cursor()) {
            if (const auto t = m_state.sessionTime(*m_lap, *cursor, m_byTime)) sessionTime = *t;
        }
        m_target = sessionTime - *m_video->offset;
    }
    m_outside = OnboardRules::outside(m_player->duration(), m_target);

    if (m_active) {
        // The change hooks, in the order the card attaches them.
        const std::optional<QString> path =
            m_video ? std::optional<QString>(m_video->path) : std::nullopt;
        if (path != m_seenPath) {
            m_seenPath = path;
            load(path);
        }
        if (m_sessionId != m_seenSession) {
            m_seenSession = m_sessionId;
            if (m_lap) m_scale = m_state.onboardScale(m_lap->s);
        }
        const bool nowMuted = muted();
        if (nowMuted != m_seenMuted) {
            m_seenMuted = nowMuted;
            m_player->setMuted(nowMuted);
        }
        if (m_lap != m_seenLap) {
            m_seenLap = m_lap;
            m_player->pause();
            m_syncLap.reset();
        }
        if (m_byTime != m_seenByTime) {
            m_seenByTime = m_byTime;
            m_player->pause();
        }
        if (m_target != m_seenTarget) {
            m_seenTarget = m_target;
            if (m_target && !m_player->isPlaying()) m_player->seek(*m_target);
        }
    }

    const OnboardRules::Body b = body();
    const bool picture = b == OnboardRules::Body::picture;
    m_stack->setCurrentWidget(picture ? m_picturePage : static_cast<QWidget*>(m_empty));
    m_picturePage->setSizePolicy(picture ? shown : ignored);
    m_empty->setSizePolicy(picture ? ignored : shown);
    m_empty->refresh();
    m_view->setAspect(m_player->aspect());
    m_view->setLoading(m_player->status() == OnboardPlayer::Status::loading);
    m_view->setOutside(m_outside);
    m_syncPanel->setVisible(m_free);
    m_controls->setVisible(!m_free);
    m_header->refresh();
    m_syncPanel->refresh();
    m_controls->refresh();
    refreshPicture();
    fitPicture();
    if (holder && !holder->isVisibleTo(this)) keepFocus();
    if (m_focusWhenReady && m_player->status() != OnboardPlayer::Status::loading) {
        m_focusWhenReady = false;
        QWidget* const now = window()->focusWidget();
        if (!now || isAncestorOf(now)) keepFocus();
    }
}

QWidget* OnboardCard::nextControl() const {
    if (m_stack->currentWidget() != m_picturePage) return m_empty->button();
    return m_free ? m_syncPanel->playButton() : m_controls->nextControl();
}

void OnboardCard::keepFocus() {
    // The part under the keyboard went away (a video added or found again, synchronised, the new
    // synchronisation cancelled, the video taken off): the focus goes to the control the user
    // goes on with in the card, never to the next control of the window (a channel of the
    // sidebar, the rail) nor, when the window comes back from the file chooser, to its first.
    Focus::moveTo(nextControl(), this);
}

void OnboardCard::fitPicture() {
    // The picture fills the card keeping its ratio: at the card's width, as tall as the room the
    // row under it leaves. Where even VideoView's least picture leaves the row no room, the body
    // scrolls anyway, and the picture keeps the card's width (never taller than the card shows)
    // rather than shrink to a thumbnail.
    const QWidget* viewport = m_scroll->viewport();
    const int width = viewport->width();
    m_syncPanel->fold(width);
    m_controls->fold(width);
    QWidget* row = m_free ? static_cast<QWidget*>(m_syncPanel) : m_controls;
    const int rowHeight =
        row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    const int least = m_view->minimumSizeHint().height();
    const int full = m_view->heightForWidth(width);
    const int room = viewport->height() - rowHeight - 8;
    const int height =
        std::max(least, room >= least ? std::min(room, full) : std::min(full, viewport->height()));
    if (m_view->height() != height || m_view->minimumHeight() != height) {
        m_view->setFixedHeight(height);
        // The rows move under the new picture now, not at the next turn of the event loop
        // (the page keeps its size when the picture takes what the rows leave).
        m_picturePage->layout()->activate();
    }
}

std::optional<OnboardOverlay::Input> OnboardCard::overlay() const { return m_view->overlay(); }

void OnboardCard::refreshPicture() {
    std::optional<OnboardOverlay::Input> input;
    if (!m_free && !m_outside && !m_shown.isEmpty() && m_lap && m_video && m_video->offset) {
        if (const auto values = m_state.onboardValues(*m_lap, *m_video->offset + moment())) {
            OnboardOverlay::Input in;
            in.trace = trace();
            in.values = *values;
            in.stats = m_shown;
            in.scale = m_scale;
            const SessionDatabase* db = database();
            in.rotation = db ? db->mapRotation(m_state.trackName()) : 0.0;
            input = std::move(in);
        }
    }
    m_view->setOverlay(std::move(input));
    m_controls->refreshTime();
    m_syncPanel->refreshTime();
}

double OnboardCard::moment() const {
    return m_player->isPlaying() ? m_player->current() : m_target.value_or(0);
}

std::optional<double> OnboardCard::controlsLapTime() const {
    if (!m_lap || !m_span || !m_video || !m_video->offset) return std::nullopt;
    const double v = moment();
    // The lap time of the trace point the gauges and the charts read at this moment.
    if (const auto values = m_state.onboardValues(*m_lap, *m_video->offset + v))
        return values->lapTime;
    return OnboardRules::elapsed(*m_span, *m_video->offset, v);
}

// ---- Appearance

void OnboardCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && !m_active) appear();
}

void OnboardCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_active) disappear();
}

void OnboardCard::appear() {
    refresh();  // the current values, before the hooks start watching them
    m_active = true;
    if (!m_state.spaceCard()) m_state.setSpaceCard(m_cardId);
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    m_seenPath = m_video ? std::optional<QString>(m_video->path) : std::nullopt;
    m_seenSession = m_sessionId;
    m_seenLap = m_lap;
    m_seenByTime = m_byTime;
    m_seenMuted = muted();
    m_seenTarget = m_target;
    if (m_lap) m_scale = m_state.onboardScale(m_lap->s);
    load(m_seenPath);
}

void OnboardCard::disappear() {
    m_active = false;
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (m_state.spaceCard() == m_cardId) m_state.setSpaceCard(std::nullopt);
    if (m_state.playingCard() == m_cardId) m_state.setPlayingCard(std::nullopt);
    m_left.reset();
    if (m_video && m_player->status() == OnboardPlayer::Status::ready) {
        m_player->pause();
        m_left = Left{m_video->path, m_player->current()};
    }
    m_player->close();
}

QCoro::Task<> OnboardCard::load(std::optional<QString> path) {
    QPointer<OnboardCard> self(this);
    m_player->setMuted(muted());
    co_await m_player->load(path);
    if (!self || !self->m_active || self->m_seenPath != path) co_return;
    if (self->m_target)
        self->m_player->seek(*self->m_target);
    else if (self->m_left && path && self->m_left->path == *path)
        self->m_player->seek(self->m_left->at);
    self->m_left.reset();
    self->refresh();
}

void OnboardCard::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (m_active) m_state.setSpaceCard(m_cardId);
}

// ---- Playback

void OnboardCard::playingChanged() {
    if (m_player->isPlaying() && !m_free)
        m_state.setPlayingCard(m_cardId);
    else if (m_state.playingCard() == m_cardId)
        m_state.setPlayingCard(std::nullopt);
    refresh();
}

void OnboardCard::togglePlay() {
    if (m_player->isPlaying()) {
        m_player->pause();
        return;
    }
    if (m_free) {
        m_player->onTick = nullptr;
        m_player->play();
        return;
    }
    if (m_outside || !m_lap || !m_span || !m_video || !m_video->offset) return;
    const LapKey lap = *m_lap;
    const double offset = *m_video->offset;
    const double end = m_span->upper;
    const bool time = m_byTime;
    m_player->seek(OnboardRules::playStart(m_target, *m_span, offset));
    m_player->onTick = [this, lap, offset, end, time](double v) {
        const double t = v + offset;
        m_state.setCursor(m_state.cursor(lap, std::min(end, t), time));
        if (t >= end) m_player->pause();
    };
    m_player->play();
}

void OnboardCard::step(int frames) {
    m_player->pause();
    m_player->seek(m_player->current() + frames / m_player->fps());
}

void OnboardCard::scrub(double seconds) {
    m_player->pause();
    m_player->seek(seconds);
}

// ---- Synchronisation

void OnboardCard::sync(const LapKey& lap) {
    if (!m_lap || !m_sessionId || !m_video) return;
    const std::optional<LapSpan> span = m_state.lapSpan(lap);
    if (!span) return;
    m_player->pause();
    const double offset = span->lower - m_player->current();
    const std::optional<QString> id = m_state.sessionID(lap);
    // The sync panel goes away under the focus ("Começa aqui" pressed from the keyboard): the
    // focus goes on to the play button of the row that replaces it (recompute).
    if (id && database()) database()->setVideo(*id, SessionVideo{m_video->path, offset});
    m_syncing = false;
    refresh();
}

void OnboardCard::nudge(double seconds) {
    if (!m_lap || !m_sessionId || !m_video || !m_video->offset || !database()) return;
    database()->setVideo(*m_sessionId, SessionVideo{m_video->path, *m_video->offset - seconds});
}

void OnboardCard::setSyncLap(const LapKey& lap) {
    m_syncLap = lap;
    refresh();
}

void OnboardCard::startSyncing() {
    m_player->pause();
    m_syncing = true;
    refresh();
}

void OnboardCard::cancelSyncing() {
    m_syncing = false;
    refresh();
}

void OnboardCard::chooseSession(int s) {
    m_state.layout().setSession(m_cardId, s);
    m_syncing = false;
    refresh();
}

void OnboardCard::showInFiles() {
    if (m_video && m_services.desktop)
        m_services.desktop->showFiles({QFileInfo(m_video->path).absoluteFilePath()});
}

void OnboardCard::removeVideo() {
    if (m_lap && m_sessionId && database()) database()->setVideo(*m_sessionId, std::nullopt);
    m_syncing = false;
    refresh();
}

void OnboardCard::toggleMuted() { m_settings.setValue(mutedKey, !muted()); }

void OnboardCard::switchStat(OnboardStat stat, bool on) {
    m_state.layout().setStats(m_cardId, OnboardRules::switched(m_shown, stat, on));
}

void OnboardCard::openGauges() {
    if (m_gaugeMenu) {
        m_gaugeMenu->close();
        return;
    }
    m_gaugeMenu = new OnboardGaugeMenu(*this);
    m_gaugeMenu->popup(m_header->gaugeAnchor());
    emit changed();
}

// ---- Attaching a file

QCoro::Task<> OnboardCard::choose() {
    if (!m_services.chooser) co_return;
    QPointer<OnboardCard> self(this);
    const std::optional<QString> path = co_await m_services.chooser->choose(window());
    if (!self || !path) co_return;
    // Chosen from the card's menu, the focus stays on the menu's button while the file loads
    // (the chooser gives it back there), then goes on to the video's controls.
    self->m_focusWhenReady = true;
    co_await self->add(*path);
    if (self) self->refresh();
}

QCoro::Task<> OnboardCard::add(QString path) {
    if (!m_lap) co_return;
    if (const std::optional<QString> refusal = OnboardRules::notAFile(path)) {
        m_error = refusal;
        refresh();
        co_return;
    }
    QPointer<OnboardCard> self(this);
    const std::optional<VideoInfo> info = co_await m_player->info(path);
    if (!self) co_return;
    if (!info) {
        m_error = OnboardRules::refused(QFileInfo(path).fileName());
        refresh();
        co_return;
    }
    m_error.reset();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    std::optional<double> offset;
    if (m_sessionId && m_video)
        offset = OnboardRules::carriedOffset(m_video->path, m_video->offset, absolute);
    if (m_sessionId && database())
        database()->setVideo(*m_sessionId, SessionVideo{absolute, offset});
    m_syncing = false;
    refresh();
}

namespace {

// The first URL of a drag, when it names a local file.
std::optional<QString> droppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile()) return std::nullopt;
    return url.toLocalFile();
}

}  // namespace

void OnboardCard::setDropping(bool dropping) {
    if (dropping == m_dropping) return;
    m_dropping = dropping;
    update();
    emit changed();
}

void OnboardCard::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData())) return;
    event->acceptProposedAction();
    setDropping(true);
}

void OnboardCard::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedFile(event->mimeData())) event->acceptProposedAction();
}

void OnboardCard::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDropping(false);
}

void OnboardCard::dropEvent(QDropEvent* event) {
    setDropping(false);
    const std::optional<QString> path = droppedFile(event->mimeData());
    if (!path) return;
    event->acceptProposedAction();
    add(*path);
}

// ---- The space bar

bool OnboardCard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_scroll->viewport()) fitPicture();
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto* target = static_cast<QWidget*>(watched);
    OnboardRules::KeyFacts facts;
    facts.space = key->key() == Qt::Key_Space;
    facts.modified = (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                          Qt::AltModifier | Qt::MetaModifier)) != 0;
    facts.repeat = key->isAutoRepeat();
    facts.mainWindow = target->window() == window();
    facts.modalOrPopup = QApplication::activeModalWidget() || QApplication::activePopupWidget();
    facts.textInput = takesText(QApplication::focusWidget()) || takesText(target);
    // A key press goes to the focused widget first and on to its parents while none uses it;
    // this filter sees it at every step and answers it only at the window, where it arrives
    // when nothing in the window had a use for it.
    facts.unused = target->isWindow();
    const auto decision =
        OnboardRules::spaceKey(m_state.spaceCard() == m_cardId, hasVideo(), facts);
    if (decision == OnboardRules::SpaceKey::pass) return false;
    if (decision == OnboardRules::SpaceKey::toggle) {
        ++m_spaces;
        togglePlay();
    }
    return true;
}

// ---- Drawing

void OnboardCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    CardLook::paintGroup(p, QRectF(rect()), Palette::of(this));
    if (!m_dropping) return;
    // A file over the card: the outline in the accent.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::orange(), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), CardLook::groupRadius,
                      CardLook::groupRadius);
}

}  // namespace zavora
