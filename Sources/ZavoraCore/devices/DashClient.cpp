// Anchors the interface's virtual table in one translation unit.
#include "devices/DashClient.h"

namespace zavora {

DashClient::~DashClient() = default;

}  // namespace zavora
