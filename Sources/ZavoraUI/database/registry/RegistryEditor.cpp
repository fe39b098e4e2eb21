// The registry editor panel (see RegistryEditor.h).
#include "ZavoraUI/database/registry/RegistryEditor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ZavoraUI/database/NotesBox.h"
#include "ZavoraUI/database/maps/TrackMapsSection.h"
#include "ZavoraUI/database/registry/CategoryRows.h"
#include "ZavoraUI/database/registry/RegistryData.h"
#include "ZavoraUI/database/registry/RegistryLook.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Dialogs.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PlainLabel.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"

namespace zavora {

namespace {

// A block of the statistics row: the label over the figure.
QWidget* figure(const QString& label, QLabel* value, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainLabel(label, Fonts::sans(Fonts::small), block, true));
    // The value label comes in without a parent; the block takes ownership of it here.
    value->setParent(block);
    value->setFont(Fonts::mono(Fonts::heading3, QFont::Bold));
    column->addWidget(value);
    return block;
}

}  // namespace

// `m_savedName` is read from `m_draft`, not from the moved-from `record`, so the class has to
// declare `m_draft` before it: members are initialised in declaration order. The saved name stays
// apart from the draft because the draft's name changes with each key typed.
RegistryEditor::RegistryEditor(RegistryData& data, Settings& settings, RegistryItem record,
                               bool isNew, RegistryStats stats, QWidget* parent)
    : QFrame(parent), m_data(data), m_spec(data.spec()), m_draft(std::move(record)),
      m_isNew(isNew), m_stats(stats), m_savedName(RegistryItems::name(m_draft)) {
    setObjectName(QStringLiteral("editorDeCadastro"));
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // `buildForm` also creates the title, the error line and the field widgets. It has to run
    // before `recolour()` and before the opening state is noted below.
    scroll->setWidget(buildForm(settings));
    column->addWidget(scroll, 1);

    // The line and the button bar sit under the scroll area, not inside it, so the buttons stay in
    // view however long the form is.
    column->addWidget(new RegistryLook::Hairline(this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(8);
    // A record not yet stored has nothing to delete, so it gets no such button; `recolour` tests
    // `m_delete` for this case.
    if (!m_isNew) {
        auto* del = new HeaderButton(QStringLiteral("Excluir"), QString(), this);
        del->setDestructive(true);
        del->setObjectName(QStringLiteral("excluir"));
        del->setAccessibleDescription(QStringLiteral("Excluir este cadastro"));
        m_delete = del;
        bar->addWidget(del);
        connect(del, &QAbstractButton::clicked, this, &RegistryEditor::requestDelete);
    }
    bar->addStretch(1);
    auto* main = new MainButton(m_isNew ? QStringLiteral("Cadastrar") : QStringLiteral("Salvar"), this);
    m_main = main;
    bar->addWidget(main);
    column->addLayout(bar);
    connect(main, &QAbstractButton::clicked, this, [this] { save(); });
    recolour();
    // The state at opening, which `keyPressEvent` compares with. The category rows are noted
    // separately because they live in their widget, not in the draft, until they are saved.
    m_opened = m_draft;
    if (m_categories) m_openedRows = m_categories->rows();
}

void RegistryEditor::keyPressEvent(QKeyEvent* event) {
    // Escape that no field used (a category being renamed takes its own) closes the editor as
    // its close button does, unless something was typed: a key does not drop edits.
    const bool untouched =
        m_draft == m_opened && (!m_categories || m_categories->rows() == m_openedRows);
    // The test compares values, not keystrokes: typing a letter and deleting it again leaves the
    // editor untouched, and Escape still closes it. With Shift or another modifier the key goes on
    // to QFrame.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && untouched) {
        event->accept();
        emit closeRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Builds the scrolled part from top to bottom: title row, figures, one block per field of the
// spec, maps, error line. The figures, the rename hint and the maps are only for stored records.
// The form has no parent here; the scroll area takes it over in the constructor.
QWidget* RegistryEditor::buildForm(Settings& settings) {
    auto* form = new QWidget;
    form->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // A long name is cut with "…" beside the close button (the whole name is in its field).
    m_title = new ElidedLabel(QString(), form);
    m_title->setFont(Fonts::sans(Fonts::bodyLarge + 2, QFont::Bold));
    m_title->setObjectName(QStringLiteral("titulo"));
    // With an ignored width the layout does not ask for room for the whole text, so a long name
    // cannot push the close button out of the fixed-width panel.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(m_title, 1);
    auto* close = new IconButton(QStringLiteral("xmark"), QStringLiteral("Fechar"), form);
    close->setFocusPolicy(Qt::StrongFocus);
    m_close = close;
    header->addWidget(close);
    column->addLayout(header);
    connect(close, &QAbstractButton::clicked, this, &RegistryEditor::closeRequested);

    if (!m_isNew) {
        auto* stats = new QHBoxLayout;
        stats->setSpacing(14);
        stats->addWidget(figure(QStringLiteral("Sessões"),
                                new QLabel(QString::number(m_stats.sessions)), form));
        // Kept as a member, unlike the sessions figure, because `recolour` gives it its own
        // colour.
        m_best = new QLabel(RegistryRules::bestLap(m_stats.bestLapMs));
        m_best->setObjectName(QStringLiteral("melhorVolta"));
        stats->addWidget(figure(QStringLiteral("Melhor volta"), m_best, form));
        stats->addStretch(1);
        auto* show = new HeaderButton(QStringLiteral("Ver sessões"), QString(), form);
        show->setEnabled(m_stats.sessions > 0);
        m_showSessions = show;
        stats->addWidget(show, 0, Qt::AlignVCenter);
        column->addLayout(stats);
        connect(show, &QAbstractButton::clicked, this, &RegistryEditor::showSessionsRequested);
    }

    for (const RegistryField& f : std::as_const(m_spec.fields)) column->addWidget(fieldBlock(f, form));

    if (!m_isNew)
        column->addWidget(plainLabel(QStringLiteral("Renomear atualiza as sessões com o nome antigo."),
                                Fonts::sans(Fonts::small), form, true));

    if (!m_isNew && m_spec.kind == RegistryKind::tracks) {
        column->addSpacing(4);
        column->addWidget(new RegistryLook::Hairline(form));
        column->addSpacing(4);
        // The section gets the saved name, as a name being typed is not in the library until the
        // record is saved.
        m_maps = new TrackMapsSection(m_data.store(), settings, m_savedName, form);
        column->addWidget(m_maps);
    }

    // Built hidden and kept in the layout; `showError` fills and shows it when a save is refused.
    m_errorLine = new QWidget(form);
    auto* errorRow = new QHBoxLayout(m_errorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    m_errorIcon = new QLabel(m_errorLine);
    m_errorIcon->setFixedSize(13, 13);
    m_errorText = plainLabel(QString(), Fonts::sans(Fonts::label, QFont::Medium), m_errorLine);
    m_errorText->setObjectName(QStringLiteral("erro"));
    m_errorText->setWordWrap(true);
    // Aligned to the top so the icon stays beside the first line when a long message wraps.
    errorRow->addWidget(m_errorIcon, 0, Qt::AlignTop);
    errorRow->addWidget(m_errorText, 1);
    m_errorLine->hide();
    column->addWidget(m_errorLine);
    // Takes up the spare height, so the blocks of a short form stay together at the top instead of
    // spreading out.
    column->addStretch(1);

    m_title->setText(RegistryRules::editorTitle(m_spec, m_isNew, RegistryItems::name(m_draft)));
    return form;
}

// Picks one of three shapes: the category rows for a championship's "category", a text area for a
// multiline field, and a line edit for the rest. The text fields write each edit into `m_draft`
// through the field's own `set`, so `save()` reads the draft and not the widgets. The category
// rows are the exception and are read from their widget on saving.
QWidget* RegistryEditor::fieldBlock(const RegistryField& field, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* caption = plainLabel(RegistryRules::caption(field), Fonts::sans(Fonts::label), block, true);
    column->addWidget(caption);
    const bool championship = m_spec.kind == RegistryKind::championships;

    if (championship && field.id == u"category") {
        // The draft must hold the record type of the spec's kind; `std::get` throws if it does
        // not.
        const auto& c = std::get<ChampionshipRecord>(m_draft);
        // A championship not yet saved has no sessions (its empty name would match every session
        // without one): it lists its declared categories and counts nothing.
        const QList<DatabaseEntry> none;
        // For a stored championship the sessions come straight from the store, as they do in
        // `RegistryData::saveChampionship`, and not from the page's last read, which may be
        // waiting for a reload.
        const QList<DatabaseEntry>& entries = m_isNew ? none : m_data.store().databaseEntries();
        m_categories = new CategoryRows(
            RegistryRules::categoryRows(SessionDatabase::categories(c, entries)), block);
        column->addWidget(m_categories);
        return block;
    }
    if (field.multiline) {
        auto* area = new QPlainTextEdit(block);
        area->setTabChangesFocus(true);
        // Filled before `textChanged` is connected: that signal also fires for text set by code,
        // and would write the draft back while the form is being built.
        area->setPlainText(field.get(m_draft));
        area->setAccessibleName(field.title);
        m_areas.insert(field.id, area);
        caption->setBuddy(area);
        column->addWidget(new NotesBox(area, 60, block));
        connect(area, &QPlainTextEdit::textChanged, this,
                [this, area, set = field.set] { set(m_draft, area->toPlainText()); });
        return block;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* edit = new QLineEdit(block);
    edit->setPlaceholderText(field.placeholder.isEmpty() ? field.title : field.placeholder);
    edit->setText(field.get(m_draft));
    edit->setAccessibleName(field.title);
    caption->setBuddy(edit);
    m_lines.insert(field.id, edit);
    row->addWidget(edit, 1);
    const bool isName = field.id == u"name";
    // `textEdited` fires only for the user's own typing, not for `setText`. `set` is copied into
    // the lambda, so the slot does not depend on the `field` reference after this method returns.
    connect(edit, &QLineEdit::textEdited, this, [this, set = field.set, isName](const QString& t) {
        set(m_draft, t);
        if (isName) m_title->setText(RegistryRules::editorTitle(m_spec, m_isNew, t));
    });
    // Return saves from a line edit only; in a text area it starts a new line.
    connect(edit, &QLineEdit::returnPressed, this, [this] { save(); });

    // The menu is a shortcut: the field still takes free text, so a track without a record can be
    // typed. The names are read once, when the form is built.
    if (championship && field.id == u"track") {
        auto* menuButton = new QToolButton(block);
        menuButton->setIcon(Icons::icon(QStringLiteral("chevron.down")));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        menuButton->setFixedWidth(22);
        menuButton->setToolTip(QStringLiteral("Escolher uma pista cadastrada"));
        menuButton->setAccessibleName(menuButton->toolTip());
        auto* menu = new QMenu(menuButton);
        QStringList names;
        for (const TrackRecord& t : m_data.database().tracks()) names.append(t.name);
        // Plain ordering of the code points, upper case before lower case.
        std::sort(names.begin(), names.end());
        for (const QString& name : names) {
            QAction* a = menu->addAction(name);
            // `setText` does not emit `textEdited`, so the draft has to be written here as well;
            // otherwise the field would show the chosen track while the save kept the old one.
            connect(a, &QAction::triggered, this, [this, edit, set = field.set, name] {
                edit->setText(name);
                set(m_draft, name);
            });
        }
        menuButton->setMenu(menu);
        menuButton->setEnabled(!names.isEmpty());
        m_trackMenu = menuButton;
        row->addWidget(menuButton);
    }
    column->addLayout(row);
    return block;
}

// Null for an id without a line edit, such as a multiline field or a championship's category rows.
QLineEdit* RegistryEditor::lineEdit(const QString& fieldId) const { return m_lines.value(fieldId); }

QPlainTextEdit* RegistryEditor::textArea(const QString& fieldId) const {
    return m_areas.value(fieldId);
}

void RegistryEditor::focusFirstField() {
    if (QLineEdit* name = lineEdit(QStringLiteral("name"))) name->setFocus(Qt::OtherFocusReason);
}

// Hands the draft to the library and passes on the record it returns, which can differ from the
// draft because the library trims the name. On a `RegistryError` the draft and the fields stay as
// typed, the message is shown and the result is false. Other exceptions pass through to the
// caller.
bool RegistryEditor::save() {
    try {
        RegistryItem stored;
        // Only a championship has rows beside its draft, and those must be saved together with it;
        // the other kinds go through the plain save.
        if (const auto* c = std::get_if<ChampionshipRecord>(&m_draft); c && m_categories)
            stored = m_data.saveChampionship(*c, m_categories->rows());
        else
            stored = m_data.save(m_draft);
        // Clears the message of an earlier refused save before listeners hear of the success.
        m_error.reset();
        showError();
        emit saved(stored);
        return true;
    } catch (const RegistryError& e) {
        m_error = e.errorDescription();
        showError();
        return false;
    }
}

void RegistryEditor::showError() {
    m_errorText->setText(m_error.value_or(QString()));
    // Visibility follows `m_error` itself, not its text, so an error with an empty description
    // still shows the icon.
    m_errorLine->setVisible(m_error.has_value());
    recolour();
}

void RegistryEditor::requestDelete() {
    // While a confirmation is open, a further request does nothing, so two boxes cannot stack.
    if (m_isNew || m_confirmation) return;
    // Names the record as it is stored, not as it may have been retyped in the draft.
    QMessageBox* box = Alerts::make(this, RegistryRules::deleteTitle(m_spec, m_savedName),
                                    RegistryRules::deleteTitle(m_spec, m_savedName),
                                    RegistryRules::deleteMessage(m_stats.sessions),
                                    QMessageBox::Warning);
    QPushButton* del = box->addButton(QStringLiteral("Excluir"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Cancelar is both the default and the escape button, so a Return or Escape pressed by habit
    // keeps the record.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, del](QAbstractButton* b) {
        if (b == del) confirmDelete();
    });
    // Kept (Cancelar, Escape): the keyboard comes back to the editor, not to its "Excluir".
    connect(box, &QDialog::finished, this, [this, box, del] {
        // Any way of closing other than "Excluir" counts as keeping the record, including one
        // where no button was clicked.
        if (box->clickedButton() != del) Focus::moveTo(m_delete, this);
    });
    // `open()` returns at once, so the answer arrives through the two connections above, which
    // have to be made first.
    box->open();
}

void RegistryEditor::confirmDelete() {
    if (m_confirmation) m_confirmation->close();
    // Removes by id, so a name changed in the draft but not saved makes no difference to which
    // record goes.
    m_data.remove(RegistryItems::id(m_draft));
    emit deleted();
}

// Runs at the end of the constructor, whenever the error changes and on each palette change.
// Colours set on a widget's own palette do not follow a light or dark switch, so they are worked
// out anew each time.
void RegistryEditor::recolour() {
    const Palette pal = Palette::of(this);
    if (m_best) {
        QPalette p = m_best->palette();
        p.setColor(QPalette::WindowText,
                   m_stats.bestLapMs ? (pal.dark ? Palette::orange() : pal.link()) : pal.primaryText());
        m_best->setPalette(p);
    }
    // `buildForm` creates the icon just before the text, so this one test covers both.
    if (m_errorText) {
        QPalette p = m_errorText->palette();
        p.setColor(QPalette::WindowText, pal.red());
        m_errorText->setPalette(p);
        // The icon is a fixed pixmap, so it has to be drawn again for a new red or another pixel
        // ratio; 13 matches the label's fixed size.
        m_errorIcon->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.circle.fill"), 13,
                                             pal.red(), devicePixelRatioF()));
    }
    if (m_delete) {
        QPalette p = m_delete->palette();
        p.setColor(QPalette::ButtonText, pal.red());
        m_delete->setPalette(p);
    }
}

void RegistryEditor::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The `setPalette` calls in `recolour` go to child widgets, whose change events reach those
    // children and not this method, so it does not call itself again.
    if (event->type() == QEvent::PaletteChange) recolour();
}

void RegistryEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette pal = Palette::of(this);
    // QFrame's own painting is not called, so this group is all the panel draws of itself; the
    // one-pixel layout margin keeps the children off its edge.
    CardLook::paintGroup(p, QRectF(rect()), pal);
}

}  // namespace zavora
