// The settings window.
#include "SettingsWindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

#include "ZavoraUI/shell/Aparencia.h"
#include "support/Settings.h"

namespace zavora {

SettingsWindow::SettingsWindow(Settings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_picker(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Preferências"));
    setFixedWidth(420);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    for (const Aparencia a : Aparencias::all())
        m_picker->addItem(Aparencias::title(a), Aparencias::rawValue(a));
    m_picker->setAccessibleName(QStringLiteral("Aparência"));
    form->addRow(QStringLiteral("Aparência"), m_picker);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_settings.setValue(Aparencias::storageKey, m_picker->itemData(index).toString());
    });
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == Aparencias::storageKey) refresh();
    });
    refresh();
}

void SettingsWindow::refresh() {
    const Aparencia a = Aparencias::resolve(m_settings.text(Aparencias::storageKey));
    const QSignalBlocker block(m_picker);
    m_picker->setCurrentIndex(m_picker->findData(Aparencias::rawValue(a)));
}

}  // namespace zavora
