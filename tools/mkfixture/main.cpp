// mkfixture: writes a synthetic session file for manual checks and demos.
//
//   mkfixture xrk|xrz|alf OUT [laps=N] [lap=SECONDS] [hz=GPS_RATE] [date=MM/DD/YYYY]
//                             [shape=track|circle]
//
// The XRK/XRZ session has N laps on a kart track of about a kilometre: an out lap from the pits,
// timed laps of about SECONDS each (each one turn of the track, varying a little, the same way for
// any SECONDS, so two files a second apart compare a second apart), an in lap into the pits, GPS
// with a little noise and a few logged channels. shape=circle drives the older circular path at
// 15 m/s instead. The .alf download has N laps of three sectors. The date is given month first, the
// way the logger writes it in the file (default 12/16/2026); the .alf header takes the same day.
// A value that does not read stops the tool with a message instead of writing another file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fixture.h"

namespace {

const char* const usage =
    "uso: mkfixture xrk|xrz|alf SAIDA [laps=N] [lap=SEGUNDOS] [hz=TAXA] [date=MM/DD/AAAA]\n"
    "                [shape=track|circle]\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string kind = argv[1];
    int laps = 4;
    double lap_seconds = 30, hz = 10;
    fixture::Day day;
    bool circle = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const auto eq = a.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = a.substr(0, eq);
        if (key == "date") {
            if (!fixture::parse_xrk_date(a.substr(eq + 1), day)) {
                std::fprintf(stderr, "data inválida (use MM/DD/AAAA, o mês primeiro): %s\n",
                             a.c_str() + eq + 1);
                return 2;
            }
            continue;
        }
        if (key == "shape") {
            const std::string shape = a.substr(eq + 1);
            if (shape != "track" && shape != "circle") {
                std::fprintf(stderr, "forma desconhecida (use track ou circle): %s\n",
                             shape.c_str());
                return 2;
            }
            circle = shape == "circle";
            continue;
        }
        const double value = std::atof(a.c_str() + eq + 1);
        if (key == "laps" && value >= 1 && value <= 200)
            laps = static_cast<int>(value);
        else if (key == "lap" && value > 0 && value <= 3600)
            lap_seconds = value;
        else if (key == "hz" && value > 0 && value <= 100)
            hz = value;
    }
    fixture::Bytes out;
    if (kind == "alf") {
        fixture::AlfanoScenario s;
        s.laps = laps;
        s.header.day = static_cast<std::uint8_t>(day.day);
        s.header.month = static_cast<std::uint8_t>(day.month);
        s.header.year = static_cast<std::uint8_t>(day.year % 100);
        out = fixture::make_alf(s);
    } else if (kind == "xrk" || kind == "xrz") {
        fixture::Scenario s = circle ? fixture::basic_scenario(laps, lap_seconds)
                                     : fixture::track_scenario(laps, lap_seconds);
        s.gps_hz = hz;
        s.date = fixture::xrk_date(day);
        out = fixture::make_xrk(s);
        if (kind == "xrz") out = fixture::make_xrz(out);
    } else {
        std::fprintf(stderr, "tipo desconhecido: %s\n", kind.c_str());
        return 2;
    }
    std::ofstream f(argv[2], std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f) {
        std::fprintf(stderr, "não foi possível gravar %s\n", argv[2]);
        return 1;
    }
    return 0;
}
