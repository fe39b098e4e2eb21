// The session inspector (see DatabaseInspector.h).
#include "ZavoraUI/database/DatabaseInspector.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZavoraUI/database/DateTimeField.h"
#include "ZavoraUI/database/LapRules.h"
#include "ZavoraUI/database/LapToggleList.h"
#include "ZavoraUI/database/NotesBox.h"
#include "ZavoraUI/database/ScreenRules.h"
#include "ZavoraUI/kit/Banner.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"

namespace zavora {

namespace {

// Builds a side panel that edits the selected sessions through drafts. Each input writes its draft
// member (m_drafts, m_dateDraft, m_excluded) and records a mark in m_edited, and refresh() then
// derives titles, placeholders and button states from m_entries and those marks. save() hands only
// the marked parts to SessionDatabase, then either clears the marks and asks to close, or shows
// the error and keeps everything for another try. The widgets for the summary, date, laps and
// reveal button exist only when the panel was built for exactly one session, so their pointers may
// be null.
QLabel* plainLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// A frameless entry in a box of its own (card colour, rule outline, the accent while focused).
class EditBox : public QWidget {
public:
    // The box, not the line edit, draws the background, outline and focus ring. It therefore
    // filters the edit's events to learn when to repaint, and makes the edit's Base transparent so
    // that the card colour shows through.
    explicit EditBox(QLineEdit* edit, QWidget* parent) : QWidget(parent), m_edit(edit) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 6, 0);
        row->addWidget(edit);
        edit->setFrame(false);
        edit->setFont(Fonts::sans(Fonts::body));
        edit->installEventFilter(this);
        QPalette clear = edit->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(clear);
        setFixedHeight(28);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) update();
        // A palette change makes Base transparent again, so the box's colour keeps showing. The
        // nested setPalette ends the chain, because Qt ignores a palette equal to the current one.
        if (e->type() == QEvent::PaletteChange) {
            QPalette clear = m_edit->palette();
            clear.setColor(QPalette::Base, Qt::transparent);
            m_edit->setPalette(clear);
        }
        // The base filter returns false, so the edit still handles each event itself.
        return QWidget::eventFilter(o, e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        p.setPen(QPen(pal.rule(), 1));
        p.setBrush(pal.card());
        // A 1 px pen is centred on its path, so the half-pixel inset puts the outline on whole
        // pixels inside the widget: a 100 px wide box is stroked from 0.5 to 99.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        if (m_edit->hasFocus()) Paint::focusRing(p, QRectF(rect()).adjusted(-1, -1, 1, 1), 5, pal);
    }

private:
    QLineEdit* m_edit;
};

}  // namespace

// The summary of one session: a label column 86 px wide and the values, cut in the middle.
class InfoLines : public QWidget {
public:
    explicit InfoLines(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The rows are painted, not held in labels, so a screen reader gets them through the
    // accessible name, as "label: value; label: value". The height depends on the number of rows,
    // hence updateGeometry() before the repaint.
    void setRows(QList<InspectorRules::InfoRow> rows) {
        m_rows = std::move(rows);
        QStringList spoken;
        for (const auto& r : m_rows) spoken << r.label + QStringLiteral(": ") + r.value;
        setAccessibleName(spoken.join(QStringLiteral("; ")));
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const int h = QFontMetrics(Fonts::sans(Fonts::label)).height();
        const int n = int(m_rows.size());
        // There is one gap fewer than there are rows: 3 rows of 16 px need 3 * 16 + 2 * 5 = 58 px.
        // No rows must give 0, where the formula alone would give -5.
        return {240, n == 0 ? 0 : n * h + (n - 1) * 5};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Palette pal = Palette::of(this);
        const QFont labelFont = Fonts::sans(Fonts::label);
        const QFont valueFont = Fonts::sans(Fonts::label);
        const int h = QFontMetrics(labelFont).height();
        int y = 0;
        for (const auto& r : m_rows) {
            p.setFont(labelFont);
            p.setPen(pal.secondaryText());
            p.drawText(QRect(0, y, 86, h), Qt::AlignLeft | Qt::AlignVCenter, r.label);
            p.setFont(valueFont);
            p.setPen(pal.primaryText());
            // A row 270 px wide leaves 184 px for the value. The clamp keeps the width from going
            // negative when the widget is narrower than the label column.
            const int w = std::max(0, width() - 86);
            p.drawText(QRect(86, y, w, h), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(valueFont).elidedText(r.value, Qt::ElideMiddle, w));
            // This step has to match the 5 px gap in sizeHint(), because the fixed height comes
            // from there and a larger step would cut off the last row.
            y += h + 5;
        }
    }

private:
    QList<InspectorRules::InfoRow> m_rows;
};

// The identity, the drafts and the date draft are computed from m_entries, not from the moved-from
// parameter. Members are initialised in the order the class declares them, so m_entries has to
// stay declared before those three.
DatabaseInspector::DatabaseInspector(DownloadsStore& store, QList<DatabaseEntry> entries,
                                     QList<DatabaseEntry> all,
                                     std::shared_ptr<DesktopActions> desktop, QWidget* parent)
    : QFrame(parent),
      m_store(store),
      m_desktop(std::move(desktop)),
      m_entries(std::move(entries)),
      m_all(std::move(all)),
      m_identity(DatabaseRules::ids(m_entries)),
      m_drafts(InspectorRules::initialDrafts(m_entries)),
      m_dateDraft(InspectorRules::initialDate(m_entries, QDateTime::currentDateTime())) {
    // Decides once, for the panel's whole life, which blocks are built. With several sessions
    // m_summary, m_date, m_resetDateButton, m_fileDate, m_laps and m_reveal stay null.
    const bool one = m_entries.size() == 1;
    if (one) m_excluded = m_entries.first().excludedLaps();
    setFixedWidth(panelWidth);
    setAccessibleName(QStringLiteral("Etiquetas das sessões marcadas"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFocusPolicy(Qt::NoFocus);  // its fields take the keyboard, not the area
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(14);
    // The content widget was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Header: title and close.
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    m_title = plainLabel(QString(), Fonts::sans(16, QFont::Bold), false, content);
    m_close = new IconButton(QStringLiteral("xmark"), QStringLiteral("Fechar"), content);
    head->addWidget(m_title, 1);
    head->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(head);
    connect(m_close, &QAbstractButton::clicked, this, &DatabaseInspector::closeRequested);

    if (one) {
        m_summary = new InfoLines(content);
        column->addWidget(m_summary);
        column->addWidget(dateBlock());
    }
    column->addWidget(plainLabel(QStringLiteral("Etiquetas"),
                                 Fonts::sans(Fonts::body, QFont::DemiBold), true, content));
    // Each call also registers the field's line edit and menu button in m_edits and m_menus.
    // refresh() dereferences m_edits for every field in allFields, so this loop has to run before
    // it.
    for (DatabaseField f : allFields) column->addWidget(fieldBlock(f));

    auto* notesBlock = new QWidget(content);
    auto* notesColumn = new QVBoxLayout(notesBlock);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(4);
    notesColumn->addWidget(
        plainLabel(QStringLiteral("Notas"), Fonts::sans(Fonts::label), true, notesBlock));
    m_notes = new QPlainTextEdit(notesBlock);
    m_notes->setPlainText(m_drafts.notes);
    m_notes->setAccessibleName(QStringLiteral("Notas"));
    // Tab moves on to the next control instead of typing a tab character into the notes.
    m_notes->setTabChangesFocus(true);
    notesColumn->addWidget(new NotesBox(m_notes, 52, notesBlock));
    column->addWidget(notesBlock);
    // Connected after setPlainText() above, so filling in the initial notes does not count as an
    // edit. If the order were swapped, "Salvar" would be enabled on a fresh panel.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        m_drafts.notes = m_notes->toPlainText();
        mark(InspectorRules::notesMark);
    });

    if (one) {
        m_laps = new LapToggleList(m_entries.first(), m_excluded, content);
        column->addWidget(m_laps);
        // The session read by the lap list is kept because save() needs its timed laps beside the
        // excluded set. While it is empty, save() does not write the lap exclusions.
        connect(m_laps, &LapToggleList::sessionRead, this,
                [this](const std::optional<XRKSession>& s) { m_lapSession = s; });
        // The list sends the whole set of excluded laps, not a difference, so the draft is
        // replaced.
        connect(m_laps, &LapToggleList::excludedEdited, this, [this](const QSet<qint64>& e) {
            m_excluded = e;
            mark(InspectorRules::lapsMark);
        });
    }
    column->addStretch(1);

    // The save error, above the action bar.
    m_error = new Banner(QString(), Palette::of(this).red(), this);
    // Hidden until a save fails. errorText() relies on this flag to tell whether there is an error
    // to report.
    m_error->hide();
    auto* errorWrap = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(errorWrap);
    errorLayout->setContentsMargins(12, 0, 12, 8);
    errorLayout->addWidget(m_error);
    outer->addWidget(errorWrap);

    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    // paintEvent() finds this frame by its object name and draws the line at its position, so the
    // two strings have to agree.
    rule->setObjectName(QStringLiteral("rule"));
    outer->addWidget(rule);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(8);
    m_remove =
        new IconButton(QStringLiteral("trash"), InspectorRules::removeHelp(m_entries), this);
    bar->addWidget(m_remove);
    connect(m_remove, &QAbstractButton::clicked, this, &DatabaseInspector::removeRequested);
    if (one) {
        m_reveal = new IconButton(QStringLiteral("folder"),
                                  QStringLiteral("Mostrar no gerenciador de arquivos"), this);
        bar->addWidget(m_reveal);
        // The entry is read at the click, so it is the latest one given to setEntries(). Files
        // take precedence, the folder is used only when the plan lists no files, and with neither
        // of them nothing happens.
        connect(m_reveal, &QAbstractButton::clicked, this, [this] {
            if (m_entries.isEmpty() || !m_desktop) return;
            const RevealPlan plan = revealPlan(m_entries.first());
            if (!plan.files.isEmpty())
                m_desktop->showFiles(plan.files);
            else if (plan.folder)
                m_desktop->showFolder(*plan.folder);
        });
    }
    bar->addStretch(1);
    m_save = new HeaderButton(QStringLiteral("Salvar"), QString(), this);
    m_save->setMain(true);
    bar->addWidget(m_save);
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    outer->addLayout(bar);

    // These two go last because they use widgets created all through the constructor, among them
    // the title, the field edits, "Salvar" and the remove button.
    refreshSuggestions();
    refresh();
}

DatabaseInspector::~DatabaseInspector() = default;

// Returns a block without a parent, which the caller's layout adopts. It also sets m_date,
// m_resetDateButton and m_fileDate, which refresh() then keeps up to date.
QWidget* DatabaseInspector::dateBlock() {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->addWidget(
        plainLabel(QStringLiteral("Data e hora"), Fonts::sans(Fonts::label), true, block));
    head->addStretch(1);
    m_resetDateButton = new LinkButton(QStringLiteral("Usar a do arquivo"), block);
    m_resetDateButton->setFont(Fonts::sans(Fonts::small, QFont::Medium));
    head->addWidget(m_resetDateButton);
    column->addLayout(head);
    m_date = new DateTimeField(block);
    // The starting date goes in before dateEdited is connected, so it cannot be taken for an edit.
    m_date->setDate(m_dateDraft);
    column->addWidget(m_date);
    m_fileDate = plainLabel(QString(), Fonts::sans(Fonts::small), true, block);
    column->addWidget(m_fileDate);
    // Choosing a date cancels a pending reset, since save() looks at m_resetDate first and would
    // otherwise ignore the new date. The explicit refresh() is needed because mark() refreshes
    // only the first time a mark is added, while the reset button's visibility can change on later
    // edits too.
    connect(m_date, &DateTimeField::dateEdited, this, [this](const QDateTime& d) {
        m_dateDraft = d;
        m_resetDate = false;
        mark(InspectorRules::dateMark);
        refresh();
    });
    // The reset is only noted here and reaches the library in save(). When the file has no start
    // date the field keeps what it shows, but saving still drops the stored date, because save()
    // then goes by m_resetDate and not by the draft.
    connect(m_resetDateButton, &QAbstractButton::clicked, this, [this] {
        m_resetDate = true;
        if (const auto start = m_entries.first().record.session.startDate()) {
            m_dateDraft = *start;
            m_date->setDate(m_dateDraft);
        }
        mark(InspectorRules::dateMark);
        refresh();
    });
    return block;
}

// Makes the label, the entry and the menu of known values for one tag field. Typing and picking
// from the menu both end in fieldEdited(), so the draft, the mark and the dependent menus are
// updated in one place.
QWidget* DatabaseInspector::fieldBlock(DatabaseField f) {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(InspectorRules::label(f), Fonts::sans(Fonts::label), true, block));
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* edit = new QLineEdit(block);
    edit->setText(m_drafts.fields.value(f));
    edit->setAccessibleName(InspectorRules::label(f));
    row->addWidget(new EditBox(edit, block), 1);
    auto* menuButton = new QToolButton(block);
    menuButton->setAutoRaise(true);
    menuButton->setFixedSize(22, 28);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    menuButton->setIcon(Icons::icon(QStringLiteral("chevron.down")));
    menuButton->setToolTip(QStringLiteral("Usar um valor já cadastrado"));
    menuButton->setAccessibleName(QStringLiteral("Usar um valor já cadastrado"));
    auto* menu = new QMenu(menuButton);
    menuButton->setMenu(menu);
    // The menu is filled each time it opens, so it follows the latest entries and, for the kart
    // field, the championship typed so far. clear() deletes the actions of the previous opening,
    // which the menu owns.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, f] {
        menu->clear();
        const auto [first, second] = suggestions(f);
        for (const QString& s : first)
            connect(menu->addAction(s), &QAction::triggered, this, [this, f, s] {
                // setText() does not emit textEdited, so the draft has to be updated by the
                // explicit fieldEdited() call. Without it the text would show but never be saved.
                m_edits.value(f)->setText(s);
                fieldEdited(f, s);
            });
        // The separator appears only between two lists that both have entries, so it never stands
        // at an edge of the menu.
        if (!first.isEmpty() && !second.isEmpty()) menu->addSeparator();
        for (const QString& s : second)
            connect(menu->addAction(s), &QAction::triggered, this, [this, f, s] {
                m_edits.value(f)->setText(s);
                fieldEdited(f, s);
            });
    });
    row->addWidget(menuButton);
    column->addLayout(row);
    m_edits.insert(f, edit);
    m_menus.insert(f, menuButton);
    // textEdited fires for the user's typing and not for setText(), which keeps texts set by code
    // from marking the field.
    connect(edit, &QLineEdit::textEdited, this,
            [this, f](const QString& text) { fieldEdited(f, text); });
    connect(edit, &QLineEdit::returnPressed, this, [this] { save(); });
    return block;
}

// The kart field takes its values from the championship in the drafts, not from the stored one, so
// the offer changes before anything is saved. The other fields have a single list and an empty
// second one.
std::pair<QStringList, QStringList> DatabaseInspector::suggestions(DatabaseField f) const {
    SessionDatabase& db = m_store.database();
    if (f == DatabaseField::kart)
        return db.categorySuggestions(m_all, m_drafts.fields.value(DatabaseField::championship));
    return {db.suggestions(m_all, f), {}};
}

// The draft has to be stored before refreshSuggestions(), because suggestions() reads the
// championship from the drafts. An emptied field is an edit like any other: it is marked, and
// save() applies it as empty text.
void DatabaseInspector::fieldEdited(DatabaseField f, const QString& text) {
    m_drafts.fields.insert(f, text);
    mark(fieldRaw(f));
    if (f == DatabaseField::championship) refreshSuggestions();
    refresh();
}

// A mark says that something was touched, not that it differs: typing "A", then "AB", then "A"
// again leaves the field marked. Marks go away only when a save succeeds.
void DatabaseInspector::mark(const QString& what) {
    if (m_edited.contains(what)) return;
    m_edited.insert(what);
    refresh();
}

// Expects the same sessions as before: m_identity and the choice of single-session widgets are set
// only in the constructor. The line edits are not refilled, so text being typed survives the
// update.
void DatabaseInspector::setEntries(QList<DatabaseEntry> entries, QList<DatabaseEntry> all) {
    m_entries = std::move(entries);
    m_all = std::move(all);
    refreshSuggestions();
    refresh();
}

// A reason disables the remove button and replaces its help text; an empty string enables the
// button again and restores the usual help.
void DatabaseInspector::setRemovalBlocked(const QString& reason) {
    m_removalBlocked = reason;
    refresh();
}

// A menu button is disabled when both of its lists are empty, so no empty menu can be opened.
void DatabaseInspector::refreshSuggestions() {
    for (DatabaseField f : allFields) {
        const auto [first, second] = suggestions(f);
        if (QToolButton* b = m_menus.value(f)) b->setEnabled(!first.isEmpty() || !second.isEmpty());
    }
}

// Safe to repeat at will, since it only copies state into the widgets and never writes drafts or
// marks. With no entries it returns at once, because first() needs one, and the panel keeps its
// last texts.
void DatabaseInspector::refresh() {
    if (m_entries.isEmpty()) return;
    const bool one = m_entries.size() == 1;
    m_title->setText(InspectorRules::title(m_entries));
    if (m_summary) m_summary->setRows(InspectorRules::summary(m_entries.first()));
    if (one && m_date) {
        // The file's date and the reset button are shown only while a corrected date is stored and
        // no reset is pending. Clicking the reset button thus hides both before anything is saved,
        // and editing the date afterwards brings them back.
        const bool fixed = m_entries.first().dateFixed() && !m_resetDate;
        m_resetDateButton->setVisible(fixed);
        m_fileDate->setVisible(fixed);
        m_fileDate->setText(InspectorRules::fileDateLine(m_entries.first()));
    }
    for (DatabaseField f : allFields) {
        // The placeholder depends on the mark as well as on the stored values, so a field left
        // empty on purpose can read differently from one nobody touched.
        const bool mixed = InspectorRules::isMixed(m_entries, f);
        m_edits.value(f)->setPlaceholderText(
            InspectorRules::placeholder(f, mixed, m_edited.contains(fieldRaw(f))));
    }
    m_save->setEnabled(!m_edited.isEmpty());
    m_remove->setEnabled(m_removalBlocked.isEmpty());
    m_remove->setHelp(m_removalBlocked.isEmpty() ? InspectorRules::removeHelp(m_entries)
                                                 : m_removalBlocked);
}

// Returns false both when there is nothing to save and when the write failed; errorText() tells
// the two apart after a first attempt.
bool DatabaseInspector::save() {
    if (m_edited.isEmpty() || m_entries.isEmpty()) return false;
    SessionDatabase& db = m_store.database();
    QStringList keys;
    for (const DatabaseEntry& e : m_entries) keys.append(e.id());
    if (m_entries.size() == 1) {
        const QString key = keys.first();
        // Date and laps belong to one session, so they are written only for a single entry, each
        // through its own call. The tags follow in one update over all the keys.
        if (m_edited.contains(InspectorRules::dateMark)) {
            if (m_resetDate)
                db.setDate({key}, std::nullopt, std::nullopt);
            else
                db.setDate({key}, InspectorRules::dayText(m_dateDraft),
                           InspectorRules::clockText(m_dateDraft));
        }
        // The excluded laps are passed on together with the session's timed laps, so the mark
        // alone is not enough: the lap list must have delivered the session first.
        if (m_edited.contains(InspectorRules::lapsMark) && m_lapSession)
            db.setExcludedLaps(key, m_excluded, LapRules::timedLaps(*m_lapSession));
    }
    // The callback works on copies, so every session gets the same drafts and marks even if
    // something reached during the update changes the panel's members.
    const InspectorRules::Drafts drafts = m_drafts;
    const QSet<QString> edited = m_edited;
    db.update(keys, [&](SessionTags& t) { InspectorRules::apply(t, drafts, edited); });
    // Each save writes the whole library, so the last one tells whether everything is stored.
    if (const auto& error = db.lastSaveError()) {
        // The marks are left in place on this path, so "Salvar" stays enabled and a second attempt
        // sends the same edits. The colour is taken again because the palette may have changed
        // since the banner was made.
        m_error->setColor(Palette::of(this).red());
        m_error->setText(QStringLiteral("Não foi possível gravar as etiquetas. ") + *error);
        m_error->show();
        return false;
    }
    m_error->hide();
    // The marks are cleared before refresh() so that "Salvar" becomes disabled. closeRequested
    // goes last, and no member is used after it, as the receiver may close the panel in response.
    m_edited.clear();
    refresh();
    emit closeRequested();
    return true;
}

// These getters are defined here because the header only forward-declares the button classes, and
// converting to QAbstractButton* needs their full definitions.
QAbstractButton* DatabaseInspector::resetDateButton() const { return m_resetDateButton; }
QAbstractButton* DatabaseInspector::saveButton() const { return m_save; }
QAbstractButton* DatabaseInspector::removeButton() const { return m_remove; }
QAbstractButton* DatabaseInspector::revealButton() const { return m_reveal; }
QAbstractButton* DatabaseInspector::closeButton() const { return m_close; }
QString DatabaseInspector::errorText() const {
    // isHidden() reads the banner's own hidden flag, so the error is still reported while the
    // panel itself is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}
QString DatabaseInspector::title() const { return m_title->text(); }
QString DatabaseInspector::fileDateText() const {
    // The label does not exist when the panel was built for several sessions, hence the null
    // check.
    return m_fileDate && !m_fileDate->isHidden() ? m_fileDate->text() : QString();
}

void DatabaseInspector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    p.setPen(QPen(pal.rule(), 1));
    p.setBrush(pal.card());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // The separator's colour is taken from the palette at each paint, so it follows a theme change
    // without a style of its own.
    if (auto* rule = findChild<QFrame*>(QStringLiteral("rule"))) {
        const QRect r = rule->geometry();
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), pal.rule());
    }
}

}  // namespace zavora
