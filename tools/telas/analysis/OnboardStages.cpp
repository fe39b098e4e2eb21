// The onboard video card in its states, over the analysis fixture's library and a numbered video
// the picture program makes itself (tools/videofixture, 12 s at 640 × 360): without a video, a
// refused file, a refused folder, a file that is gone, a file that cannot be played, loading,
// free-running with the sync panel, paused and synchronised with the standard gauges and with
// all of them, playing, outside the video, the gauge menu, re-synchronising, two sessions open, a
// narrow card (synchronised, free and short, and the board's smallest), a file dragged over it,
// and the card on the analysis board beside the chart and the map.
//
// A card stands alone in the picture at the size a board often gives it, with the board's grip
// and card buttons in its header. The live player decodes on its own threads, so each builder
// shows its card and waits for the frame before the picture is taken.
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include "AnalysisFixture.h"
#include "Hold.h"
#include "Telas.h"
#include "VideoFixture.h"
#include "ZavoraUI/analysis/board/CardPieces.h"
#include "ZavoraUI/analysis/onboard/MediaBackend.h"
#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/analysis/onboard/VideoChooser.h"
#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"
#include "math/MathChannel.h"
#include "support/Clock.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

const bool ffmpegChosen = [] {
    MediaBackend::selectFfmpeg();
    return true;
}();

// The numbered video, made once per run.
const QString& clip() {
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("GX010042.MP4"));
        videofixture::Spec spec;
        spec.width = 640;
        spec.height = 360;
        spec.frames = 360;
        QString error;
        if (!videofixture::write(path, spec, &error))
            throw std::runtime_error("onboard: " + error.toStdString());
    }
    return path;
}

void spinUntil(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// A player that does not finish opening while the picture is taken: the loading state. As a
// backend's open does, it ends with nothing once the backend is closed or destroyed (with the
// card, when the stage goes); the player's open then finds itself gone, or outdated, and stops.
class StillBackend final : public VideoBackend {
public:
    QCoro::Task<std::optional<VideoInfo>> open(QString) override {
        co_await m_hold.wait();
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<VideoInfo>> probe(QString) override { co_return std::nullopt; }
    void close() override { m_hold.release(); }
    void seek(double, quint64) override {}
    void abandonSeek() override {}
    void play() override {}
    void pause() override {}
    double position() const override { return 0; }
    void setMuted(bool) override {}
    bool muted() const override { return false; }
    QImage picture() const override { return {}; }
    void setPictureSize(QSize) override {}

private:
    telas::Hold m_hold;
};

// The card alone on the detail background, at the size a board gives it.
class Stage : public QWidget {
public:
    Stage(std::unique_ptr<telas::AnalysisFixture> fx, QSize card) : fixture(std::move(fx)) {
        m_card = card;
    }
    ~Stage() override {
        delete content;
        fixture.reset();
    }
    std::unique_ptr<telas::AnalysisFixture> fixture;
    QWidget* content = nullptr;
    QSize m_card;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::of(this).detail()); }
    void resizeEvent(QResizeEvent*) override {
        if (content && !m_card.isEmpty())
            content->setGeometry(QRect(QPoint((width() - m_card.width()) / 2, 40), m_card));
        else if (content)
            content->setGeometry(rect());
    }
};

struct Options {
    int sessions = 1;
    std::optional<std::optional<double>> offset;  // the lap starts this many seconds in
    std::optional<QString> path;                  // another linked path
    std::optional<double> cursor;                 // seconds into the lap (time axis)
    std::optional<QStringList> stats;
    QSize size{640, 660};
    bool still = false;
    int videoSession = 0;  // the session the video belongs to (1: the compared one)
};

struct Built {
    std::unique_ptr<Stage> stage;
    OnboardCard* card = nullptr;
    telas::AnalysisFixture* fixture = nullptr;
};

Built build(telas::Context& ctx, const Options& o) {
    auto fx = std::make_unique<telas::AnalysisFixture>(ctx);
    fx->open(o.sessions);
    AnalysisState& state = fx->state();
    state.refreshMath();
    ctx.settings.setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
    state.layout().addCard(AnalysisCard::Kind::video, std::nullopt);
    QUuid id;
    for (const AnalysisCard& c : state.layout().view().root->cards())
        if (c.kind == AnalysisCard::Kind::video) id = c.id;
    if (o.stats) state.layout().setStats(id, *o.stats);
    LapKey lap = *state.reference();
    for (const LapKey& k : state.selected())
        if (k.s == o.videoSession && lap.s != o.videoSession) lap = k;
    const LapSpan span = *state.lapSpan(lap);
    const QString session = *state.sessionID(lap);
    if (o.offset || o.path) {
        std::optional<double> offset;
        if (o.offset && *o.offset) offset = span.lower - **o.offset;
        fx->store().database().setVideo(session, SessionVideo{o.path.value_or(clip()), offset});
    }
    if (o.cursor) state.setCursor(*o.cursor);

    Built b;
    b.fixture = fx.get();
    b.stage = std::make_unique<Stage>(std::move(fx), o.size);
    auto* leading = new QWidget;
    auto* row = new QHBoxLayout(leading);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new CardGrip(state.layout(), id, AnalysisCard::Kind::video, leading));
    CardContext c{b.fixture->store(), state, ctx.settings, id, leading,
                  new CardControls(state.layout(), id, false), b.stage.get()};
    std::unique_ptr<VideoBackend> backend;
    if (o.still)
        backend = std::make_unique<StillBackend>();
    else
        backend = std::make_unique<MediaBackend>(Clock::system());
    OnboardServices services;
    services.chooser = std::make_shared<ScriptedVideoChooser>();
    services.desktop = std::make_shared<RecordingDesktopActions>();
    b.card = new OnboardCard(
        c, std::make_unique<OnboardPlayer>(std::move(backend), Clock::system()), services);
    b.stage->content = b.card;
    b.stage->setAttribute(Qt::WA_DontShowOnScreen);
    b.stage->resize(ctx.size);
    b.stage->show();
    if (!o.still) {
        OnboardPlayer& p = b.card->player();
        // A file that is gone or cannot be played never answers the seek the card wants.
        spinUntil([&] {
            const OnboardPlayer::Status s = p.status();
            if (s == OnboardPlayer::Status::missing || s == OnboardPlayer::Status::unplayable)
                return true;
            return s != OnboardPlayer::Status::loading && !p.seeking() && !p.wanted();
        });
        if (p.status() == OnboardPlayer::Status::ready)
            spinUntil([&] { return !p.picture().isNull(); });
    }
    return b;
}

std::unique_ptr<QWidget> done(Built b) {
    spinUntil([] { return false; }, 120);  // the last picture at its final size
    return std::move(b.stage);
}

telas::Builder plain(Options o) {
    return [o](telas::Context& ctx) { return done(build(ctx, o)); };
}

Options synced(std::optional<QStringList> stats = std::nullopt) {
    Options o;
    o.offset = std::optional<double>(2.0);
    o.cursor = 5.0;
    o.stats = std::move(stats);
    return o;
}

}  // namespace

VELMORA_TELAS(onboardStages) {
    telas::add("onboard", "sem-video", plain({}));
    telas::add("onboard", "recusado", [](telas::Context& ctx) {
        Built b = build(ctx, {});
        const QString text = ctx.home.filePath(QStringLiteral("volta3.txt"));
        QFile f(text);
        f.open(QIODevice::WriteOnly);
        f.write("volta 3");
        f.close();
        b.card->add(text);
        spinUntil([&] { return b.card->error().has_value(); });
        return done(std::move(b));
    });
    telas::add("onboard", "recusado-pasta", [](telas::Context& ctx) {
        Built b = build(ctx, {});
        const QString folder = ctx.home.filePath(QStringLiteral("Cartão SD"));
        QDir().mkpath(folder);
        b.card->add(folder);
        spinUntil([&] { return b.card->error().has_value(); });
        return done(std::move(b));
    });
    {
        Options o;
        o.offset = std::optional<double>(2.0);
        o.path = QStringLiteral("/home/piloto/Vídeos/Cartão SD/GX010042.MP4");
        telas::add("onboard", "arquivo-sumiu", plain(o));
    }
    telas::add("onboard", "nao-abre", [](telas::Context& ctx) {
        const QString text = ctx.home.filePath(QStringLiteral("GX010042.MP4"));
        QFile f(text);
        f.open(QIODevice::WriteOnly);
        f.write("isto não é um vídeo");
        f.close();
        Options o;
        o.offset = std::optional<double>(2.0);
        o.path = text;
        return done(build(ctx, o));
    });
    {
        Options o = synced();
        o.still = true;
        telas::add("onboard", "carregando", plain(o));
    }
    telas::add("onboard", "livre", [](telas::Context& ctx) {
        Options o;
        o.offset = std::optional<double>();
        Built b = build(ctx, o);
        b.card->scrub(3.2);
        spinUntil([&] { return !b.card->player().seeking() && !b.card->player().wanted(); });
        return done(std::move(b));
    });
    telas::add("onboard", "pausado", plain(synced()));
    {
        // The compared session's lap, so that the difference to the reference shows.
        Options o = synced(QStringList{"speed", "rpm", "brake", "throttle", "g", "map", "lap",
                                       "delta"});
        o.sessions = 2;
        o.videoSession = 1;
        telas::add("onboard", "todos-medidores", plain(o));
    }
    telas::add("onboard", "tocando", [](telas::Context& ctx) {
        Built b = build(ctx, synced());
        b.card->togglePlay();
        spinUntil([&] { return b.card->player().current() > 7.6; }, 5000);
        return done(std::move(b));
    });
    {
        Options o = synced();
        o.offset = std::optional<double>(-3.0);  // the video starts 3 s into the lap
        o.cursor = 1.0;
        telas::add("onboard", "fora", plain(o));
    }
    telas::add("onboard", "medidores", [](telas::Context& ctx) {
        Built b = build(ctx, synced());
        b.card->openGauges();
        OnboardGaugeMenu* menu = b.card->gaugeMenu();
        // Drawn inside the picture, under the gauge button, as the window shows it.
        menu->setWindowFlags(Qt::Widget);
        menu->setParent(b.stage.get());
        menu->adjustSize();
        QWidget* anchor = b.card->header()->gaugeButton();
        const QPoint at = anchor->mapTo(b.stage.get(), QPoint(anchor->width() / 2, anchor->height() + 6));
        menu->move(at.x() - menu->width() / 2, at.y());
        menu->show();
        menu->raise();
        return done(std::move(b));
    });
    telas::add("onboard", "ressincronizar", [](telas::Context& ctx) {
        Built b = build(ctx, synced());
        b.card->startSyncing();
        return done(std::move(b));
    });
    {
        Options o = synced();
        o.sessions = 2;
        telas::add("onboard", "duas-sessoes", plain(o));
    }
    {
        Options o = synced(QStringList{"speed", "rpm", "brake", "throttle", "g", "map", "lap", "delta"});
        o.sessions = 2;
        o.videoSession = 1;
        o.size = QSize(330, 420);
        telas::add("onboard", "estreito", plain(o));
    }
    {
        // Narrower and shorter than the sync panel: the gauge and sound buttons fold into the
        // menu, the lap row folds under the picker, and the body scrolls.
        Options o;
        o.offset = std::optional<double>();
        o.size = QSize(220, 260);
        telas::add("onboard", "estreito-livre", plain(o));
    }
    {
        // The board's smallest card: the title cut with "…", the controls whole.
        Options o = synced();
        o.size = QSize(150, 200);
        telas::add("onboard", "minimo", plain(o));
    }
    telas::add("onboard", "arrastando", [](telas::Context& ctx) {
        Built b = build(ctx, {});
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(clip())});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(b.card, &enter);
        return done(std::move(b));
    });
    telas::add("onboard", "no-quadro", [](telas::Context& ctx) {
        auto fx = std::make_unique<telas::AnalysisFixture>(ctx);
        fx->open(1);
        AnalysisState& state = fx->state();
        state.refreshMath();
        ctx.settings.setValue(QString::fromLatin1(axisKey), QStringLiteral("tempo"));
        state.layout().addCard(AnalysisCard::Kind::video, std::nullopt);
        const LapKey lap = *state.reference();
        fx->store().database().setVideo(*state.sessionID(lap),
                                        SessionVideo{clip(), state.lapSpan(lap)->lower - 2.0});
        state.setCursor(5.0);
        auto* screen = new AnalysisView(fx->store(), state, ctx.settings, nullptr);
        auto host = telas::hostFixture(std::move(fx), screen);
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->resize(ctx.size);
        host->show();
        QElapsedTimer t;
        t.start();
        spinUntil([&] {
            const auto cards = screen->findChildren<OnboardCard*>();
            return !cards.isEmpty() && !cards.first()->player().picture().isNull() &&
                   !cards.first()->player().seeking();
        });
        spinUntil([] { return false; }, 120);
        return host;
    });
}

