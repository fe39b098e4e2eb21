// The plain records of the downloads store: a device card, a remembered device, a session row,
// the outcome of a download run, a dash that can be joined, the progress of a run, the pending
// prompts, the text and button of a card, and the small enumerations the screens read
// (local-network state, automatic-download activity). All are values compared field by field;
// the store publishes them through its properties and the screens only read them.
//
// Identities: a device is known by `DeviceInfo::id()` (serial in decimal, else host); a row by
// the device id, "#", and `DashSession::id()`. The two prompts carry a request number so that a
// dialog answers or dismisses only the request it was opened for.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

#include "dash/LocalNetworkProbe.h"
#include "devices/ConnectionStatus.h"
#include "devices/DashSession.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceModel.h"
#include "devices/SessionStatus.h"
#include "platform/WiFiNetwork.h"

namespace zavora {

// One device card.
struct DeviceEntry {
    DeviceInfo info;
    ConnectionStatus status = ConnectionStatus::offline;
    std::optional<QString> message;

    QString id() const { return info.id(); }
    // The device id of the last card of `now` that is connected and whose id is not in `before`.
    static std::optional<QString> newlyConnected(const QStringList& before,
                                                 const QList<DeviceEntry>& now);
    bool operator==(const DeviceEntry&) const = default;
};

// A remembered device: one element of "dispositivos.json".
struct KnownDevice {
    DeviceInfo info;
    std::optional<QString> ssid;
    std::optional<QString> alias;

    // {"info": …, "ssid": …, "alias": …}; absent optionals are left out.
    QJsonObject toJson() const;
    // "info" required and valid; "ssid" and "alias" missing, null or text. Anything else fails.
    static std::optional<KnownDevice> fromJson(const QJsonValue& value);
    bool operator==(const KnownDevice&) const = default;
};

// One row of the sessions table.
struct SessionRow {
    QString deviceID;
    DashSession session;
    SessionStatus status = SessionStatus::new_;
    std::optional<double> progress;  // 0 to 1 while transferring
    std::optional<QString> error;    // the last failure of this row
    // The library holds a record of this session that this version cannot read: the session is
    // there (never new, never fetched again) and its record stays as the other version wrote it.
    bool unreadableRecord = false;

    QString id() const { return deviceID + u'#' + session.id(); }
    bool operator==(const SessionRow&) const = default;
};

// What one download run did.
struct DownloadRunSummary {
    QStringList downloaded;         // file names stored
    QMap<QString, QString> failed;  // file name -> failure text
    QStringList skippedRecording;   // device ids
    QStringList unreachable;        // device ids ("?" unknown), dash ids or network names
    QStringList deviceNames;        // display names of loggers that delivered, first-come order

    bool isEmpty() const;
    // "1 sessão baixada" / "N sessões baixadas", then " de A, B" when devices are named; none
    // when nothing was downloaded.
    std::optional<QString> notificationBody() const;
    bool operator==(const DownloadRunSummary&) const = default;
};

// A dash the computer could join (its access point) or reach (on the current network).
struct AvailableDash {
    struct Origin {
        enum Kind { ssid, currentNetwork };
        Kind kind = currentNetwork;
        QString network;  // the network name, for `ssid`

        static Origin fromSSID(QString name) { return {ssid, std::move(name)}; }
        static Origin current() { return {currentNetwork, {}}; }
        bool isSSID() const { return kind == ssid; }
        bool operator==(const Origin&) const = default;
    };

    QString id;
    QString name;
    std::optional<QString> serial;  // as written in the network name
    Origin origin;
    std::optional<bool> secured;

    // From a scanned network: id is the serial read as an integer (else the serial text, else
    // the network name); name is the dash name, else "<model> · <serial>", else the network name.
    static AvailableDash fromNetwork(const WiFiNetwork& network);
    DeviceModel model() const;
    bool operator==(const AvailableDash&) const = default;
};

// Progress of the run under way.
struct OverallProgress {
    int current = 0;
    int total = 0;
    double fraction = 0;

    int percent() const;   // fraction × 100, rounded half away from zero
    QString text() const;  // "Baixando 2 de 5 — 50%"
    bool operator==(const OverallProgress&) const = default;
};

// LocalNetworkState comes with the probe (dash/LocalNetworkProbe.h).
QString caseName(LocalNetworkState state);

enum class AutoDownloadActivity { idle, scanning, needsLocationPermission };
QString caseName(AutoDownloadActivity activity);
// The text the screen shows for it: empty for idle.
QString activityText(AutoDownloadActivity activity);

// A pending PIN prompt of an Alfano logger. `requestID` tells the dialogs apart: an answer or a
// dismissal that names another request is ignored.
struct AlfanoPinRequest {
    QString name;
    bool wrong = false;
    quint64 requestID = 0;

    QString id() const { return name; }
    bool operator==(const AlfanoPinRequest&) const = default;
};

enum class CardButton { none, connect, connecting, disconnect, disconnecting };

struct DeviceCardStatus {
    QString label;
    CardButton button = CardButton::none;
    bool operator==(const DeviceCardStatus&) const = default;
};

// What importing files did.
struct ImportSummary {
    QStringList imported;
    QStringList duplicates;
    QMap<QString, QString> failed;
    // Files of other kinds met in the folders walked (not hidden ones), by name: left out, and
    // named by the screen that reports the import.
    QStringList skipped;
    // Why nothing was imported at all: the library could not take sessions (held by another copy
    // of the program, or not writable), said before any file was looked at.
    std::optional<QString> refused;

    // "1 sessão importada · 2 já estavam na Database · 1 com erro", or
    // "Nenhum arquivo .xrk ou .xrz encontrado." when nothing counts; the refusal when refused.
    QString text() const;
    bool operator==(const ImportSummary&) const = default;
};

}  // namespace zavora

Q_DECLARE_METATYPE(zavora::DeviceEntry)
Q_DECLARE_METATYPE(zavora::KnownDevice)
Q_DECLARE_METATYPE(zavora::SessionRow)
Q_DECLARE_METATYPE(zavora::AvailableDash)
Q_DECLARE_METATYPE(zavora::AlfanoPinRequest)
Q_DECLARE_METATYPE(zavora::LocalNetworkState)
Q_DECLARE_METATYPE(zavora::AutoDownloadActivity)
