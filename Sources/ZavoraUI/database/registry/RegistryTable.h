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

#include <QTableView>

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
    RegistryModel& m_model;
    Settings& m_settings;
    QString m_widthsKey;
    ColumnKit* m_kit;
};

}  // namespace zavora
