// The registry list page (see RegistryPage.h).
#include "ZavoraUI/database/registry/RegistryPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ZavoraUI/database/SectionPages.h"
#include "ZavoraUI/database/registry/RegistryCards.h"
#include "ZavoraUI/database/registry/RegistryData.h"
#include "ZavoraUI/database/registry/RegistryEditor.h"
#include "ZavoraUI/database/registry/RegistryLook.h"
#include "ZavoraUI/database/registry/RegistryModel.h"
#include "ZavoraUI/database/registry/RegistryTable.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PlainLabel.h"
#include "ZavoraUI/nav/Navigation.h"

namespace zavora {

namespace {

// The big grey icon of the empty page.
class EmptyIcon : public QWidget {
public:
    EmptyIcon(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol) {
        setFixedSize(52, 52);
    }

protected:
    // The colour is read at each paint, so a change of palette shows at the next repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Icons::paint(p, QRectF(rect()), m_symbol, Palette::of(this).grey());
    }

private:
    QString m_symbol;
};

}  // namespace

RegistryPage::RegistryPage(const SectionPageContext& ctx, RegistryKind kind)
    : RegistryPage(ctx.store, RegistrySpec::of(kind), ctx.settings, ctx.services.navigation,
                   ctx.parent) {}

// `m_model` is built from `*m_data`, so `m_data` has to be initialised first; the order in which
// the members are declared decides that, not this list. Both are children of the page.
RegistryPage::RegistryPage(DownloadsStore& store, RegistrySpec spec, Settings& settings,
                           Navigation* navigation, QWidget* parent)
    : QWidget(parent), m_data(new RegistryData(store, std::move(spec), this)),
      m_model(new RegistryModel(*m_data, m_data->spec().asTable(), this)),
      m_settings(settings), m_navigation(navigation) {
    // Rows and panels made later (again) read where they are shown, not at the end of the Tab
    // round.
    Focus::keepReadingOrder(this);
    setObjectName(QStringLiteral("paginaDeCadastro"));
    const RegistrySpec& s = m_data->spec();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 20, 24, 16);
    header->setSpacing(12);
    m_title = plainLabel(s.title, Marca::sans(Fonts::title, QFont::Bold), this);
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(m_title);
    header->addStretch(1);
    m_search = new HeaderSearch(RegistryRules::searchPlaceholder(s), this);
    m_search->setFixedWidth(searchWidth);
    m_search->edit()->setAccessibleName(RegistryRules::searchPlaceholder(s).chopped(1));
    header->addWidget(m_search);
    m_add = new HeaderButton(s.newTitle, QStringLiteral("plus"), this);
    m_add->setMain(true);
    m_add->setHelp(QStringLiteral("Atalho: Ctrl+N"));
    header->addWidget(m_add);
    column->addLayout(header);

    auto* ruleRow = new QHBoxLayout;
    ruleRow->setContentsMargins(24, 0, 24, 0);
    ruleRow->addWidget(new RegistryLook::Hairline(this));
    column->addLayout(ruleRow);

    m_pages = new QStackedWidget(this);
    // `buildEmptyPage` and `buildList` also set the member pointers that `refresh` and
    // `focusRecord` use later, so both pages are made up front even though one shows at a time.
    m_empty = buildEmptyPage();
    m_list = buildList(settings);
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_list);
    column->addWidget(m_pages, 1);

    // The model filters first, because `refresh` reads its row count for the count line. The
    // selected record is looked up in the data and not in the filtered rows, so an open editor
    // stays when the search hides its record.
    connect(m_search->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setSearch(text);
        refresh();
    });
    connect(m_add, &QAbstractButton::clicked, this, &RegistryPage::create);
    // Ctrl+N from anywhere on the tab, the sidebar included: the key lives while the page is shown.
    auto* shortcut = new QShortcut(QKeySequence::New, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &RegistryPage::create);
    // The model is reset before the page refreshes, since `refresh` asks it for row numbers and
    // would otherwise use indices into the old list.
    connect(m_data, &RegistryData::changed, this, [this] {
        m_model->refresh();
        refresh();
    });
    // The first fill comes last: it needs the stack, the count label and the editor slot made
    // above.
    refresh();
}

RegistryPage::~RegistryPage() = default;

const RegistrySpec& RegistryPage::spec() const { return m_data->spec(); }

QWidget* RegistryPage::buildEmptyPage() {
    const RegistrySpec& s = m_data->spec();
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(new EmptyIcon(s.icon, page), 0, Qt::AlignHCenter);
    QLabel* title = plainLabel(RegistryRules::emptyTitle(s), Fonts::sans(Fonts::heading2, QFont::Bold), page);
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* text = plainLabel(s.emptyText.join(u'\n'), Fonts::sans(Fonts::bodyLarge), page);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    m_emptyAdd = new HeaderButton(s.newTitle, QStringLiteral("plus"), page);
    m_emptyAdd->setMain(true);
    column->addWidget(m_emptyAdd, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    connect(m_emptyAdd, &QAbstractButton::clicked, this, &RegistryPage::create);
    return page;
}

QWidget* RegistryPage::buildList(Settings& settings) {
    const RegistrySpec& s = m_data->spec();
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(16);
    auto* list = new QVBoxLayout;
    list->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(plainLabel(s.title, Fonts::sans(Fonts::heading3, QFont::Bold), page), 0,
                       Qt::AlignBaseline);
    m_count = plainLabel(QString(), Fonts::sans(Fonts::body), page);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_count->setObjectName(QStringLiteral("contagem"));
    heading->addWidget(m_count, 0, Qt::AlignBaseline);
    heading->addStretch(1);
    list->addLayout(heading);

    RegistryLook::RecordActions actions;
    actions.toggle = [this](const QUuid& id) { toggle(id); };
    // The name is looked up when the menu entry is chosen, so it is the one stored at that moment;
    // if the record has gone meanwhile, nothing happens.
    actions.showSessions = [this](const QUuid& id) {
        if (auto item = m_data->find(id)) showSessions(RegistryItems::name(*item));
    };
    actions.remove = [this](const QUuid& id) { openForDeletion(id); };
    // Exactly one of `m_table` and `m_cards` is made, and `focusRecord` relies on the other
    // staying null.
    if (s.asTable()) {
        m_table = new RegistryTable(*m_model, settings, actions, page);
        list->addWidget(m_table, 1);
    } else {
        m_cards = new RegistryCards(*m_data, *m_model, actions, page);
        list->addWidget(m_cards, 1);
    }
    row->addLayout(list, 1);

    // The slot has a fixed width and stays hidden while no editor is open, so the list then takes
    // the whole row. `refreshEditor` shows and hides it.
    m_editorSlot = new QWidget(page);
    auto* slot = new QVBoxLayout(m_editorSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    m_editorSlot->setFixedWidth(RegistryEditor::width);
    m_editorSlot->hide();
    row->addWidget(m_editorSlot);
    return page;
}

RegistryEditor* RegistryPage::editor() const { return m_editor; }

QString RegistryPage::searchText() const { return m_search->edit()->text(); }

void RegistryPage::setSearch(const QString& text) { m_search->edit()->setText(text); }

bool RegistryPage::showsEmptyPage() const { return m_pages->currentWidget() == m_empty; }

// A second toggle of the selected record closes its editor: A then A leaves nothing selected, A
// then B leaves B. A new record being typed is dropped, because `m_creating` is cleared.
void RegistryPage::toggle(const QUuid& id) {
    m_creating = false;
    m_selected = m_selected == id ? std::nullopt : std::optional<QUuid>(id);
    refresh();
}

// `m_creating` and `m_selected` exclude each other, so each is changed together with the other.
// Calling this while already creating keeps the open editor and what was typed, since
// `refreshEditor` finds the same identity.
void RegistryPage::create() {
    m_selected.reset();
    m_creating = true;
    refresh();
}

void RegistryPage::openForDeletion(const QUuid& id) {
    m_creating = false;
    m_selected = id;
    refresh();
}

// `shown` names the record that gets the keyboard, as after saving a new one, when nothing is
// selected; without it the selected record is used.
void RegistryPage::close(std::optional<QUuid> shown) {
    // The keyboard was in the editor (or went nowhere when its panel closed): it goes to the
    // record's row in the list, where the user goes on.
    const QWidget* f = window()->focusWidget();
    // This must be worked out before `refresh`, which discards the editor. If the keyboard is
    // elsewhere, such as in the search field, it is left there.
    const bool keyboardHere =
        !f || !f->isVisible() || (m_editor && (f == m_editor || m_editor->isAncestorOf(f)));
    // Read before the reset below, which would lose the selected id.
    const std::optional<QUuid> record = shown ? shown : m_selected;
    m_creating = false;
    m_selected.reset();
    refresh();
    if (keyboardHere) focusRecordSoon(record);
}

void RegistryPage::focusRecordSoon(const std::optional<QUuid>& id) {
    // The list takes in a saved or deleted record on the next turn of the event loop (the data is
    // read again then): the keyboard goes to it after that.
    QMetaObject::invokeMethod(
        this, [this, id] { focusRecord(id); }, Qt::QueuedConnection);
}

// Falls back step by step: on the empty page the keyboard goes to that page's button, and with no
// rows to the header's button. A record that isn't shown, for example because the search hides it,
// leaves the view's current row alone, or picks the first row if there is none.
void RegistryPage::focusRecord(const std::optional<QUuid>& id) {
    QAbstractItemView* view = m_table ? static_cast<QAbstractItemView*>(m_table) : m_cards;
    if (showsEmptyPage() || !view || m_model->rowCount() == 0) {
        Focus::moveTo(showsEmptyPage() ? m_emptyAdd : m_add, this);
        return;
    }
    const int row = id ? m_model->row(*id) : -1;
    if (row >= 0)
        view->setCurrentIndex(m_model->index(row, 0));
    else if (!view->currentIndex().isValid())
        view->setCurrentIndex(m_model->index(0, 0));
    Focus::moveTo(view, this);
}

// Without a navigation object the request does nothing.
void RegistryPage::showSessions(const QString& name) {
    if (m_navigation) emit m_navigation->showSessions(spec().grouping(), name);
}

void RegistryPage::refresh() {
    // While a record is being created the list page is shown even with no records, because the
    // editor's slot is on it.
    const bool empty = m_data->all().isEmpty() && !m_creating;
    m_pages->setCurrentWidget(empty ? m_empty : m_list);
    // The count is of the rows that pass the search, not of all records.
    m_count->setText(RegistryRules::countLine(spec(), m_model->rowCount()));
    m_model->setSelected(m_creating ? std::nullopt : m_selected);
    refreshEditor();
}

// Brings the editor in line with `m_creating` and `m_selected`. The identity string, "novo" or the
// record's id, tells which record the editor was made for, so repeated calls from `refresh`
// rebuild it only when the record changes.
void RegistryPage::refreshEditor() {
    std::optional<RegistryItem> record;
    QString identity;
    if (m_creating) {
        record = RegistryItems::blank(spec().kind);
        identity = QStringLiteral("novo");
    } else if (m_selected) {
        record = m_data->find(*m_selected);
        if (record) identity = m_selected->toString(QUuid::WithoutBraces);
    }
    // The selected record is no longer in the data, or nothing was selected: the selection is
    // dropped here and in the model, and the editor closes below.
    if (!record) {
        m_selected.reset();
        m_model->setSelected(std::nullopt);
    }
    // Leaving here is what keeps the draft: typing in the search or a change of the data calls
    // `refresh`, and a rebuilt editor would lose the edits. The second condition makes the editor
    // anew if it is gone while its record is still wanted.
    if (identity == m_editorIdentity && (m_editor || !record)) return;
    m_editorIdentity = identity;
    // `deleteLater` is needed because this can run inside one of the editor's own signals
    // (`saved`, `deleted`, `closeRequested`); deleting it at once would destroy the sender while
    // it is still emitting.
    if (m_editor) m_editor->deleteLater();
    m_editor = nullptr;
    if (!record) {
        m_editorSlot->hide();
        return;
    }
    const RegistryStats stats = m_creating ? RegistryStats{} : m_data->index().stats(*record);
    // The row is noted when the editor opens, since a deleted record can no longer be found in the
    // model. It is -1 for a new record or one the search hides.
    m_editorRow = m_creating || !m_selected ? -1 : m_model->row(*m_selected);
    auto* editor = new RegistryEditor(*m_data, m_settings, *record, m_creating, stats, m_editorSlot);
    m_editor = editor;
    m_editorSlot->layout()->addWidget(editor);
    m_editorSlot->show();
    // The id comes from the stored record, as `m_selected` is empty when a new one was created.
    connect(editor, &RegistryEditor::saved, this,
            [this](const RegistryItem& stored) { close(RegistryItems::id(stored)); });
    connect(editor, &RegistryEditor::deleted, this, [this] {
        // The record is gone: the keyboard goes to the row now in its place.
        const int at = m_editorRow;
        m_selected.reset();
        refresh();
        QMetaObject::invokeMethod(
            this,
            [this, at] {
                // The last row has no successor, so the index is limited: deleting row 4 of 5
                // leaves 4 rows and gives min(4, 3) = 3. With no rows or a row of -1, `next` stays
                // empty and `focusRecord` picks its fallback.
                std::optional<QUuid> next;
                if (m_model->rowCount() > 0 && at >= 0)
                    next = RegistryItems::id(m_model->item(std::min(at, m_model->rowCount() - 1)));
                focusRecord(next);
            },
            Qt::QueuedConnection);
    });
    connect(editor, &RegistryEditor::closeRequested, this, [this] { close(); });
    // The name is captured when the editor opens, so the sessions are looked up by the stored name
    // and not by what is being typed.
    connect(editor, &RegistryEditor::showSessionsRequested, this,
            [this, name = RegistryItems::name(*record)] { showSessions(name); });
    editor->focusFirstField();
}

void RegistryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Paired with `setActive(false)` in `hideEvent`, so the data is active only while the page is
    // shown.
    m_data->setActive(true);
    m_data->adopt();
}

void RegistryPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeader();
}

// Chooses the header's form for the current width. The button's size hint depends on whether it
// shows its text, so it is switched to both forms to measure them, and put back before the choice
// is applied.
void RegistryPage::fitHeader() {
    RegistryRules::HeaderWidths w;
    w.title = m_title->sizeHint().width();
    const bool iconOnly = m_add->isIconOnly();
    m_add->setIconOnly(false);
    w.addFull = m_add->sizeHint().width();
    m_add->setIconOnly(true);
    w.addIcon = m_add->sizeHint().width();
    w.search = searchWidth;
    w.searchMin = m_search->minimumSizeHint().width();
    m_add->setIconOnly(iconOnly);
    // The header is the first item of the page's layout. Its side margins come off the width: a
    // page 800 wide with 24 on each side leaves 752 for the title, search and button.
    const QMargins margins = layout()->itemAt(0)->layout()->contentsMargins();
    const RegistryRules::HeaderForm form =
        RegistryRules::headerForm(width() - margins.left() - margins.right(), w);
    m_add->setIconOnly(form.iconOnly);
    // The narrowest form is the page's minimum, so a narrow window can reach it.
    m_add->setMinimumWidth(w.addIcon);
    // The separate minimum and maximum replace the fixed width set in the constructor, so the
    // search field can shrink from `form.search` down to its own minimum.
    m_search->setMinimumWidth(w.searchMin);
    m_search->setMaximumWidth(form.search);
}

void RegistryPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_data->setActive(false);
}

}  // namespace zavora
