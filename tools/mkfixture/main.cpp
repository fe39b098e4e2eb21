// mkfixture: writes a synthetic session file for manual checks and demos.
//
//   mkfixture xrk|xrz|alf OUT [laps=N] [lap=SECONDS] [hz=GPS_RATE] [date=MM/DD/YYYY]
//                             [time=HH:MM:SS] [shape=track|circle]
//
// The XRK/XRZ session has N laps on a kart track of about a kilometre: an out lap from the pits,
// timed laps of about SECONDS each (each one turn of the track, varying a little, the same way for
// any SECONDS, so two files a second apart compare a second apart), an in lap into the pits, GPS
// with a little noise and a few logged channels. shape=circle drives the older circular path at
// 15 m/s instead. The .alf download has N laps of three sectors. The date is given month first, the
// way the logger writes it in the file (default 12/16/2026); the .alf header takes the same day.
// The start time defaults to 14:05:00: two files meant to be told apart in the library (the
// README's pair) get different times. A value that does not read stops the tool with a message
// instead of writing another file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fixture.h"

namespace {

const char* const usage =
    "uso: mkfixture xrk|xrz|alf SAIDA [laps=N] [lap=SEGUNDOS] [hz=TAXA] [date=MM/DD/AAAA]\n"
    "                [time=HH:MM:SS] [shape=track|circle]\n";

struct Clock {
    int hour = 14, minute = 5, second = 0;
};

// "HH:MM:SS", two digits each, a time of day.
bool parse_time(const std::string& text, Clock& out) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const char a = text[std::size_t(i) * 3], b = text[std::size_t(i) * 3 + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return false;
        parts[i] = (a - '0') * 10 + (b - '0');
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
    out = {parts[0], parts[1], parts[2]};
    return true;
}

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
    Clock start;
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
        if (key == "time") {
            if (!parse_time(a.substr(eq + 1), start)) {
                std::fprintf(stderr, "hora inválida (use HH:MM:SS): %s\n", a.c_str() + eq + 1);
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
        s.header.hour = static_cast<std::uint8_t>(start.hour);
        s.header.minute = static_cast<std::uint8_t>(start.minute);
        s.header.second = static_cast<std::uint8_t>(start.second);
        out = fixture::make_alf(s);
    } else if (kind == "xrk" || kind == "xrz") {
        fixture::Scenario s = circle ? fixture::basic_scenario(laps, lap_seconds)
                                     : fixture::track_scenario(laps, lap_seconds);
        s.gps_hz = hz;
        s.date = fixture::xrk_date(day);
        char hhmmss[9];
        std::snprintf(hhmmss, sizeof hhmmss, "%02d:%02d:%02d", start.hour, start.minute,
                      start.second);
        s.time = hhmmss;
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
