// Follows the model's library for the notes views (see header).
#include "ZavoraUI/analysis/notes/NotesWatch.h"

#include "analysis/model/AnalysisState.h"
#include "library/SessionDatabase.h"

namespace zavora {

// Merges the model's session changes and its current library's tag changes into one `changed`
// signal.
NotesWatch::NotesWatch(AnalysisState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AnalysisState::sessionsChanged, this, [this] {
        follow();
        emit changed();
    });
    follow();
}

void NotesWatch::follow() {
    SessionDatabase* db = m_state.database();
    if (db == m_database.data()) return;
    disconnect(m_tags);
    // Stored before emitting, so a listener that calls `follow` again returns at once. The old
    // connection is cut first, leaving one library heard at a time.
    m_database = db;
    if (db) m_tags = connect(db, &SessionDatabase::tagsChanged, this, &NotesWatch::changed);
    emit changed();
}

}  // namespace zavora
