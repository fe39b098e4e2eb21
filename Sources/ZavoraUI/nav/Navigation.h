// The actions that cross screens: open a session in the analysis, open the track maps, show the
// sessions of a registry record, view another account's read-only copy and stop viewing it.
// Screens emit them on the one Navigation object of their window (they never look for each
// other); the root view carries them out on its state.
#pragma once

#include <QObject>
#include <QString>

#include "library/DatabaseEntry.h"

namespace zavora {

class Navigation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void openAnalysis(const zavora::DatabaseEntry& entry);
    void openTrackMaps();
    void showSessions(zavora::DatabaseGrouping grouping, const QString& key);
    void viewAccount(const QString& account, const QString& email, const QString& folder);
    void stopViewing();
};

}  // namespace zavora
