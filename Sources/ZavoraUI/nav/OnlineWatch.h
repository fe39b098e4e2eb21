// Whether the computer has a usable network path to the backend, for the sign-in card's offline
// banner. It starts as online and changes only when the system says otherwise: the live watch
// follows Qt's network information (NetworkManager on a Linux desktop) read with the route to the
// backend (platform/BackendRoute.h), so a network without a way to the internet but with the
// backend on it counts as online; without a backend it stays online. Setting the value it already
// holds notifies nobody. Tests create it without the live backend and call `setOnline`.
#pragma once

#include <QObject>
#include <QString>

namespace zavora {

class OnlineWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)

public:
    enum class Source { live, manual };
    // `backendHost`: the host of the backend's address.
    explicit OnlineWatch(Source source = Source::live, QString backendHost = {},
                         QObject* parent = nullptr);

    bool online() const { return m_online; }
    void setOnline(bool online);

signals:
    void onlineChanged();

private:
    bool m_online = true;
};

}  // namespace zavora
