// The menu of a table's header: a "Colunas" section with one check item per column the user may
// hide (on while shown), then "Mostrar todas as colunas" (empties the hidden text; disabled when
// nothing is hidden) and "Redefinir larguras das colunas" (empties the widths text; disabled
// when no width is stored). It reads and writes the table's two texts in the settings, under the
// keys the table chose; the table follows through `Settings::changed`.
#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>

#include "ZavoraUI/kit/TableColumn.h"

namespace zavora {

class Settings;

class ColumnsMenu : public QMenu {
    Q_OBJECT
public:
    ColumnsMenu(QList<TableColumn> columns, Settings& settings, QString hiddenKey,
                QString widthsKey, QWidget* parent = nullptr);

    QAction* toggleFor(const QString& id) const;
    QAction* showAllAction() const { return m_showAll; }
    QAction* resetWidthsAction() const { return m_resetWidths; }

private:
    QPointer<Settings> m_settings;
    QString m_hiddenKey;
    QString m_widthsKey;
    QList<QPair<QString, QAction*>> m_toggles;
    QAction* m_showAll = nullptr;
    QAction* m_resetWidths = nullptr;
};

}  // namespace zavora
