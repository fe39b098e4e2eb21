// The welcome overlay and its progress rule.
#include "ZavoraUI/entry/WelcomeScreen.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Theme.h"
#include "cloud/CloudSync.h"

namespace zavora {

// Turns a failed or offline state into a sentence for the user. Offline is decided first, so any
// detail it carries is not shown here; of() keeps that detail separately for the tooltip.
QString WelcomeProgress::failureText(const CloudSyncState& state) {
    if (state.kind == CloudSyncState::Kind::offline)
        return QStringLiteral("Sem conexão com a nuvem agora. O Velmora tenta de novo sozinho.");
    // A missing detail and one made only of blanks both end up empty, and so get the general text
    // below.
    const QString text = state.detail().value_or(QString()).trimmed();
    // "a nuvem respondeu 500…": the server's side failed; its number helps nobody here.
    if (text.isEmpty() || text.startsWith(QStringLiteral("a nuvem respondeu ")))
        return QStringLiteral(
            "A nuvem não conseguiu responder agora. O Velmora tenta de novo "
            "sozinho.");
    return Fmt::sentence(text);
}

// Works out the whole display from plain values, without a widget or the sync object, so the same
// input gives the same result. With 40 files and 10 missing, received is 30, the ring 0.75 and the
// line ends in "30 de 40".
WelcomeProgress WelcomeProgress::of(std::optional<qint64> files, qint64 missing,
                                    const CloudSyncState& state, bool synced) {
    WelcomeProgress out;
    // An unknown count, zero and a negative one all become 0, which keeps the division below away
    // from a zero total.
    const qint64 total = std::max<qint64>(0, files.value_or(0));
    // Clamped at both ends: 12 missing of 10 gives 0 received, and a negative missing count gives
    // the total, never more.
    const qint64 received = std::max<qint64>(0, total - std::max<qint64>(0, missing));
    const bool failed =
        state.kind == CloudSyncState::Kind::failed || state.kind == CloudSyncState::Kind::offline;
    if (total >= 1) {
        out.ring = double(received) / double(total);
        // Two non-negative 64-bit numbers take at most 19 digits each, so with " de " and the
        // terminator the text needs 43 bytes.
        char text[64];
        std::snprintf(text, sizeof text, "%lld de %lld", static_cast<long long>(received),
                      static_cast<long long>(total));
        out.line = QStringLiteral("Trazendo suas sessões: ") + QString::fromLatin1(text);
        // Having every file is not enough: the sync must also have come to rest, so a full ring
        // can still be unfinished.
        out.finished = received >= total && !failed && state.kind == CloudSyncState::Kind::idle;
    } else if (state.kind == CloudSyncState::Kind::idle && synced) {
        // The first sync ended and the cloud holds nothing for this account.
        out.ring = 1.0;
        out.line = nothingToBring;
        out.finished = true;
    } else {
        // No count to show yet: either no profile has arrived or it lists no files, and no sync
        // has ended in rest to confirm that.
        out.line = searching;
        if (state.kind == CloudSyncState::Kind::syncing) {
            // A token arc of 18 degrees, so that the ring shows activity before there is a count.
            out.ring = 0.05;
        } else if (failed) {
            out.ring = 0;
        } else {
            out.ring = 1.0;
        }
    }
    // Applied after the branches above, so a failure in mid-transfer keeps its count and ring and
    // only adds the message.
    if (failed) {
        out.failure = failureText(state);
        // The unedited detail, or the state's label when there is none; display() puts it in the
        // tooltip of the failure text.
        out.detail = state.detail().value_or(state.label());
    }
    return out;
}

namespace {
// Draws the progress circle around the mark. It only holds a value: whoever changes it must call
// update() as well, as display() does.
class Ring : public QWidget {
public:
    explicit Ring(QWidget* parent) : QWidget(parent) {
        setFixedSize(120, 120);
        auto* mark = new MarcaSimbolo(48, this);
        // Centres the 48-pixel mark in the 120-pixel square, at 36 on both axes.
        mark->move((120 - 48) / 2, (120 - 48) / 2);
        setAccessibleName(QStringLiteral("Progresso"));
    }
    double value = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette pal = Palette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 8-pixel pen falls outside the ellipse, so an inset of 4 keeps the stroke
        // within the widget.
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        QColor track = pal.dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        track.setAlphaF(0.10);
        p.setPen(QPen(track, 8, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(r);
        // The finite test comes first because clamp would let a NaN through.
        const double v = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
        // Without this return the round cap could leave a dot at the top of an empty ring.
        if (v <= 0) return;
        p.setPen(QPen(Palette::orange(), 8, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree.
        p.drawArc(r, 90 * 16, -int(std::lround(v * 360 * 16)));
    }
};
}  // namespace

WelcomeScreen::WelcomeScreen(CloudSync* cloud, QWidget* parent) : QWidget(parent), m_cloud(cloud) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(18);
    column->addStretch(1);
    m_ring = new Ring(this);
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    auto* title = new QLabel(titleText, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Fonts::sans(Fonts::heading1, QFont::DemiBold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    m_line = new QLabel(this);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setFont(Fonts::sans(Fonts::body));
    m_line->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_line, 0, Qt::AlignHCenter);
    m_failure = new QLabel(this);
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setFont(Fonts::sans(Fonts::label));
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignHCenter);
    // Must stay equal to the width display() passes to heightForWidth(), or the reserved height
    // will not match the wrapped text.
    m_failure->setFixedWidth(420);
    column->addWidget(m_failure, 0, Qt::AlignHCenter);
    m_hint = new QLabel(hintText, this);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setFont(Fonts::sans(Fonts::label));
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_hint, 0, Qt::AlignHCenter);
    m_button = new MainButton(QStringLiteral("Começar a usar"), this);
    m_button->setFixedWidth(220);
    m_button->bindReturn(this);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The screen does not close itself; it only passes the request on. The click is not tied to
    // finished, so the user may leave while files are still arriving.
    connect(m_button, &QAbstractButton::clicked, this, &WelcomeScreen::closeRequested);

    if (m_cloud) {
        // The loop works because the four signals share one pointer type. Each leads to a full
        // refresh, so their order does not matter.
        for (auto signal : {&CloudSync::profileChanged, &CloudSync::missingFilesChanged,
                            &CloudSync::stateChanged, &CloudSync::lastSyncChanged}) {
            connect(m_cloud, signal, this, &WelcomeScreen::refresh);
        }
    }
    // Signals report only later changes, so the present state is read once here. It has to come
    // after the widgets are created, since display() writes to them.
    refresh();
}

// Shows a fixed progress in place of the live one. The signals are cut first, as the next one
// would otherwise run refresh() and overwrite it; the pointer is needed for that, so it is cleared
// afterwards.
void WelcomeScreen::setStaged(const WelcomeProgress& progress) {
    if (m_cloud) disconnect(m_cloud, nullptr, this, nullptr);
    m_cloud = nullptr;
    display(progress);
}

// Reads everything afresh from the sync object instead of tracking changes. Without one, the
// defaults stand: no count, idle, never synced.
void WelcomeScreen::refresh() {
    std::optional<qint64> files;
    qint64 missing = 0;
    CloudSyncState state = CloudSyncState::idle();
    bool synced = false;
    if (m_cloud) {
        if (m_cloud->profile()) files = m_cloud->profile()->files;
        missing = m_cloud->missingFiles();
        state = m_cloud->state();
        synced = m_cloud->lastSync().has_value();
    }
    display(WelcomeProgress::of(files, missing, state, synced));
}

void WelcomeScreen::display(const WelcomeProgress& progress) {
    // The value as drawn now, which may be halfway through a move, so a new move carries on from
    // there without a jump.
    const double from = static_cast<Ring*>(m_ring)->value;
    m_progress = progress;
    auto* ring = static_cast<Ring*>(m_ring);
    // While the screen is hidden, as during construction, the ring takes its value at once.
    if (Theme::instance().animationsEnabled() && isVisible() && from != progress.ring) {
        // A change of the ring eases out over 0.4 s.
        if (m_move) m_move->stop();
        auto* move = new QVariantAnimation(this);
        m_move = move;
        move->setStartValue(from);
        move->setEndValue(progress.ring);
        move->setDuration(400);
        move->setEasingCurve(QEasingCurve::OutCubic);
        connect(move, &QVariantAnimation::valueChanged, ring, [ring](const QVariant& v) {
            ring->value = v.toDouble();
            ring->update();
        });
        // The animation deletes itself when it ends or is stopped.
        move->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        ring->value = m_progress.ring;
        ring->update();
    }
    m_line->setText(m_progress.line);
    m_failure->setVisible(m_progress.failure.has_value());
    m_failure->setText(m_progress.failure.value_or(QString()));
    m_failure->setToolTip(m_progress.detail.value_or(QString()));
    m_hint->setVisible(!m_progress.finished);
    // Measured after the text is set, because the height depends on how the new text wraps; the
    // lower limit of 0 rules out a negative height.
    m_failure->setMinimumHeight(std::max(0, m_failure->heightForWidth(420)));
    QPalette p = m_failure->palette();
    // Looked up on each display, so the red follows the palette in force at that moment.
    p.setColor(QPalette::WindowText, Palette::of(this).red());
    m_failure->setPalette(p);
}

void WelcomeScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor backdrop = Palette::of(this).detail();
    // Slightly see-through: 3% of what lies beneath still shows.
    backdrop.setAlphaF(0.97);
    p.fillRect(rect(), backdrop);
}

}  // namespace zavora
