// A catalog entry in the core wire format: text id, name, unit; u8 category; text note; optional
// text formula; f64 frequency; bool stepped, comparesLaps; optional text unavailable.
#pragma once

#include "catalog/catalog.h"
#include "wire/wire.h"

namespace nucleo::codec {

void put_entry(wire::W& w, const catalog::Entry& e);

}  // namespace nucleo::codec
