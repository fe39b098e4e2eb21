// The track maps section (see TrackMapsSection.h).
#include "ZavoraUI/database/maps/TrackMapsSection.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "ZavoraUI/database/maps/MapEditor.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "ZavoraUI/database/maps/ReferenceLapChooser.h"
#include "ZavoraUI/database/registry/RegistryLook.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/AddButton.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Dialogs.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/SessionPicker.h"
#include "analysis/LapAligner.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"
#include "maps/MapImagery.h"
#include "support/Clock.h"

namespace zavora {

namespace {

// Lists a track's stored maps and runs the work of creating, editing, duplicating and deleting
// them. Creating is a chain: pick a session, read it off the GUI thread, choose a lap, build a
// map, then edit and save it. Each step hands over through a member: m_creating marks a running
// read, m_pending holds a result that arrived while a sheet was open, and m_next holds what
// follows a sheet once it closes. The rows are rebuilt whole when the database reports a change,
// and refresh derives the button and the error line from the state.
const QString newTitle = QStringLiteral("Novo mapa a partir de uma sessão");
const QString readingTitle = QStringLiteral("Lendo a sessão…");

// A one-line plain text that ends in "…" where its room ends (never a word cut short); the
// whole text stays the label's text.
class EndCut : public QLabel {
public:
    EndCut(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(0);
        // With the width ignored the layout may make the label narrower than its text, and
        // paintEvent then shortens what is drawn.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Painting replaces QLabel's own, so the foreground role has to be applied here for
        // setForegroundRole to have an effect.
        p.setPen(palette().color(foregroundRole()));
        const QRect r = contentsRect();
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

// One stored map: its icon, name and detail line, and its menu.
class MapRow : public QFrame {
public:
    // The row and its menu actions each keep a copy of the map as it was when the row was made; a
    // changed map reaches them through a rebuild. The section must outlive the row, which calls it
    // through a plain pointer.
    MapRow(const TrackMap& map, TrackMapsSection* section, QWidget* parent)
        : QFrame(parent), m_map(map), m_section(section) {
        setObjectName(QStringLiteral("mapa"));
        setProperty("mapa", map.id);  // which map the row shows (focus kept across rebuilds)
        setFocusPolicy(Qt::StrongFocus);
        // Read as a button (Return opens the sector editor), not as a bare "frame".
        AccessibleRole::set(this, QAccessible::Button);
        setAccessibleName(map.name);
        setAccessibleDescription(MapRules::rowDetail(map));
        setToolTip(QStringLiteral("Clique duas vezes para editar os setores"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setFixedSize(16, 16);
        icon->setObjectName(QStringLiteral("icone"));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new EndCut(map.name, this);
        name->setFont(Fonts::sans(Fonts::body, QFont::DemiBold));
        auto* detail = new EndCut(MapRules::rowDetail(map), this);
        detail->setFont(Fonts::sans(Fonts::small));
        detail->setForegroundRole(QPalette::PlaceholderText);
        detail->setToolTip(MapRules::rowDetail(map));
        detail->setObjectName(QStringLiteral("detalhe"));
        texts->addWidget(name);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto* more = new QToolButton(this);
        more->setObjectName(QStringLiteral("menuDoMapa"));
        more->setAutoRaise(true);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setIcon(Icons::icon(QStringLiteral("ellipsis.circle")));
        // Hides the arrow Qt adds to a tool button that has a menu.
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        more->setToolTip(QStringLiteral("Ações do mapa"));
        more->setAccessibleName(more->toolTip());
        // Parented to the button because setMenu does not take ownership.
        auto* menu = new QMenu(more);
        QObject::connect(menu->addAction(QStringLiteral("Editar setores…")), &QAction::triggered,
                         section, [section, map] { section->edit(map); });
        QObject::connect(menu->addAction(QStringLiteral("Duplicar")), &QAction::triggered, section,
                         [section, map] { section->duplicate(map); });
        menu->addSeparator();
        QObject::connect(menu->addAction(QStringLiteral("Excluir…")), &QAction::triggered, section,
                         [section, map] { section->requestDelete(map); });
        more->setMenu(menu);
        row->addWidget(more);
        recolour();
    }

    void recolour() {
        if (auto* icon = findChild<QLabel*>(QStringLiteral("icone")))
            icon->setPixmap(Icons::pixmap(QStringLiteral("map"), 16, Palette::orange(),
                                          devicePixelRatioF()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Palette pal = Palette::of(this);
        RegistryLook::box(p, QRectF(rect()), pal.detail(), pal);
        if (hasFocus()) CardLook::paintFocus(p, QRectF(rect()), RegistryLook::radius);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { m_section->edit(m_map); }
    // Handles both Return and the keypad's Enter; other keys go on to the base class.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            m_section->edit(m_map);
            return;
        }
        QFrame::keyPressEvent(e);
    }

private:
    TrackMap m_map;
    TrackMapsSection* m_section;
};

}  // namespace

// A null imagery or clock falls back to the shared one. The store, the settings and whatever is
// passed for these two are held by reference and must outlive the section.
TrackMapsSection::TrackMapsSection(DownloadsStore& store, Settings& settings, QString track,
                                   QWidget* parent, MapImagery* imagery, Clock* clock)
    : QWidget(parent), m_store(store), m_settings(settings), m_track(std::move(track)),
      m_imagery(imagery ? *imagery : MapImagery::shared()),
      m_clock(clock ? *clock : Clock::system()), m_reader(&TrackMapsSection::readOffThread) {
    // Rows and panels made later (again) read where they are shown, not at the end of the Tab
    // round.
    Focus::keepReadingOrder(this);
    setObjectName(QStringLiteral("mapasDaPista"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QLabel(QStringLiteral("Mapas da pista"), this);
    header->setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
    header->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(header);
    m_empty = new QLabel(QStringLiteral("Nenhum mapa ainda. Crie a partir de uma sessão: o app usa a "
                                        "melhor volta como traçado e sugere um setor por curva."),
                         this);
    m_empty->setWordWrap(true);
    m_empty->setFont(Fonts::sans(Fonts::small));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_empty);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    column->addLayout(m_rows);
    m_new = new AddButton(newTitle, this);
    m_new->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_new);
    m_errorLine = new QWidget(this);
    auto* errorRow = new QHBoxLayout(m_errorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    m_errorIcon = new QLabel(m_errorLine);
    m_errorIcon->setFixedSize(13, 13);
    m_errorText = new QLabel(m_errorLine);
    m_errorText->setObjectName(QStringLiteral("erro"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(Fonts::sans(Fonts::small));
    errorRow->addWidget(m_errorIcon, 0, Qt::AlignTop);
    errorRow->addWidget(m_errorText, 1);
    column->addWidget(m_errorLine);

    connect(m_new, &QAbstractButton::clicked, this, &TrackMapsSection::pick);
    connect(&store.database(), &SessionDatabase::mapsChanged, this, &TrackMapsSection::rebuildRows);
    // The offered sessions are worked out again here and cached as a flag, so refresh need not
    // filter the whole library each time.
    connect(&store, &DownloadsStore::indexRevisionChanged, this, [this] {
        m_offerable = !sessions().isEmpty();
        refresh();
    });
    // Set before rebuildRows, which ends up in refresh and reads the flag there.
    m_offerable = !sessions().isEmpty();
    rebuildRows();
}

TrackMapsSection::~TrackMapsSection() = default;

// An empty reader restores the default one. A read already under way is not affected.
void TrackMapsSection::setReader(Reader reader) {
    m_reader = reader ? std::move(reader) : Reader(&TrackMapsSection::readOffThread);
}

// The task captures its own copy of the entry, since the caller's reference may be gone before the
// worker runs.
QFuture<AnalysisRead> TrackMapsSection::readOffThread(const DatabaseEntry& entry) {
    return QtConcurrent::run([entry] {
        // The map may come from any lap: the entry's excluded laps do not count here.
        AnalysisRead read = AnalysisState::readNow(entry, std::nullopt, {});
        // A failed read carries no data, so it is checked before it is touched.
        if (read.data) read.data->excluded.clear();
        return read;
    });
}

QList<TrackMap> TrackMapsSection::maps() const { return m_store.database().mapsFor(m_track); }

QList<DatabaseEntry> TrackMapsSection::sessions() const {
    return MapRules::offered(m_store.databaseEntries());
}

// Finds the rows by object name among the section's direct children, so rows must be parented to
// the section itself and keep that name.
QList<QWidget*> TrackMapsSection::rowWidgets() const {
    return findChildren<QWidget*>(QStringLiteral("mapa"), Qt::FindDirectChildrenOnly);
}

// Notes which map has the focus, retires the old rows, makes new ones and then hands the focus on.
// The focus must be looked up first, because hiding a row moves it.
void TrackMapsSection::rebuildRows() {
    // The row with the keyboard focus (or the one that had it before a sheet or an alert took
    // it): its map's new row takes it back, else the row now in its place, else the new-map
    // button. Hiding the old row would hand the focus to whatever comes next in the window.
    std::optional<QUuid> focused;
    qsizetype focusedAt = -1;
    const QList<QWidget*> old = rowWidgets();
    if (const QWidget* f = window()->focusWidget()) {
        for (qsizetype i = 0; i < old.size(); ++i)
            if (old[i] == f || old[i]->isAncestorOf(f)) {
                focused = old[i]->property("mapa").toUuid();
                focusedAt = i;
            }
    }
    for (QWidget* row : old) {
        row->hide();
        // A row lives until the event loop deletes it; without its name, rowWidgets no longer
        // finds it.
        row->setObjectName(QString());
        // Deletion is deferred because the change may have been started by the row's own menu or
        // key handler, which still has to return.
        row->deleteLater();
    }
    const QList<TrackMap> list = maps();
    QList<QWidget*> rows;
    for (const TrackMap& m : list) {
        rows.append(new MapRow(m, this, this));
        m_rows->addWidget(rows.back());
    }
    m_empty->setVisible(list.isEmpty());
    refresh();
    // A map just saved from a sheet opened here (a new one) takes the keyboard, as its row.
    if (const std::optional<QUuid> saved = std::exchange(m_focusSaved, std::nullopt);
        saved && !focused) {
        const QWidget* f = window()->focusWidget();
        // Focus held by a control outside this section is left where it is.
        if (!f || f == this || isAncestorOf(f)) focused = saved;
    }
    if (!focused) return;
    QWidget* next = nullptr;
    for (QWidget* row : rows)
        if (row->property("mapa").toUuid() == *focused) next = row;
    if (!next && !rows.isEmpty() && focusedAt >= 0)
        next = rows[std::min(focusedAt, rows.size() - 1)];
    if (!next) next = m_new;
    // A new row is shown from the event loop (the layout shows it later); the focus is given once
    // it is, so the window has it on its way back from a sheet or an alert.
    Focus::moveTo(next, this);
}

void TrackMapsSection::refresh() {
    m_new->setText(m_creating ? readingTitle : newTitle);
    m_new->setAccessibleName(m_new->text());
    // While the session is read the button stays enabled (a press does nothing then): disabled,
    // it would hand the keyboard to the next control of the window, the track's "Excluir".
    m_new->setEnabled(m_creating || m_offerable);
    m_new->update();
    m_errorText->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
    const Palette pal = Palette::of(this);
    // The colour is set on the label's own palette, so the palette change event goes to the label
    // and does not bring changeEvent here back to refresh.
    QPalette p = m_errorText->palette();
    p.setColor(QPalette::WindowText, pal.red());
    m_errorText->setPalette(p);
    m_errorIcon->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.circle.fill"), 13, pal.red(),
                                         devicePixelRatioF()));
}

// The error's text colour and icon are fixed when refresh runs, so a switch of palette has to run
// it again.
void TrackMapsSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

// Does nothing while a session is being read or the picker is still open, which keeps it to one of
// each.
void TrackMapsSection::pick() {
    if (m_creating || m_picker) return;
    auto* pop = new SessionPickerPopover(sessions(), {}, this);
    m_picker = pop;
    connect(pop->picker(), &SessionPicker::picked, this, [this](const DatabaseEntry& entry) {
        // The popover is closed before the read begins.
        if (m_picker) m_picker->close();
        create(entry);
    });
    pop->popup(m_new);
}

// The coroutine starts running at the call and carries on after the task object is dropped, so
// nothing waits for it here; its outcome arrives through read.
void TrackMapsSection::create(const DatabaseEntry& entry) {
    if (m_creating) return;
    QCoro::Task<> reading = read(entry);
    Q_UNUSED(reading);
}

// Takes the entry by value because the coroutine outlives the caller's reference. The state is set
// before the first suspension, so a second create is refused from then on.
QCoro::Task<> TrackMapsSection::read(DatabaseEntry entry) {
    m_creating = true;
    m_error.reset();
    refresh();
    // The section can be destroyed while the read is suspended. After the await, no member may be
    // touched until this pointer has been tested.
    QPointer<TrackMapsSection> self(this);
    QFuture<AnalysisRead> future = m_reader(entry);
    AnalysisRead result = co_await future;
    if (!self) co_return;  // the section is gone: nothing to show it in
    m_creating = false;
    if (m_sheet) {
        // A sheet opened during the read (a stored map's editor): it keeps its edits, and the
        // chooser waits until it closes.
        m_pending = Read{std::move(entry), std::move(result)};
        refresh();
        co_return;
    }
    apply(Read{std::move(entry), std::move(result)});
}

// Ends in one of three ways: no data shows the reader's message or a general one, data without
// laps shows its own message, and anything else opens the chooser. read has already cleared any
// earlier error.
void TrackMapsSection::apply(Read read) {
    if (!read.result.data) {
        m_error = read.result.error.isEmpty() ? QStringLiteral("Não foi possível ler a sessão.")
                                              : read.result.error;
    } else if (read.result.data->laps().empty()) {
        m_error = QStringLiteral("Esta sessão não tem uma volta completa com GPS.");
    } else {
        refresh();
        // The data is moved out of the result and shared as const, since the chooser and the
        // handler of its signal both hold it.
        openChooser(read.entry, std::make_shared<const AnalysisData>(std::move(*read.result.data)));
        return;
    }
    refresh();
}

// The common way to open a sheet. finished is connected before open, which returns at once, so
// everything that follows a sheet has to go through sheetClosed.
void TrackMapsSection::present(MapSheetDialog* sheet, const QString& id) {
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    m_sheetId = id;
    connect(sheet, &QDialog::finished, this, &TrackMapsSection::sheetClosed);
    sheet->open();
    emit sheetChanged();
}

void TrackMapsSection::openChooser(const DatabaseEntry& entry,
                                   std::shared_ptr<const AnalysisData> data) {
    auto* chooser = new ReferenceLapChooser(entry, data, m_store.database().mapOffset(m_track),
                                            m_settings, m_imagery, m_clock, this);
    // The chooser emits this before it accepts, so the map is built now but the next step is
    // parked in m_next. The editor then opens from sheetClosed rather than on top of the chooser.
    // Cancelling leaves m_next empty.
    connect(chooser, &ReferenceLapChooser::created, this, [this, entry, data](std::int64_t lap) {
        const TrackMap map = newMap(entry, *data, lap);
        m_next = [this, map] {
            // newMap returns a map without points when no line could be made; the user gets a
            // message instead of an editor.
            if (map.points.size() < 2) {
                m_error = QStringLiteral("Não deu para traçar um mapa com essa volta. Escolha outra.");
                refresh();
                return;
            }
            openEditor(map);
        };
    });
    present(chooser, MapRules::sheetId(entry));
}

void TrackMapsSection::openEditor(const TrackMap& map) {
    auto* editor = new MapEditor(map, &m_store.database(), m_settings, m_imagery, m_clock, this);
    connect(editor, &MapEditor::saved, this, [this](const TrackMap& edited) {
        // Set before saving, so that a rebuild caused by the save finds it.
        m_focusSaved = edited.id;
        m_store.database().saveMap(edited);
    });
    present(editor, MapRules::sheetId(map));
}

// The sheet's state is cleared first because the steps below may present another sheet and set it
// again. The follow-up of the closed sheet goes ahead of a held read.
void TrackMapsSection::sheetClosed() {
    m_sheet = nullptr;
    m_sheetId.clear();
    emit sheetChanged();
    // Emptied before it is called, since the step may open a sheet that sets or uses m_next in
    // turn.
    if (auto next = std::exchange(m_next, nullptr)) {
        next();
        return;
    }
    if (auto held = std::exchange(m_pending, std::nullopt)) apply(std::move(*held));
}

// Ignored while a sheet is open, so a second one is not stacked on it. A line needs two points, so
// a map with fewer gets a message instead.
void TrackMapsSection::edit(const TrackMap& map) {
    if (m_sheet) return;
    if (map.points.size() < 2) {
        m_error = QStringLiteral("O mapa \"") + map.name +
                  QStringLiteral("\" não tem traçado. Crie outro a partir de uma sessão.");
        refresh();
        return;
    }
    openEditor(map);
}

void TrackMapsSection::duplicate(const TrackMap& map) { m_store.database().duplicateMap(map.id); }

// One confirmation at a time. The box opens without blocking and the deletion happens in its
// signal, with just the id captured.
void TrackMapsSection::requestDelete(const TrackMap& map) {
    if (m_confirmation) return;
    QMessageBox* box = Alerts::make(this, MapRules::deleteTitle(map.name),
                                    MapRules::deleteTitle(map.name),
                                    QStringLiteral("As sessões não mudam; só esta versão do mapa some."),
                                    QMessageBox::Warning);
    QPushButton* del = box->addButton(QStringLiteral("Excluir"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Return and Escape both lead to cancelling, so deleting takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, del, id = map.id](QAbstractButton* b) {
        // buttonClicked fires for both buttons, so the one pressed has to be compared.
        if (b == del) m_store.database().deleteMap(id);
    });
    box->open();
}

// Tries the averaged line first, then the lap's own trace, and otherwise returns a map without
// points. Exceptions from either building step are caught here, so callers test the number of
// points. Nothing is stored: that waits for the editor's save.
TrackMap TrackMapsSection::newMap(const DatabaseEntry& entry, const AnalysisData& data,
                                  std::int64_t lap) const {
    SessionDatabase& db = m_store.database();
    // Counts the maps stored before this one: with two on the track, newName is given 2.
    const qsizetype count = db.mapsFor(m_track).size();
    std::optional<LapTrace> line;
    try {
        line = TrackLine::average(data, lap);
    } catch (const std::exception&) {
        line.reset();
    }
    if (!line) {
        const auto own = data.traces.find(lap);
        if (own != data.traces.end()) line = own->second;
    }
    // Without a line: a map without points, which the editor refuses to open.
    TrackMap empty;
    empty.id = QUuid::createUuid();
    empty.track = m_track;
    empty.name = QStringLiteral("Mapa");
    if (!line) return empty;
    try {
        // The callback looks up a stored name for each corner by its position on this track, so a
        // new map can reuse names the database already has.
        return TrackMap::make(m_track, MapRules::newName(count), MapRules::newSource(entry, lap),
                              *line, data, [&db, this](const TrackCorner&, const GeoPoint& at) {
                                  return db.cornerName(m_track, at.lat, at.lon);
                              });
    } catch (const std::exception&) {
        return empty;
    }
}

}  // namespace zavora
