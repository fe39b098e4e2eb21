// The header menu. The check states are read from the settings when the menu is built; each
// toggle re-reads the text before changing it, so two menus open one after the other never undo
// each other.
#include "ZavoraUI/kit/ColumnsMenu.h"

#include "ZavoraUI/kit/HiddenColumns.h"
#include "support/Settings.h"

namespace zavora {

ColumnsMenu::ColumnsMenu(QList<TableColumn> columns, Settings& settings, QString hiddenKey,
                         QString widthsKey, QWidget* parent)
    : QMenu(parent),
      m_settings(&settings),
      m_hiddenKey(std::move(hiddenKey)),
      m_widthsKey(std::move(widthsKey)) {
    const QSet<QString> hidden = HiddenColumns::decode(settings.text(m_hiddenKey));
    addSection(QStringLiteral("Colunas"));
    for (const TableColumn& column : columns) {
        if (!column.hideable) continue;
        QAction* action = addAction(column.title);
        action->setCheckable(true);
        action->setChecked(!hidden.contains(column.id));
        const QString id = column.id;
        connect(action, &QAction::toggled, this, [this, id](bool shown) {
            if (!m_settings) return;
            m_settings->setValue(m_hiddenKey,
                                 HiddenColumns::toggled(m_settings->text(m_hiddenKey), id, shown));
        });
        m_toggles.append({id, action});
    }
    addSeparator();
    m_showAll = addAction(QStringLiteral("Mostrar todas as colunas"));
    m_showAll->setEnabled(!hidden.isEmpty());
    connect(m_showAll, &QAction::triggered, this, [this] {
        if (m_settings) m_settings->setValue(m_hiddenKey, QString());
    });
    m_resetWidths = addAction(QStringLiteral("Redefinir larguras das colunas"));
    m_resetWidths->setEnabled(!settings.text(m_widthsKey).isEmpty());
    connect(m_resetWidths, &QAction::triggered, this, [this] {
        if (m_settings) m_settings->setValue(m_widthsKey, QString());
    });
}

QAction* ColumnsMenu::toggleFor(const QString& id) const {
    for (const auto& [key, action] : m_toggles) {
        if (key == id) return action;
    }
    return nullptr;
}

}  // namespace zavora
