// The sheet in which one version of a track map is edited: "Mapa de <pista>" with the length and
// sector count and the background menu; the canvas (`MapEditorCanvas`) beside the side panel (the
// version's name, "1 setor por curva", "Setores iguais" 2–8, and one row per sector with its
// number, name, length and the button that merges it with the next); the hint, "Cancelar"
// (Escape) and "Salvar" (Return), which hands the draft to the opener. "Salvar" stays disabled
// for a map without a line (fewer than two points): such a map cannot be edited or stored.
//
// The sheet edits a copy (`MapEditorState`); the opener stores what "Salvar" hands it. Only the
// background setting and the track's alignment, stored as they change, outlive a cancel.
#pragma once

#include <QList>

#include "ZavoraUI/database/maps/MapSheetDialog.h"
#include "analysis/TrackMap.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace zavora {

class Clock;
class MapEditorCanvas;
class MapEditorState;
class MapImagery;
class SessionDatabase;
class Settings;

class MapEditor : public MapSheetDialog {
    Q_OBJECT
public:
    static constexpr QSize preferred{1000, 680};

    MapEditor(TrackMap map, SessionDatabase* database, Settings& settings, MapImagery& imagery,
              Clock& clock, QWidget* parent = nullptr);
    ~MapEditor() override;

    MapEditorState& state() const { return *m_state; }
    MapEditorCanvas* canvas() const { return m_canvas; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* summary() const { return m_summary; }
    QAbstractButton* cornerButton() const { return m_corners; }
    QToolButton* equalMenu() const { return m_equal; }
    QAbstractButton* saveButton() const { return m_save; }
    // The widgets of sector row i (none past the last row).
    QLineEdit* sectorName(qsizetype row) const;
    QLabel* sectorLength(qsizetype row) const;
    QAbstractButton* mergeButton(qsizetype row) const;
    qsizetype rowCount() const { return m_rows.size(); }

signals:
    // "Salvar", with the edited map; the sheet then closes.
    void saved(const zavora::TrackMap& map);

private:
    struct Row {
        QWidget* widget = nullptr;
        QLabel* number = nullptr;
        QLineEdit* name = nullptr;
        QLabel* length = nullptr;
        QAbstractButton* merge = nullptr;
    };
    QWidget* buildSidePanel();
    void rebuildRows();
    void refreshRows();
    void refreshHeader();

    MapEditorState* m_state;
    MapEditorCanvas* m_canvas = nullptr;
    QLabel* m_summary = nullptr;
    QLineEdit* m_name = nullptr;
    QAbstractButton* m_corners = nullptr;
    QToolButton* m_equal = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<Row> m_rows;
    QList<QUuid> m_rowIds;
    QAbstractButton* m_save = nullptr;
};

}  // namespace zavora
