// The gate with which an AiM dash client holds one connection at a time: the same type as
// AsyncGate, spelt with acquire()/release().
#pragma once

#include "support/AsyncGate.h"

namespace zavora {

using SerialGate = AsyncGate;

}  // namespace zavora
