// What the analysis board gives a card view when it builds one: the application's store and the
// shared analysis model, the settings, the card's identity, and the two header pieces the board
// made for it (the grip with the title items at the left, the minimise and close controls at the
// right). A card view places both in its own header row and takes ownership of them.
//
// The board builds a card view once per card and keeps it while the card stays on the board, so
// a card view follows everything itself: the model's signals, the layout (its card by `cardId`
// through `state.layout().card(cardId)`, whose channels, session and statistics may change) and
// the settings it reads (the axis, "analiseEixo", through `axisByTime`).
#pragma once

#include <QUuid>

class QWidget;

namespace zavora {

class AnalysisState;
class DownloadsStore;
class Navigation;
class Settings;

struct CardContext {
    DownloadsStore& store;
    AnalysisState& state;
    Settings& settings;
    QUuid cardId;
    QWidget* leading = nullptr;   // grip and title items: first in the card's header row
    QWidget* trailing = nullptr;  // minimise and close: last in the card's header row
    QWidget* parent = nullptr;
    // The window's cross-screen actions (the map card's "Gerenciar mapas…" opens the track
    // maps through it); none where the card is built outside a window.
    Navigation* navigation = nullptr;
};

// The horizontal axis of every card: true when "analiseEixo" reads "tempo" (the default,
// "distancia", and any other text mean the distance axis).
bool axisByTime(const Settings& settings);
inline constexpr const char* axisKey = "analiseEixo";

}  // namespace zavora
