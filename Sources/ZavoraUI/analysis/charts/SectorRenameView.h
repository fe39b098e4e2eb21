// The small popup that renames a sector: "Nome do setor N", a field with the current name
// (placeholder "Setor N"), Cancelar (Escape) and Salvar (Return). It only hands the typed text
// over (`saved`) or says it was dismissed (`cancelled`, also for a click outside); the model
// trims the name and gives a blank one the default. The track map card's corner badges open the
// same view.
#pragma once

#include <QFrame>

class QLineEdit;

namespace zavora {

class AnalysisState;

class SectorRenameView : public QFrame {
    Q_OBJECT
public:
    SectorRenameView(int number, const QString& text, QWidget* parent = nullptr);
    // What a sector of index `sector` is called: its name, or "Setor N" without one.
    static QString shownName(const AnalysisState& state, int sector);

    int number() const { return m_number; }
    QLineEdit* field() const { return m_field; }
    // Which side of its anchor the popup prefers (the other one when the screen ends first).
    enum class Side { below, above };
    // Shows the popup beside `anchor` (global coordinates), kept on its screen.
    void popUp(const QRect& anchor, Side side = Side::below);
    void save();
    void cancel();

signals:
    void saved(const QString& text);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_number;
    QLineEdit* m_field;
    bool m_finished = false;
};

}  // namespace zavora
