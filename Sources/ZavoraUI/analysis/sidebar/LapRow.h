// One lap of an open session in the sidebar's "VOLTAS" list: the check box, the colour swatch,
// "Volta N" with its badges (REF for the reference lap, the delta warning on a selected lap whose
// delta may be wrong, SAÍDA or ENTRADA for an out or in lap), the notes button when the lap has
// notes, and the lap time (green and semibold on the session's best lap). Clicking the check box,
// the label or the time selects or deselects the lap (the reference hands itself over to another
// lap, as the model decides); the swatch of a selected lap opens its colour menu and selects an
// unselected one; the right button offers "Usar como referência". Space toggles the focused row
// and the menu key opens its menu.
//
// The rows of the list are one stop of the Tab round: the row last stood on (`takeTabStop`); Up,
// Down, Home and End go from row to row, Right into the row's colour (on a shown lap) and notes
// buttons and Left back. Space on the colour of a lap that is not shown does nothing.
//
// The row reads everything it draws from the analysis model when it paints, so the sidebar only
// asks it to repaint (or to `refresh` when its notes may have changed).
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "analysis/model/LapKey.h"
#include "session/XRKLap.h"

class QMenu;
class QPainter;

namespace zavora {

class AnalysisState;
class IconButton;

class LapRow : public QWidget {
    Q_OBJECT
public:
    static inline const QString rowHelp = QStringLiteral("Botão direito: usar como referência");

    LapRow(AnalysisState& state, LapKey key, XRKLap lap, bool best, QWidget* parent = nullptr);

    const LapKey& key() const { return m_key; }
    QAbstractButton* swatch() const { return m_swatch; }
    // Present only while the lap has notes.
    IconButton* notesButton() const { return m_notes; }
    // The right-button menu ("Usar como referência").
    QMenu* menu();
    // The tooltip at `point` (row coordinates).
    QString toolTipAt(QPoint point);
    // Re-reads the notes count (the button) and repaints.
    void refresh();
    // Makes this row the one of its list that Tab stops on.
    void takeTabStop();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void colorRequested(zavora::LapKey key, QWidget* anchor);
    void notesRequested(zavora::LapKey key, QWidget* anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Parts {
        QRect check;
        QRect label;
        QRect warning;  // empty without a warning
        QRect notes;    // empty without notes
        QRect time;
    };
    Parts parts() const;
    // The shown rows of the list, top to bottom.
    QList<LapRow*> list() const;
    // Up, Down, Home or End: the focus to that row of the list (false for another key).
    bool step(int key);
    bool selected() const;
    int noteCount() const;
    void arrange();

    AnalysisState& m_state;
    LapKey m_key;
    XRKLap m_lap;
    bool m_best;
    QAbstractButton* m_swatch;
    IconButton* m_notes = nullptr;
    int m_noteCount = 0;
};

// The notes of the lap in its session's stored notes.
int lapNoteCount(const AnalysisState& state, const LapKey& key);
// A small outlined label ("REF", "SAÍDA") with its left side at x and centred on y; its width.
int paintBadge(QPainter& painter, double x, double y, const QString& text, const QColor& color);
int badgeWidth(const QString& text);

}  // namespace zavora
