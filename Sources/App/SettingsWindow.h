// The settings window (Arquivo > Preferências…): the settings page's appearance row ("Tema", its
// line of help and the same three-segment picker, ThemePicker), bound to the "aparencia" setting
// like the page, so either changes both. The page's spacing: 24 px of margin, the title, a rule,
// the row on a card. Escape closes it. It opens with the keyboard on the chosen theme, where Tab
// into the picker stops too (Space there changes nothing; the arrows choose another).
#pragma once

#include <QDialog>

class QButtonGroup;

namespace zavora {

class Settings;
class ThemePicker;

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    explicit SettingsWindow(Settings& settings, QWidget* parent = nullptr);
    ThemePicker* picker() const { return m_picker; }
    QButtonGroup* themeGroup() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ThemePicker* m_picker;
};

}  // namespace zavora
