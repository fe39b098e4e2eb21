// Where the window goes on screens of every size: a first window at its default size and a
// placement stored on another monitor, fitted to the screen's free area and kept on it.
#include <gtest/gtest.h>

#include "ZavoraUI/shell/WindowPlacement.h"

using namespace zavora;

namespace {

struct Case {
    const char* what;
    QRect window;     // the window's geometry before the fit (inside its frame)
    QRect available;  // the screen's free area
    bool stored;      // a stored placement (kept where it fits) or a first window (centred)
    QRect expected;
};

}  // namespace

TEST(WindowPlacementFit, FirstWindowsAndStoredPlacementsFitTheScreen) {
    const QSize minimum(900, 600);
    const QRect first(0, 0, 1200, 760);
    const Case cases[] = {
        {"first, large screen: default size, centred",
         first,
         {0, 0, 1920, 1080},
         false,
         {360, 176, 1200, 760}},
        {"first, 1000x640: shrunk to the screen, title bar on it",
         first,
         {0, 0, 1000, 640},
         false,
         {0, 32, 1000, 608}},
        {"first, 1366x768 with a 28 px panel: height shrunk, centred across",
         first,
         {0, 0, 1366, 740},
         false,
         {83, 32, 1200, 708}},
        {"first, second monitor to the right",
         first,
         {1920, 0, 1280, 1024},
         false,
         {1960, 148, 1200, 760}},
        {"first, screen below the minimum: the minimum, from the top left",
         first,
         {0, 0, 800, 560},
         false,
         {0, 32, 900, 600}},
        {"stored, fits: unchanged",
         {100, 100, 960, 620},
         {0, 0, 1920, 1080},
         true,
         {100, 100, 960, 620}},
        {"stored on a larger monitor, now 1000x640",
         {200, 150, 1400, 900},
         {0, 0, 1000, 640},
         true,
         {0, 32, 1000, 608}},
        {"stored, right edge past the screen: moved back, size kept",
         {1000, 300, 1200, 760},
         {0, 0, 1920, 1080},
         true,
         {720, 300, 1200, 760}},
        {"stored, title bar above the screen",
         {40, 10, 960, 620},
         {0, 0, 1920, 1080},
         true,
         {40, 32, 960, 620}},
        {"stored, left of a panel on the left",
         {0, 100, 960, 620},
         {48, 0, 1872, 1080},
         true,
         {48, 100, 960, 620}},
        {"stored on the second monitor, fits there",
         {2000, 50, 1200, 760},
         {1920, 0, 1280, 1024},
         true,
         {2000, 50, 1200, 760}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPlacement::fitted(c.window, c.available, WindowPlacement::frameAllowance,
                                          minimum, !c.stored),
                  c.expected)
            << c.what;
    }
}

TEST(WindowPlacementFit, TheRealFrameIsWhatMustFit) {
    // A thicker frame than the allowance (borders on every side): the whole frame stays on the
    // screen.
    const QMargins frame(4, 28, 4, 4);
    EXPECT_EQ(
        WindowPlacement::fitted({0, 32, 1000, 608}, {0, 0, 1000, 640}, frame, {900, 600}, false),
        QRect(4, 28, 992, 608));
    // No free area known (no screen): the window as it was.
    EXPECT_EQ(WindowPlacement::fitted({5, 6, 1200, 760}, QRect(), frame, {900, 600}, true),
              QRect(5, 6, 1200, 760));
}

TEST(WindowPlacementFit, AFrameLaidWhereTheContentWasAskedToBeGivesTheContentItsPlaceBack) {
    // Content asked at (300, 200), 1200 × 760; the window manager then tells where it framed it.
    const QPoint wanted(300, 200);
    struct Case {
        const char* what;
        QRect inner, outer;
        QPoint at;
    } cases[] = {
        // The frame (a 12 px title bar) put where the content was asked: the content goes back,
        // or the window would come back 12 px lower at every start.
        {"frame where the content was", {300, 212, 1200, 760}, {300, 200, 1200, 772}, wanted},
        {"frame with borders", {304, 228, 1200, 760}, {300, 200, 1208, 792}, wanted},
        // The window manager honoured the request: nothing to do.
        {"content where asked", {300, 200, 1200, 760}, {300, 188, 1200, 772}, {300, 200}},
        // It placed the window somewhere of its own choosing: that is kept.
        {"placed elsewhere", {40, 52, 1200, 760}, {40, 40, 1200, 772}, {40, 52}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowPlacement::framedAt(wanted, c.inner, c.outer), c.at) << c.what;
}

// Once framed, on a 1000 × 640 screen with a 20 px title bar (thinner than the allowance): where
// the window goes. The content was asked at `wanted`, the stored placement moved there by the fit
// that left room for the allowance.
TEST(WindowPlacementFit, OnceFramedAStoredPlacementIsFittedAgainFromWhereItWasStored) {
    const QRect screen(0, 0, 1000, 640);
    const QSize minimum(900, 600);
    const QMargins title(0, 20, 0, 0);
    struct Case {
        const char* what;
        std::optional<QRect> stored;
        QPoint wanted;
        QRect inner;  // where the content is once framed (the frame is `title` around it)
        QRect expected;
    } cases[] = {
        // Dragged against the top edge and stored there: it comes back there, not 12 px lower
        // (the allowance's 32 px over the 20 px title bar) at the next start.
        {"stored against the top",
         QRect(0, 20, 1000, 608),
         {0, 32},
         {0, 32, 1000, 608},
         {0, 20, 1000, 608}},
        // A stored window a little taller than the allowance left room for: its own height back.
        {"stored taller", QRect(0, 20, 1000, 620), {0, 32}, {0, 32, 1000, 608}, {0, 20, 1000, 620}},
        // Stored a little below the top (the allowance's fit moved it to 32): back to 24.
        {"stored near the top",
         QRect(0, 24, 960, 600),
         {0, 32},
         {0, 32, 960, 600},
         {0, 24, 960, 600}},
        // Stored where the allowance fits too: the fit moved nothing, nor does this one.
        {"stored lower", QRect(20, 36, 960, 600), {20, 36}, {20, 36, 960, 600}, {20, 36, 960, 600}},
        // The frame put where the content was asked: the stored placement, with the real frame.
        {"frame where the content was",
         QRect(0, 20, 1000, 608),
         {0, 32},
         {0, 52, 1000, 608},
         {0, 20, 1000, 608}},
        // The window manager chose a place of its own: kept, on the screen.
        {"placed by the window manager",
         QRect(0, 20, 1000, 608),
         {0, 32},
         {10, 25, 900, 600},
         {10, 25, 900, 600}},
        // A first window (nothing stored) stays where the fit put it.
        {"first window", std::nullopt, {0, 32}, {0, 32, 1000, 608}, {0, 32, 1000, 608}},
    };
    for (const Case& c : cases) {
        const QRect outer = c.inner.marginsAdded(title);
        EXPECT_EQ(
            WindowPlacement::framedPlacement(c.stored, c.wanted, c.inner, outer, screen, minimum),
            c.expected)
            << c.what;
    }
}
