// The downloads detail (see DownloadsView.h).
#include "ZavoraUI/downloads/DownloadsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZavoraUI/downloads/DownloadButton.h"
#include "ZavoraUI/downloads/SessionsTable.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Rule.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

namespace {

// Lays out the download screen and keeps it in step with the store. Clicks go out to the store,
// and its change signals come back into `refresh`, which rebuilds the state of the button, the
// filters, the refusal text and the hidden-marks note from scratch. The rows take a separate path:
// `setRows` stores them, hands them to the table and then refreshes, because which marks count as
// shown depends on them. `startDownload` works from the same `marks` as the button, so the count
// drawn and the sessions fetched follow one rule.
QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Plain text keeps a `<` or `&` in the text, such as a refusal set later, from being read as
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    return l;
}

}  // namespace

DownloadsView::DownloadsView(DownloadsStore& store, Settings& settings, QWidget* parent)
    : QWidget(parent), m_store(store) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(24, 20, 24, 16);
    title->setSpacing(8);
    title->addWidget(
        label(QStringLiteral("Download"), Marca::sans(Fonts::title, QFont::Bold), this));
    title->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setToolTip(QStringLiteral("Parar o download (o que faltou continua \"Nova\")"));
    m_cancel->setFont(Fonts::sans(Fonts::body));
    m_cancel->setMinimumHeight(32);
    m_cancel->hide();
    title->addWidget(m_cancel);
    m_button = new DownloadButton(this);
    title->addWidget(m_button);
    column->addLayout(title);

    auto* rule = new QHBoxLayout;
    rule->setContentsMargins(24, 0, 24, 0);
    rule->addWidget(new Rule(this));
    column->addLayout(rule);

    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(24, 16, 24, 10);
    filters->setSpacing(8);
    filters->addWidget(
        label(QStringLiteral("Sessões"), Fonts::sans(Fonts::heading3, QFont::Bold), this));
    m_hiddenMarks = label(QString(), Fonts::sans(Fonts::label), this);
    m_hiddenMarks->setForegroundRole(QPalette::PlaceholderText);
    m_hiddenMarks->setContentsMargins(8, 3, 0, 0);
    m_hiddenMarks->hide();
    filters->addWidget(m_hiddenMarks);
    filters->addStretch(1);
    m_onlyNew = new CheckToggle(QStringLiteral("Somente novas"), this);
    m_validLaps = new CheckToggle(QStringLiteral("Somente voltas válidas"), this);
    filters->addWidget(m_onlyNew);
    filters->addSpacing(12);
    filters->addWidget(m_validLaps);
    column->addLayout(filters);

    auto* frame = new SessionsTableFrame(store, settings, this);
    m_tableFrame = frame;
    m_table = frame->table();
    m_loggerRefusal = label(QString(), Fonts::sans(Fonts::body), this);
    m_loggerRefusal->setForegroundRole(QPalette::PlaceholderText);
    m_loggerRefusal->setAlignment(Qt::AlignCenter);
    m_loggerRefusal->setWordWrap(true);
    m_loggerRefusal->hide();
    auto* body = new QHBoxLayout;
    body->setContentsMargins(24, 0, 24, 20);
    // The table frame and the refusal share this row; `refresh` shows one and hides the other, so
    // the visible one gets the whole space.
    body->addWidget(frame);
    body->addWidget(m_loggerRefusal);
    column->addLayout(body, 1);

    connect(m_cancel, &QPushButton::clicked, this, [this] { m_store.cancelDownload(); });
    connect(m_button, &QAbstractButton::clicked, this, &DownloadsView::startDownload);
    // `clicked` is emitted for the user's click but not for `setChecked`. With `toggled`, the
    // `setChecked` calls in `refresh` would write the flag back to the store.
    connect(m_onlyNew, &QAbstractButton::clicked, this,
            [this](bool on) { m_store.setOnlyNew(on); });
    connect(m_validLaps, &QAbstractButton::clicked, this,
            [this](bool on) { m_store.setOnlyValidLaps(on); });
    // The rows themselves come through setRows, which the host calls whenever the store's rows
    // change; a second refresh on the same change would only repeat the work.
    for (auto signal :
         {&DownloadsStore::isDownloadingChanged, &DownloadsStore::autoBusyChanged,
          &DownloadsStore::selectedSessionIDsChanged, &DownloadsStore::runRowIDsChanged,
          &DownloadsStore::onlyNewChanged, &DownloadsStore::onlyValidLapsChanged,
          &DownloadsStore::loggerRefusalChanged})
        connect(&store, signal, this, &DownloadsView::refresh);
    // The first pass runs while `m_rows` is still empty; the rows, and the marks among them, count
    // from the first `setRows` on.
    refresh();
}

void DownloadsView::setRows(const QList<SessionRow>& rows) {
    // Stored before `refresh`, which reads `m_rows` through `marks`; the other way round the
    // button would count against the old rows.
    m_rows = rows;
    m_table->setRows(rows);
    refresh();
}

ShownMarks DownloadsView::marks() const {
    // Computed anew on each call from the store's marks and the rows last handed in, so nothing
    // cached here can go stale. `shown` holds the ids a download takes, `hidden` feeds the note.
    return shownMarks(m_store.selectedSessionIDs(), m_store.sessions(), m_rows);
}

void DownloadsView::refresh() {
    const ShownMarks shown = marks();
    DownloadButtonInputs in;
    in.marked = int(shown.shown.size());
    in.isDownloading = m_store.isDownloading();
    in.autoBusy = m_store.autoBusy();
    in.hasRows = !m_store.sessions().isEmpty();
    in.newCount = m_store.newSessionCount();
    in.progress = m_store.overallProgress();
    const std::optional<QString> refused = m_store.loggerRefusal();
    in.loggersRefused = refused.has_value();
    // The button is off while a run goes and once all is downloaded. Pressed from the keyboard,
    // Qt would hand its focus to the next control, the "Somente novas" box, whose next Space
    // filters the table: the focus goes to the sessions table instead, where the run shows row by
    // row.
    const bool buttonHadFocus = m_button->hasFocus();
    // Disabling a focused button makes Qt move the focus on, which is why `buttonHadFocus` is read
    // before this call and not after it.
    m_button->setState(downloadButtonState(in));
    m_loggerRefusal->setText(refused ? loggerRefusalText(*refused) : QString());
    m_loggerRefusal->setVisible(refused.has_value());
    m_tableFrame->setVisible(!refused);
    // Comes after the table frame's visibility is set, since a hidden widget cannot take the
    // focus. With a refusal the table is hidden, so the focus is left to Qt.
    if (buttonHadFocus && !m_button->isEnabled() && !refused) Focus::moveTo(m_table, this);
    m_cancel->setVisible(in.isDownloading);
    // Writes the store's flag back into the box, so the box follows the store even when the flag
    // was changed elsewhere.
    m_onlyNew->setChecked(m_store.onlyNew());
    m_validLaps->setChecked(m_store.onlyValidLaps());
    const QString note = hiddenMarksText(shown.hidden);
    m_hiddenMarks->setText(note);
    m_hiddenMarks->setVisible(!note.isEmpty());
}

void DownloadsView::startDownload() {
    // Uses the state last given to the button, so the action matches what the user saw. The check
    // on `enabled` matters because this is a public slot and can be called without a click.
    const DownloadButtonState state = m_button->state();
    if (!state.enabled) return;
    if (state.downloadsMarked) {
        const QStringList ids = marks().shown;
        // A QCoro task starts at once and goes on after its Task object is destroyed, so letting
        // `running` go out of scope does not stop the run. Its summary is not read here; the
        // screen follows the run through the store's signals.
        QCoro::Task<DownloadRunSummary> running =
            m_store.downloadSelected(QSet<QString>(ids.cbegin(), ids.cend()));
        Q_UNUSED(running);
    } else {
        QCoro::Task<DownloadRunSummary> running = m_store.downloadNew();
        Q_UNUSED(running);
    }
}

void DownloadsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Palette::of(this).detail());
}

}  // namespace zavora
