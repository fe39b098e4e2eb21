// The catalog table in its fixed order. Formulas refer to other catalog channels by display name
// ("Brake On", "Combined G", …), which evaluation resolves as math channels of the same run;
// "{água}" and "{escape}" stand for the session's water and exhaust temperature channels and are
// filled in per session (formulas()). The braking threshold is written with math::number_text.
#include <utility>

#include "catalog/catalog.h"
#include "math/number_text.h"

namespace nucleo::catalog {

namespace {

// Shared by the entries that wait for the kart profile. It fills their unavailable field, which
// missing() returns as its answer.
const char* const kNoProfile = "Precisa do perfil do kart, que ainda não existe no app.";

}  // namespace

// Takes the strings by value and moves them into the entry. The two neighbouring flags are stepped
// and then comparesLaps; swapping them in a call would still compile.
Entry e(std::string id, std::string name, std::string unit, std::uint8_t category, std::string note,
        std::optional<std::string> formula, double frequency, bool stepped, bool comparesLaps,
        std::optional<std::string> unavailable) {
    return Entry{std::move(id),   std::move(name),       std::move(unit), category,
                 std::move(note), std::move(formula),    frequency,       stepped,
                 comparesLaps,    std::move(unavailable)};
}

std::vector<Entry> all() {
    // The same constant feeds short_phase(), so changing kBrakeLimit moves the threshold in every
    // formula that uses it.
    const std::string lim = math::number_text(kBrakeLimit);
    const auto none = std::nullopt;
    std::vector<Entry> t;
    t.reserve(32);
    // The three entries that compare laps have neither a formula nor a note: formulas() skips
    // them, and their values need a second lap or the track's sectors.
    t.push_back(e("delta", "Time Compare", "s", 0,
                  "Quanto esta volta está atrás (+) ou à frente (−) da referência em cada ponto. "
                  "Olhe onde a linha sobe: ali você perdeu tempo.",
                  none, 10, false, true, none));
    t.push_back(e("speedDiff", "Speed Compare", "km/h", 0,
                  "Quantos km/h você tem a mais (+) ou a menos (−) que a referência. Um km/h "
                  "perdido na saída de curva vale mais que um na entrada.",
                  none, 10, false, true, none));
    t.push_back(e("sectorDelta", "Sector Compare", "s", 0,
                  "Mostra em que setor a diferença se concentra.", none, 10, false, true, none));
    // Speed is converted to m/s so that its integral over time comes out in metres: 20 m/s held
    // for 3 s adds 60 m.
    t.push_back(e("distance", "Distance", "m", 0, "Base para comparar voltas ponto a ponto.",
                  "LAP_INTEG(\"GPS Speed\"[m/s])", 25, false, false, none));
    // Gives -1 for braking, 1 for accelerating and 0 for rolling. Braking is tested first, so -0.3
    // g with rising RPM is still -1. formulas() looks for the id "phase" to swap in the shorter
    // formula when there is no RPM, so the id and short_phase() must change together with this
    // entry.
    t.push_back(e("phase", "Driving Phase", "", 1,
                  "Estimativa do que você fazia em cada ponto: acelerando, freando ou rolando. "
                  "Rolagem logo depois da frenagem costuma ser tempo perdido.",
                  "MEDIAN_FILT(IF(\"GPS LonAcc\"<" + lim +
                      ", -1, IF(OR(\"GPS LonAcc\">0.05, "
                      "DERIV(ROLL_AVG(MEDIAN_FILT(\"RPM\", 3), 3))>0), 1, 0)), 2)",
                  10, true, false, none));
    // With no formula, this one has to come from the session itself, and several formulas below
    // refer to it by this exact name.
    t.push_back(e("gpsLonAcc", "GPS LonAcc", "g", 1,
                  "Negativo é frenagem, positivo é aceleração. Na frenagem, procure uma subida "
                  "rápida e uma soltura suave até a curva.",
                  none, 10, false, false, none));
    t.push_back(e("brakeG", "Brake GForce", "g", 1,
                  "Força de frenagem em g: positivo é freando, negativo é acelerando. Compare o "
                  "pico e quanto a frenagem dura.",
                  none, 10, false, false, none));
    // The comparison is strict, so exactly -0.2 g does not count as braking. "Brake Time" refers
    // to this display name, and renaming it here alone would leave that formula without its
    // source.
    t.push_back(e("brakeOn", "Brake On", "", 1,
                  "Marca os trechos em que você está freando (desaceleração acima de 0,2 g).",
                  "LT(\"GPS LonAcc\"[g], " + lim + ")", 10, true, false, none));
    // The leading minus makes pressing the brake positive: going from -0.3 g to -0.8 g in half a
    // second is a derivative of -1 g/s, shown as +1. Outside braking the inner IF yields 0.
    t.push_back(e("brakeAgression", "Brake Agression", "g/s", 1,
                  "Positivo: você está apertando o freio. Negativo: soltando. Procure um ataque "
                  "rápido e uma soltura suave até a curva.",
                  "-(IF(LT(\"GPS LonAcc\"[g], " + lim + "), DERIV(\"GPS LonAcc\"[g]), 0))", 10,
                  false, false, none));
    // Integrates a signal that is 1 while braking and 0 otherwise, so the result is the number of
    // seconds spent braking in the lap.
    t.push_back(e("brakeTime", "Brake Time", "s", 1,
                  "Quanto tempo você passou freando nesta volta. Menos tempo freando, com a mesma "
                  "velocidade na curva, costuma ser mais rápido.",
                  "LAP_INTEG(\"Brake On\")", 10, false, false, none));
    // Dividing the change per second by metres per second gives the change per metre, and 100
    // scales it to the unit shown: -36 km/h per second at 20 m/s is -1.8 per metre, or -180 per
    // 100 m. At 10 km/h or less, 0/0 leaves a gap instead of dividing by a speed near zero.
    t.push_back(e("speedGradient", "Speed Gradient", "(km/h)/100 m", 1,
                  "Frenagem medida por metro de pista, boa para comparar voltas no mesmo ponto.",
                  "IF(\"GPS Speed\">10, DERIV(\"GPS Speed\")/\"GPS Speed\"[m/s]*100, 0/0)", 10,
                  false, false, none));
    t.push_back(e("gpsLatAcc", "GPS LatAcc", "g", 2,
                  "Força que empurra o kart para fora da curva. Quanto mais alto e mais estável "
                  "no meio da curva, mais aderência você está usando.",
                  none, 10, false, false, none));
    // Radius is speed squared over lateral acceleration: 20 m/s with 10 m/s2 gives 400 / 10 = 40
    // m. Up to 0.2 g the path is close to straight and the quotient would grow without use, so 0/0
    // leaves a gap. ABS drops the side of the corner.
    t.push_back(e("radius", "Corner Radius", "m", 2,
                  "Quão fechada está a curva que você desenhou, em metros. Raio maior permite "
                  "mais velocidade. Se ele fecha na saída, você está estrangulando a saída.",
                  "IF(ABS(\"GPS LatAcc\")>0.2, \"GPS Speed\"[m/s]^2/ABS(\"GPS LatAcc\"[m/s2]), "
                  "0/0)",
                  25, false, false, none));
    t.push_back(e("invRadius", "Inv Corner Radius", "1/m", 2,
                  "Quão fechada está a curva (1 ÷ raio). Zero é reta; quanto mais longe de zero, "
                  "mais fechada. O sinal mostra o lado da curva.",
                  none, 10, false, false, none));
    // Lateral acceleration over speed is a turning rate in radians per second, and 57.29578
    // converts it to degrees: 10 / 20 = 0.5 rad/s, about 28.6 °/s. The sign of the lateral
    // acceleration carries over.
    t.push_back(e("yaw", "GPS Gyro", "°/s", 2,
                  "Velocidade com que o kart gira. Pico cedo na entrada = kart rodando bem.",
                  "\"GPS LatAcc\"[m/s2]/\"GPS Speed\"[m/s]*57.29578", 25, false, false, none));
    // Carries a note of its own in place of kNoProfile, as what it lacks is a device mounted on
    // the chassis.
    t.push_back(e("balance", "Understeer/Oversteer", "°/s", 2,
                  "Positivo: traseira saindo. Negativo: kart não quer virar. Só vale com o "
                  "aparelho no chassi.",
                  none, 10, false, false,
                  "Precisa do aparelho fixo no chassi; preso no volante, o giroscópio gira "
                  "junto."));
    // The length of the vector made of both accelerations: 0.6 g sideways and 0.8 g lengthwise
    // give 1.0 g. "Grip Usage" builds on this entry by name.
    t.push_back(e("gComb", "Combined G", "g", 3,
                  "Soma da força de curva com a de frenagem ou aceleração. Se cair entre o fim da "
                  "frenagem e a curva, você soltou o freio cedo e deixou aderência sobrando.",
                  "SQRT(\"GPS LatAcc\"^2+\"GPS LonAcc\"^2)", 25, false, false, none));
    // The 99th percentile serves as the limit so that one stray peak does not set the scale.
    // Points above it therefore read over 100: with a percentile of 2.0 g, 1.5 g is 75% and 2.1 g
    // is 105%.
    t.push_back(e("gripUse", "Grip Usage", "%", 3,
                  "Quão perto do limite de hoje você está. Perto de 100% na curva é o alvo.",
                  "\"Combined G\"/PERCENTILE(\"Combined G\", 99)*100", 25, false, false, none));
    t.push_back(e("jerkLon", "Longitudinal Jerk", "g/s", 3,
                  "Rapidez com que você pisa ou solta o freio.", "DERIV(\"GPS LonAcc\")", 10, false,
                  false, none));
    t.push_back(e("jerkLat", "Lateral Jerk", "g/s", 3,
                  "Rapidez com que você vira o volante. Picos grandes = correções.",
                  "DERIV(\"GPS LatAcc\")", 10, false, false, none));
    // Combines the two jerk entries above by display name, so those names must stay in step with
    // this formula.
    t.push_back(e("smooth", "Smoothness", "g/s", 3,
                  "Quanto menor e mais regular, mais suave a pilotagem.",
                  "SQRT(\"Longitudinal Jerk\"^2+\"Lateral Jerk\"^2)", 10, false, false, none));
    // Up to 20 km/h the ratio would swing widely because of the small divisor, so 0/0 leaves a gap
    // there. At 100 km/h and 10000 RPM the value is 100.
    t.push_back(e("rpmSpeed", "RPM/Speed Ratio", "rpm/(km/h)", 4,
                  "Quantas RPM o motor faz para cada km/h. Deve ser quase constante. Se sobe na "
                  "saída da curva, o pneu ou a embreagem está patinando.",
                  "IF(\"GPS Speed\">20, MEDIAN_FILT(\"RPM\", 2)/\"GPS Speed\", 0/0)", 10, false,
                  false, none));
    t.push_back(e("slip", "Slip", "%", 4, "Quanto o pneu ou a embreagem patina além do normal.",
                  none, 10, false, false, kNoProfile));
    t.push_back(e("gear", "Gear (KZ)", "", 4, "Qual marcha estava engatada.", none, 10, false,
                  false, kNoProfile));
    // RPM is filtered twice before the derivative, since differentiating magnifies whatever noise
    // is left in the signal.
    t.push_back(e("rpmAccel", "RPM Acceleration", "rpm/s", 4,
                  "Compare na mesma faixa de RPM: mais alto = motor ou carburação puxando mais.",
                  "DERIV(ROLL_AVG(MEDIAN_FILT(\"RPM\", 2), 2))", 10, false, false, none));
    t.push_back(e("power", "Estimated Power", "kW", 4,
                  "Estimativa para comparar motores no mesmo dia, não um número de dinamômetro.",
                  none, 10, false, false, kNoProfile));
    t.push_back(e("torque", "Estimated Torque", "N·m", 4, "Em que faixa de RPM o motor puxa mais.",
                  none, 10, false, false, kNoProfile));
    t.push_back(e("powerKg", "Power per kg", "W/kg", 4,
                  "Compara karts e pilotos de pesos diferentes.", none, 10, false, false,
                  kNoProfile));
    // formulas() puts the session's own channel name between the quotes. When none matches, the
    // placeholder stays and missing() reports the absent water temperature.
    t.push_back(e("waterRate", "Water Temp Rate", "°C/s", 5,
                  "Positivo na reta = motor esquentando; veja se estabiliza ao longo da sessão.",
                  "DERIV(ROLL_AVG(\"{água}\", 4))", 2, false, false, none));
    t.push_back(e("exhaustRate", "Exhaust Temp Rate", "°C/s", 5,
                  "Mostra o motor respondendo à carburação volta a volta.",
                  "DERIV(ROLL_AVG(\"{escape}\", 4))", 2, false, false, none));
    // Needs both temperatures; if both are absent, missing() names the one that comes first in the
    // list of references.
    t.push_back(e("exhaustWater", "Exhaust-Water Diff", "°C", 5,
                  "Compare entre sessões com a mesma pista e clima para ver mudança de "
                  "carburação.",
                  "\"{escape}\"-\"{água}\"", 2, false, false, none));
    t.push_back(e("gpsPosAcc", "GPS PosAccuracy", "m", 6,
                  "Onde estiver ruim, desconfie da diferença de tempo e das forças naquele trecho.",
                  none, 10, false, false, none));
    return t;
}

}  // namespace nucleo::catalog
