// The application's look, applied once for the whole program: the Fusion style, the brand fonts
// as the default font (IBM Plex Sans, 13 px) and a QPalette built from `Palette` for the light or
// the dark appearance. Screens draw with `Palette::of(this)` and repaint on the palette change Qt
// sends every widget; `themeChanged` is for what holds colours outside widgets (cached pictures,
// models that hand colours to views).
//
// Which appearance is in force (the "aparencia" setting, the desktop's colour scheme) is decided
// by the shell and handed to `setDark`. `Theme` only applies it. The picture renderer turns off
// animation through `setAnimationsEnabled(false)`, so busy spinners draw one still frame.
#pragma once

#include <QObject>
#include <QPalette>

namespace zavora {

class Theme : public QObject {
    Q_OBJECT
public:
    static Theme& instance();

    // Registers the fonts, sets the application icon, the Fusion style, the default font and the
    // palette of `dark`. Needs a QApplication; calling it again only re-applies the palette.
    void install(bool dark = false);
    bool isDark() const { return m_dark; }
    // Applies the light or dark palette application-wide; emits `themeChanged` on a change.
    void setDark(bool dark);

    // The QPalette of an appearance, for the application or for a subtree that forces one.
    static QPalette qpalette(bool dark);

    bool animationsEnabled() const { return m_animations; }
    void setAnimationsEnabled(bool enabled) { m_animations = enabled; }

signals:
    void themeChanged(bool dark);

private:
    Theme() = default;
    void apply();

    bool m_dark = false;
    bool m_installed = false;
    bool m_animations = true;
};

}  // namespace zavora
