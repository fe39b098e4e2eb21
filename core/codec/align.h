// Wire layouts of the aligner's records: a gate is six f64 (x, y, dx, dy, half width, station) with
// no count or flag and is not normalised again when read; an aligner is its line (a trace), a
// counted list of gates and an f64 list of apexes; an analysis record is the session's GPS list,
// the optional origin (flag, then a GPS list whose first fix is taken), all laps, the traced lap
// numbers and the traces in analysis; lap shifts are a counted list of (i64 lap, f64 dx, f64 dy).
#pragma once

#include "align/aligner.h"
#include "align/analysis.h"
#include "align/cut.h"
#include "wire/wire.h"

namespace nucleo::codec {

align::Gate get_gate(wire::R& r);
void put_gate(wire::W& w, const align::Gate& g);
void put_gates(wire::W& w, std::span<const align::Gate> gates);
align::Aligner get_aligner(wire::R& r);
align::Analysis get_analysis(wire::R& r);
align::Shift get_shift(wire::R& r);
align::LapShifts get_lap_shifts(wire::R& r);

}  // namespace nucleo::codec
