// One open session at the top of the analysis sidebar: its driver and "date · time · track", the
// swap and close buttons, and the laps of it being analysed (by lap number, each with its colour,
// REF on the reference and its time), or "Nenhuma volta em análise". It reads the analysis model
// when it paints; the sidebar repaints it when laps or colours change and rebuilds it when the
// sessions change.
#pragma once

#include <QWidget>

namespace zavora {

class AnalysisState;
class IconButton;

class SessionCard : public QWidget {
    Q_OBJECT
public:
    static inline const QString noLapsText = QStringLiteral("Nenhuma volta em análise");

    SessionCard(AnalysisState& state, int index, QWidget* parent = nullptr);

    int index() const { return m_index; }
    IconButton* swapButton() const { return m_swap; }
    IconButton* closeButton() const { return m_close; }
    // The laps listed now, as their texts ("Volta 7 REF 01:00:123").
    QStringList lapTexts() const;
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void swapRequested(int index, QWidget* anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int lapsTop() const;

    AnalysisState& m_state;
    int m_index;
    IconButton* m_swap;
    IconButton* m_close;
};

}  // namespace zavora
