// The settings window (Arquivo > Preferências…): one form with the "Aparência" picker, bound to
// the "aparencia" setting like the settings page's theme picker, so either changes both. 420 px
// wide, 20 px of margin; Escape closes it.
#pragma once

#include <QDialog>

class QComboBox;

namespace zavora {

class Settings;

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    explicit SettingsWindow(Settings& settings, QWidget* parent = nullptr);
    QComboBox* picker() const { return m_picker; }

private:
    void refresh();
    Settings& m_settings;
    QComboBox* m_picker;
};

}  // namespace zavora
