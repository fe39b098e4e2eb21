// Tables for the pure rules of the lap notes: texts, pin and preview placement, the pin's
// outline, and how the editor ends.
#include <gtest/gtest.h>

#include "ZavoraUI/analysis/notes/NoteRules.h"

using namespace zavora;
using namespace zavora::NoteRules;

TEST(NoteRules, PinHangsAboveItsPointUnlessThePointIsNearTheTop) {
    struct Case {
        QPointF point;
        bool below;
        QRectF rect;
    } cases[] = {
        {{100, 17}, false, QRectF(100, 4, 13, 13)},   // sharp corner bottom-left on the point
        {{100, 16.9}, true, QRectF(100, 16.9, 13, 13)},  // sharp corner top-left on the point
        {{0, 0}, true, QRectF(0, 0, 13, 13)},
        {{50, 300}, false, QRectF(50, 287, 13, 13)},
    };
    for (const Case& c : cases) {
        const PinPlace p = pin(c.point);
        EXPECT_EQ(p.below, c.below) << c.point.y();
        EXPECT_EQ(p.rect, c.rect) << c.point.y();
    }
}

TEST(NoteRules, PinOutlineHasItsSharpCornerOnThePoint) {
    const QRectF r(0, 0, 13, 13);
    // Above the point: the bottom-left corner is (nearly) square, the top-left round.
    const QPainterPath above = pinPath(r, false);
    EXPECT_TRUE(above.contains(QPointF(0.4, 12.6)));
    EXPECT_FALSE(above.contains(QPointF(0.4, 0.4)));
    // Below the point: the top-left corner is square, the bottom-left round.
    const QPainterPath below = pinPath(r, true);
    EXPECT_TRUE(below.contains(QPointF(0.4, 0.4)));
    EXPECT_FALSE(below.contains(QPointF(0.4, 12.6)));
    // The far corners are round in both.
    for (const QPainterPath& p : {above, below}) EXPECT_FALSE(p.contains(QPointF(12.6, 0.4)));
}

TEST(NoteRules, PreviewGoesRightWhenItFitsAndStaysInsideTheLayer) {
    struct Case {
        QPointF point;
        QSizeF layer;
        QPointF centre;
        bool alignRight;
    } cases[] = {
        {{100, 100}, {400, 300}, {222, 94}, false},   // right of the point, 6 above it
        {{178, 100}, {400, 300}, {70, 94}, true},     // x + 222 = 400: not wider, goes left
        {{177, 100}, {400, 300}, {299, 94}, false},
        {{100, 10}, {400, 300}, {222, 31}, false},    // near the top: centre kept at 31
        {{100, 295}, {400, 300}, {222, 269}, false},  // near the bottom: 31 above it
        {{100, 30}, {400, 40}, {222, 31}, false},     // a layer lower than the bubble
    };
    for (const Case& c : cases) {
        const PreviewPlace p = preview(c.point, c.layer);
        EXPECT_EQ(p.rect.center(), c.centre) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(p.rect.size(), QSizeF(200, 62));
        EXPECT_EQ(p.alignRight, c.alignRight) << c.point.x();
    }
}

TEST(NoteRules, TypedIsReportedOnlyForANewNonBlankText) {
    struct Case {
        QString text, stored;
        std::optional<QString> typed;
    } cases[] = {
        {"nova", "", QString("nova")},
        {"  nova \n", "", QString("  nova \n")},  // untrimmed: the model trims on save
        {"igual", "igual", std::nullopt},
        {" \n\t ", "antiga", std::nullopt},      // a cleared stored note keeps its text
        {"", "", std::nullopt},
        {" igual", "igual", QString(" igual")},  // saved, trimmed, to the same text
    };
    for (const Case& c : cases) EXPECT_EQ(typed(c.text, c.stored), c.typed) << c.text.toStdString();
}

TEST(NoteRules, EditorEndsAsEachWayOfLeavingSays) {
    using A = EditorAction;
    using E = EditorEnd;
    struct Case {
        A action;
        bool blank, isNew;
        E end;
    } cases[] = {
        {A::enter, false, false, E::closeSaving},    {A::enter, true, false, E::stayOpen},
        {A::saveButton, false, true, E::closeSaving}, {A::saveButton, true, true, E::stayOpen},
        {A::clickOutside, true, true, E::closeSaving}, {A::clickOutside, false, false, E::closeSaving},
        {A::escape, false, true, E::closeDropping},  {A::escape, false, false, E::closeDropping},
        {A::trash, false, false, E::removeNote},     {A::trash, false, true, E::stayOpen},
    };
    for (const Case& c : cases)
        EXPECT_EQ(end(c.action, c.blank, c.isNew), c.end)
            << int(c.action) << " blank " << c.blank << " new " << c.isNew;
}

TEST(NoteRules, TextsOfTheListTheEditorAndThePins) {
    QList<AnalysisChannel> channels{{"gpsSpeed", "GPS Speed", "km/h"},
                                    {"rpm", "RPM", "rpm"},
                                    {"gpsSpeed", "Outro nome", "km/h"}};
    const auto names = channelNames(channels);
    EXPECT_EQ(listLine(62.5, names, "gpsSpeed"), QStringLiteral("01:02:500 · GPS Speed"));
    EXPECT_EQ(listLine(0, names, "math:Sumido"), QStringLiteral("00:000 · math:Sumido"));
    EXPECT_EQ(caption(QStringLiteral("V3"), 12.25), QStringLiteral("V3 · 12:250"));
    EXPECT_EQ(pinName("<b>x</b>"), QStringLiteral("Anotação: <b>x</b>"));
    EXPECT_TRUE(blank(" \n\t\u2028"));
    EXPECT_FALSE(blank(" a "));
}
