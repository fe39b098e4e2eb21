// A championship's categories in its editor: one row per category (the name, and under it the
// sessions and drivers of the championship that carry it, with their best lap), in a box, and
// the dashed "Categoria" button that adds one. A click on a name (or Return or Space on it)
// renames it in place; Escape, Return or moving the focus away ends the renaming and keeps what
// was typed. While the pointer is over a row, or the keyboard is in it, three buttons move it up,
// down or delete it: a category that sessions carry cannot be deleted here, and the row of the
// sessions without a category ("Sem categoria", always last) can be neither renamed, moved nor
// deleted.
//
// Each row keeps the name the library knows (`old`) beside the typed one, so that the editor's
// save can rename the category in the championship's sessions. The widget changes only its list
// of rows; the editor reads it when it saves.
#pragma once

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "ZavoraUI/database/registry/RegistryRules.h"

class QLineEdit;
class QVBoxLayout;

namespace zavora {

class AddButton;

class CategoryRows : public QWidget {
    Q_OBJECT
public:
    using Row = RegistryRules::CategoryRow;

    explicit CategoryRows(QList<Row> rows, QWidget* parent = nullptr);

    const QList<Row>& rows() const { return m_rows; }
    const std::optional<QUuid>& editing() const { return m_editing; }
    // Starts renaming a row: its name becomes a field with the keyboard focus.
    void edit(const QUuid& id);
    void endEditing();
    // What the rename field writes (dropped when the row is no longer listed).
    void setRowName(const QUuid& id, const QString& name);
    void add();
    void moveUp(const QUuid& id);
    void moveDown(const QUuid& id);
    void remove(const QUuid& id);
    // The name field of the row being renamed (none when no row is).
    QLineEdit* nameField() const { return m_field; }
    AddButton* addButton() const { return m_add; }
    // The row widgets in order (tests find their buttons by accessible name).
    QList<QWidget*> rowWidgets() const;

signals:
    void rowsChanged();

private:
    qsizetype position(const QUuid& id) const;
    void rebuild();

    QList<Row> m_rows;
    std::optional<QUuid> m_editing;
    QWidget* m_box;
    QVBoxLayout* m_boxLayout;
    AddButton* m_add;
    QPointer<QLineEdit> m_field;
};

}  // namespace zavora
