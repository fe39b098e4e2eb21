// The local-network probe over the dash's TCP stream.
#include "dash/LocalNetworkProbe.h"

#include "dash/TcpByteStream.h"
#include "devices/DashError.h"

namespace zavora::LocalNetworkProbe {

// Opens a TCP stream to the address and closes it again at once; only a DashError can set the
// denied flag, by its kind, so an exception of another type ends as ok too.
QCoro::Task<LocalNetworkState> run(QString host, quint16 port, double timeout, Clock& clock) {
    bool denied = false;
    try {
        std::unique_ptr<TcpByteStream> stream =
            co_await TcpByteStream::connect(clock, host, port, timeout, 10, false);
        stream->close();
    } catch (const DashError& e) {
        denied = e.kind() == DashError::Kind::localNetworkDenied;
    } catch (...) {
    }
    co_return denied ? LocalNetworkState::denied : LocalNetworkState::ok;
}

}  // namespace zavora::LocalNetworkProbe
