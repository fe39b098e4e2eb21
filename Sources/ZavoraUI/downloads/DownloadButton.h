// The large button at the right of the downloads title: "Baixar novas" or "Baixar N
// selecionadas" on the orange, the run's progress inside it ("Baixando 2 de 5 — 40%" over a
// deep-orange bar that widens with the run), and a green "Tudo baixado" badge with its border
// when nothing is left. 200 px wide; drawn in the disabled look (grey, not orange) when there is
// simply nothing to do or an automatic download holds the loggers. What it shows is
// `downloadButtonState` of the store and of the marks the screen passes (only the marked rows it
// shows count); it takes a click only while enabled, and a click asks the screen to download
// (`downloadRequested`), which decides between the marked rows and the new ones.
#pragma once

#include <QAbstractButton>

#include "ZavoraUI/downloads/DownloadsDecisions.h"

namespace zavora {

class DownloadButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int buttonWidth = 200;

    explicit DownloadButton(QWidget* parent = nullptr);

    void setState(const DownloadButtonState& state);
    const DownloadButtonState& state() const { return m_state; }

    // The all-done green: the text and icon of "Tudo baixado", the base of its fill and border.
    static QColor doneGreen(bool dark);

    // Whether a state draws the disabled look instead of the orange (a ready label that cannot
    // be pressed); a run in progress keeps its orange and bar.
    static bool drawsDisabled(const DownloadButtonState& state);
    static QFont titleFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DownloadButtonState m_state;
};

}  // namespace zavora
