// The drivers' table: the records of the page's model in name order under a header of resizable
// columns (the app's column kit: widths stored under the kind's key, the spare room given to
// "Nome"), every column always shown. The header's context menu offers only "Redefinir larguras
// das colunas". Cells: the name semibold, "—" in the secondary colour, the best lap in the
// best-lap colour; the selected record's row in the marked-row tint.
//
// A click (or Return, or Space) on a row toggles the record in the editor; the row's context
// menu offers "Ver sessões" (disabled for a record no session uses) and "Excluir…". The table
// only hands what was asked to the page's actions.
#pragma once

#include <QHash>
#include <QTableView>
#include <optional>

#include "ZavoraUI/database/registry/RegistryLook.h"

namespace zavora {

class ColumnKit;
class RegistryModel;
class Settings;

class RegistryTable : public QTableView {
    Q_OBJECT
public:
    RegistryTable(RegistryModel& model, Settings& settings, RegistryLook::RecordActions actions,
                  QWidget* parent = nullptr);

    ColumnKit* kit() const { return m_kit; }
    // The header's menu, built afresh (for the context menu and for tests).
    QMenu* headerMenu(QWidget* parent);

private:
    // The width each column's widest text needs (with the cell's insets), by column id: worked
    // out when the kit first asks after a change of the model's content.
    const QHash<QString, double>& cellNeeds();

    RegistryModel& m_model;
    Settings& m_settings;
    QString m_widthsKey;
    ColumnKit* m_kit;
    std::optional<QHash<QString, double>> m_needs;
};

}  // namespace zavora
