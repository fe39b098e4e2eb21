// How the downloads store tells the user about finished downloads: after an automatic run that
// fetched something, one notification with the application's name as title and the run's summary
// as body. When automatic download is switched on the store first asks for permission. A store
// without a notifier posts nothing; staged runs have none.
//
// The live form is SystemNotifier (the desktop's notification service); tests use
// RecordingNotifier. `notify` never fails towards the caller.
#pragma once

#include <QCoroTask>
#include <QString>

namespace zavora {

class DownloadNotifier {
public:
    DownloadNotifier() = default;
    DownloadNotifier(const DownloadNotifier&) = delete;
    DownloadNotifier& operator=(const DownloadNotifier&) = delete;
    virtual ~DownloadNotifier() = default;

    // True when notifications can be shown.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    // Shows one notification at once (a new one each call, never replacing an earlier one).
    virtual QCoro::Task<> notify(QString title, QString body) = 0;
};

}  // namespace zavora
