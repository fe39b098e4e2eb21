// The championship's category rows (see CategoryRows.h).
#include "ZavoraUI/database/registry/CategoryRows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ZavoraUI/database/registry/RegistryLook.h"
#include "ZavoraUI/kit/AddButton.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// The name of a row as a flat button: a click (or Return, Space) starts renaming.
class NameCell : public QAbstractButton {
public:
    // The cell keeps its own copy of the row as it stood when the cell was built. A later change
    // of the name shows only after CategoryRows::rebuild has made new cells.
    NameCell(const RegistryRules::CategoryRow& row, QWidget* parent)
        : QAbstractButton(parent), m_row(row) {
        setObjectName(QStringLiteral("nome"));
        setText(RegistryRules::rowText(row));
        setAccessibleName(text());
        setFont(Fonts::sans(Fonts::body));
        setFixedHeight(20);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A disabled button emits no clicked signal, so this row never asks the owner to rename
        // it, and without a focus policy the Tab key passes it by. CategoryRows::edit refuses the
        // row as well.
        if (row.isNoCategory()) {
            setEnabled(false);
            setFocusPolicy(Qt::NoFocus);
        } else {
            setToolTip(QStringLiteral("Clique para renomear"));
            setAccessibleDescription(toolTip());
            setFocusPolicy(Qt::StrongFocus);
            setCursor(Qt::IBeamCursor);
        }
    }
    // The hint does not depend on the text, so a long name cannot widen the row. The expanding
    // policy hands the cell the width left by the buttons, and paintEvent elides the text to fit.
    QSize sizeHint() const override { return {60, 20}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Palette pal = Palette::of(this);
        // The italic has to be set before the text is measured, since the elision below uses this
        // same font.
        QFont f = font();
        f.setItalic(m_row.isNoCategory());
        p.setFont(f);
        const bool secondary = m_row.isNoCategory() || m_row.name.isEmpty();
        p.setPen(secondary ? pal.secondaryText() : pal.primaryText());
        // The text stands clear of the focus ring, drawn inside the cell.
        const QRectF text = QRectF(rect()).adjusted(4, 0, -4, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(f).elidedText(this->text(), Qt::ElideRight, text.width()));
        if (hasFocus()) CardLook::paintFocus(p, QRectF(rect()));
    }

private:
    RegistryRules::CategoryRow m_row;
};

// One row: the name (or its field while renaming), the hover buttons and the statistics line.
class RowView : public QWidget {
public:
    // Builds one row from the state of the list at this moment; nothing here is updated later, as
    // each change of order or editing state builds new rows. The whole list is passed because
    // whether a row can move depends on its place among the others. `field` is the owner's own
    // pointer, and only the row being renamed writes it.
    RowView(CategoryRows* owner, const QList<RegistryRules::CategoryRow>& rows, qsizetype at,
            bool renaming, QPointer<QLineEdit>& field, QWidget* parent)
        : QWidget(parent), m_row(rows.at(at)) {
        setObjectName(QStringLiteral("categoria"));
        // CategoryRows::endEditing finds the rebuilt row through this property when it gives the
        // keyboard back to the name.
        setProperty("rowId", m_row.id);
        setAccessibleName(RegistryRules::rowText(m_row));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 4, 8, 4);
        column->setSpacing(1);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        // The handlers below outlive the constructor and so hold the id by value. They use the id
        // and not the position, because the owner looks up the current position at each call.
        const QUuid id = m_row.id;
        if (renaming) {
            auto* edit = new QLineEdit(this);
            edit->setFrame(false);
            edit->setFont(Fonts::sans(Fonts::body));
            edit->setPlaceholderText(QStringLiteral("Ex.: F4 Junior"));
            // The text is set before textChanged is connected, so opening the field does not
            // report a change of the rows.
            edit->setText(m_row.name);
            edit->setFixedHeight(20);
            edit->setAccessibleName(QStringLiteral("Nome da categoria"));
            field = edit;
            QObject::connect(edit, &QLineEdit::textChanged, owner, [owner, id](const QString& t) {
                owner->setRowName(id, t);
            });
            // Ending the renaming replaces this very field while it is still emitting the signal.
            // That works because rebuild uses deleteLater and does not delete the row on the spot.
            QObject::connect(edit, &QLineEdit::returnPressed, owner, &CategoryRows::endEditing);
            // Escape and the loss of focus have no signal on the field, so the row watches the
            // field's events in eventFilter.
            edit->installEventFilter(this);
            line->addWidget(edit, 1);
        } else {
            auto* name = new NameCell(m_row, this);
            QObject::connect(name, &QAbstractButton::clicked, owner, [owner, id] { owner->edit(id); });
            line->addWidget(name, 1);
        }
        if (!m_row.isNoCategory()) {
            // Each button's enabled state is worked out once, here. It stays right because a move
            // or a removal rebuilds all rows: a row that reaches the top gets a new "up" button
            // with a new answer from canMoveUp.
            auto button = [&](const char* symbol, const QString& help, bool enabled,
                              std::function<void()> act) {
                auto* b = new IconButton(QString::fromLatin1(symbol), help, this);
                b->setIconSize(11);
                b->setFixedSize(18, 18);
                b->setFocusPolicy(Qt::StrongFocus);
                b->setEnabled(enabled);
                QObject::connect(b, &QAbstractButton::clicked, owner, std::move(act));
                m_buttons.append(b);
                line->addWidget(b);
            };
            button("chevron.up", QStringLiteral("Mover para cima"),
                   RegistryRules::canMoveUp(rows, at), [owner, id] { owner->moveUp(id); });
            button("chevron.down", QStringLiteral("Mover para baixo"),
                   RegistryRules::canMoveDown(rows, at), [owner, id] { owner->moveDown(id); });
            button("trash", RegistryRules::deleteHelp(m_row), RegistryRules::canDelete(m_row),
                   [owner, id] { owner->remove(id); });
        }
        column->addLayout(line);
        // The block below reads `stats` without testing it, so rowStatsLine must give a line only
        // for a row that has statistics.
        if (const auto stats = RegistryRules::rowStatsLine(m_row)) {
            auto* statsRow = new QHBoxLayout;
            statsRow->setSpacing(4);
            auto* text = new QLabel(*stats, this);
            text->setTextFormat(Qt::PlainText);
            text->setFont(Fonts::mono(Fonts::small));
            text->setForegroundRole(QPalette::PlaceholderText);
            statsRow->addWidget(text);
            statsRow->addStretch(1);
            // The best lap is a label of its own because it has a different weight and ink from
            // the rest of the line. The ink is not set here but in showEvent and changeEvent.
            if (m_row.stats->bestLapMs) {
                m_best = new QLabel(RegistryRules::bestLap(m_row.stats->bestLapMs), this);
                m_best->setFont(Fonts::mono(Fonts::small, QFont::DemiBold));
                statsRow->addWidget(m_best);
            }
            column->addLayout(statsRow);
        }
        setButtonsShown(false);
        // Focus moving between children sends no event to the row itself, so the row listens to
        // the whole application. With the row as context, the connection ends when the row is
        // deleted.
        QObject::connect(qApp, &QApplication::focusChanged, this,
                         [this](QWidget*, QWidget*) { setButtonsShown(underMouse()); });
    }

    // Shows the buttons while the pointer is over the row or the keyboard is inside it. If the
    // pointer leaves during a renaming, `hover` is false but `inside` is true, so the buttons
    // stay; with no focused widget at all, only the pointer counts.
    void setButtonsShown(bool hover) {
        QWidget* focus = QApplication::focusWidget();
        const bool inside = focus && isAncestorOf(focus);
        for (QWidget* b : std::as_const(m_buttons)) {
            // Hidden, a button still keeps its place, so the name does not move.
            QSizePolicy keep = b->sizePolicy();
            keep.setRetainSizeWhenHidden(true);
            b->setSizePolicy(keep);
            b->setVisible(hover || inside);
        }
    }

protected:
    void enterEvent(QEnterEvent*) override { setButtonsShown(true); }
    void leaveEvent(QEvent*) override { setButtonsShown(false); }
    // The best-lap ink is computed from the palette and stored in the label, so it has to be
    // computed again when the palette changes. Setting the label's palette notifies the label and
    // not this row, so the handler does not call itself.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::PaletteChange && m_best) {
            QPalette p = m_best->palette();
            p.setColor(QPalette::WindowText, RegistryLook::bestLap(Palette::of(this)));
            m_best->setPalette(p);
        }
        QWidget::changeEvent(e);
    }
    // Gives the label its first ink, since a row may be shown without any palette change having
    // reached it.
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        if (m_best) {
            QPalette p = m_best->palette();
            p.setColor(QPalette::WindowText, RegistryLook::bestLap(Palette::of(this)));
            m_best->setPalette(p);
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast relies on the nesting set up by rebuild: the row's parent is the box and the
        // box's parent is the CategoryRows. A widget put between them would make it wrong.
        auto* owner = static_cast<CategoryRows*>(parentWidget()->parentWidget());
        // Returning true stops the key here, so an enclosing dialog does not also take Escape as
        // its own cancel. The typed text is kept, because setRowName has already stored every
        // change.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            owner->endEditing();
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            // Renaming ends when the focus leaves the field (a popup's focus does not count).
            auto* fe = static_cast<QFocusEvent*>(event);
            // The rebuild is put off to the next turn of the event loop, so the rows are not
            // replaced in the middle of the focus change. The id is copied because the row itself
            // may be gone by then.
            if (fe->reason() != Qt::PopupFocusReason && fe->reason() != Qt::ActiveWindowFocusReason)
                QTimer::singleShot(0, owner, [owner, id = m_row.id] {
                    // The renaming may have ended, or moved to another row, before the timer
                    // fires. After Return, for example, hiding the old field also sends a
                    // focus-out, but editing() is empty by then and nothing more happens.
                    if (owner->editing() == id) owner->endEditing();
                });
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    RegistryRules::CategoryRow m_row;
    QList<QWidget*> m_buttons;
    // Null when the row has no best lap, which both colour handlers check.
    QLabel* m_best = nullptr;
};

// The box behind the rows, with a rule between rows.
class RowsBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Palette pal = Palette::of(this);
        RegistryLook::box(p, QRectF(rect()), pal.detail(), pal);
        // Rows being discarded are still children of the box for a while; rebuild clears their
        // object name, so they get no rule here.
        const QList<QWidget*> rows = findChildren<QWidget*>(QStringLiteral("categoria"),
                                                            Qt::FindDirectChildrenOnly);
        // The rule fills the one-pixel gap the layout leaves under a row, and the last row gets
        // none. With two rows of 30 pixels the box is 63 high: the first ends at 30, below 61, and
        // its rule is at 31; the second ends at 61 and is skipped.
        for (QWidget* r : rows)
            if (r->geometry().bottom() < height() - 2)
                p.fillRect(QRect(1, r->geometry().bottom() + 1, width() - 2, 1), pal.rule());
    }
};

}  // namespace

CategoryRows::CategoryRows(QList<Row> rows, QWidget* parent)
    : QWidget(parent), m_rows(std::move(rows)) {
    setObjectName(QStringLiteral("categorias"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_box = new RowsBox(this);
    m_boxLayout = new QVBoxLayout(m_box);
    // One pixel around the rows leaves the frame visible, and one pixel between them is where
    // RowsBox draws its rules.
    m_boxLayout->setContentsMargins(1, 1, 1, 1);
    m_boxLayout->setSpacing(1);
    column->addWidget(m_box);
    m_add = new AddButton(QStringLiteral("Categoria"), this);
    m_add->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_add);
    connect(m_add, &QAbstractButton::clicked, this, &CategoryRows::add);
    rebuild();
}

// Children are found in the order they were created, which is the order of m_rows, because rebuild
// makes all rows anew from first to last.
QList<QWidget*> CategoryRows::rowWidgets() const {
    return m_box->findChildren<QWidget*>(QStringLiteral("categoria"), Qt::FindDirectChildrenOnly);
}

// Gives -1 for an id that is not listed. moveUp and moveDown pass that on to the RegistryRules
// checks, which must refuse it.
qsizetype CategoryRows::position(const QUuid& id) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id) return i;
    return -1;
}

// Stores the name without a rebuild, which would replace the field at each key typed. The visible
// name cell is made again when the renaming ends.
void CategoryRows::setRowName(const QUuid& id, const QString& name) {
    const qsizetype at = position(id);
    if (at < 0) return;  // a row no longer listed: the change is dropped
    m_rows[at].name = name;
    emit rowsChanged();
}

void CategoryRows::edit(const QUuid& id) {
    const qsizetype at = position(id);
    if (at < 0 || m_rows.at(at).isNoCategory()) return;
    // If another row was being renamed, this simply takes over: its typed text is already in
    // m_rows, and the rebuild turns it back into a plain name.
    m_editing = id;
    rebuild();
    if (m_field) m_field->setFocus(Qt::OtherFocusReason);
}

void CategoryRows::endEditing() {
    if (!m_editing) return;
    const QUuid id = *m_editing;
    // This must be read before the rebuild, which clears m_field and hides the field.
    const bool typing = m_field && m_field->hasFocus();
    m_editing.reset();
    rebuild();
    // Ended from the keyboard (Escape, Return): the keyboard stays on the renamed row.
    if (!typing) return;
    for (QWidget* r : rowWidgets())
        if (r->property("rowId").toUuid() == id)
            if (auto* cell = r->findChild<QAbstractButton*>(QStringLiteral("nome")))
                cell->setFocus(Qt::OtherFocusReason);
}

void CategoryRows::add() {
    // The new row has no name known to the library and no statistics, only a fresh id to be found
    // by.
    Row row{QUuid::createUuid(), std::nullopt, QString(), std::nullopt};
    // The place comes from insertionIndex and is not simply the end, because the row without a
    // category has to stay last.
    m_rows.insert(RegistryRules::insertionIndex(m_rows), row);
    emit rowsChanged();
    edit(row.id);
}

// The signal goes out after the swap but before the rebuild, so a listener sees the new order in
// rows() while rowWidgets() still holds the old widgets. moveDown and remove work the same way.
void CategoryRows::moveUp(const QUuid& id) {
    const qsizetype at = position(id);
    if (!RegistryRules::canMoveUp(m_rows, at)) return;
    m_rows.swapItemsAt(at, at - 1);
    emit rowsChanged();
    rebuild();
}

void CategoryRows::moveDown(const QUuid& id) {
    const qsizetype at = position(id);
    if (!RegistryRules::canMoveDown(m_rows, at)) return;
    m_rows.swapItemsAt(at, at + 1);
    emit rowsChanged();
    rebuild();
}

void CategoryRows::remove(const QUuid& id) {
    const qsizetype at = position(id);
    if (at < 0 || !RegistryRules::canDelete(m_rows.at(at))) return;
    m_rows.removeAt(at);
    // Otherwise editing() would go on naming a row that no longer exists.
    if (m_editing == id) m_editing.reset();
    emit rowsChanged();
    rebuild();
}

// Replaces all row widgets with new ones made from m_rows and m_editing; it emits nothing, so
// callers report their changes themselves. The old rows are hidden and lose their name at once but
// are deleted later, since the call often comes from a button or field inside one of them.
void CategoryRows::rebuild() {
    m_field = nullptr;
    for (QWidget* old : rowWidgets()) {
        old->hide();
        old->setObjectName(QString());
        old->deleteLater();
    }
    // An empty m_editing equals no id, so then every row shows a plain name. Otherwise the
    // matching row fills m_field again.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_boxLayout->addWidget(
            new RowView(this, m_rows, i, m_editing == m_rows.at(i).id, m_field, m_box));
    // With no rows the box would be an empty frame, so it is hidden and only the add button
    // remains.
    m_box->setVisible(!m_rows.isEmpty());
    m_box->update();
}

}  // namespace zavora
