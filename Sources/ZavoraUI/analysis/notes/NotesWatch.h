// Tells a notes view when what it shows may have changed: the library's tags changed (a note
// saved or removed here, or arriving through sync), the open sessions changed, or the model was
// given another library. The model holds its library weakly and announces no change of it, so
// the watch follows whatever library the model has each time it is asked (`follow`) and on every
// change of the sessions.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace zavora {

class AnalysisState;
class SessionDatabase;

class NotesWatch : public QObject {
    Q_OBJECT
public:
    explicit NotesWatch(AnalysisState& state, QObject* parent = nullptr);

    // Listens to the model's current library; emits `changed` when it is another one.
    void follow();

signals:
    void changed();

private:
    AnalysisState& m_state;
    QPointer<SessionDatabase> m_database;
    QMetaObject::Connection m_tags;
};

}  // namespace zavora
