// Anchors the interface's virtual table in one translation unit.
#include "DashClient.h"

namespace zavora {

DashClient::~DashClient() = default;

}  // namespace zavora
