// The notes of one lap, listed for the analysis sidebar's notes popover: one row per note of the
// lap (every channel), in time order, each with its text, its time into the lap and the channel it
// was made on. A click on a row ("Ir até este ponto") switches the pins on and brings the note
// into view on the charts (the lap selected, the whole lap shown, the cursor on the note, on the
// axis the "analiseEixo" setting chooses); the trash button removes the note from the library.
//
// The list follows the library (a note added, edited or removed anywhere shows at once), the
// open sessions and the axis setting. Note texts and channel names are shown as plain text.
#pragma once

#include <QPointer>
#include <QWidget>

#include "analysis/model/LapKey.h"

class QLabel;
class QVBoxLayout;

namespace zavora {

class AnalysisState;
class NotesWatch;
class Settings;
struct LapNote;

class LapNotesList : public QWidget {
    Q_OBJECT
public:
    static constexpr int listWidth = 260;
    inline static const char* notesKey = "analiseAnotacoes";

    LapNotesList(AnalysisState& state, LapKey lap, Settings& settings, QWidget* parent = nullptr);

    LapKey lap() const { return m_lap; }
    bool byTime() const;
    int rowCount() const { return m_rowCount; }

public slots:
    void refresh();

signals:
    // A row was clicked and its note brought into view.
    void jumped();

private:
    void jump(const LapNote& note);
    void remove(const LapNote& note);

    AnalysisState& m_state;
    LapKey m_lap;
    Settings& m_settings;
    NotesWatch* m_watch;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_rows;
    int m_rowCount = 0;
};

}  // namespace zavora
