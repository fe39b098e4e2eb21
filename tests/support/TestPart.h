// The share of a long test that this run does. The test command runs such a test in parts side by
// side (one CTest test per part, see tests/CMakeLists.txt), telling each run its part in
// VELMORA_TEST_PART: "I/N" takes every N-th item from the I-th, "video" only the items that play
// video. Under the sanitizers a run that plays video must unwind every allocation through FFmpeg's
// frames, several times slower, so those items get a part of their own and the numbered parts
// (told so by VELMORA_TEST_VIDEO_APART) leave them out. Without either variable a run does all.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace velmora_test {

// The screen states that play video: the onboard card's (their names start so).
inline const QString videoStages = QStringLiteral("onboard.");

struct TestPart {
    int part = 1;  // of `parts`, counted from 1
    int parts = 1;
    bool videoOnly = false;
    bool videoApart = false;

    static TestPart fromEnvironment() {
        TestPart p;
        const QString given = qEnvironmentVariable("VELMORA_TEST_PART");
        p.videoApart = !qEnvironmentVariableIsEmpty("VELMORA_TEST_VIDEO_APART");
        if (given == QLatin1String("video")) {
            p.videoOnly = true;
            return p;
        }
        const QStringList n = given.split(u'/');
        bool ok1 = false, ok2 = false;
        const int i = n.size() == 2 ? n[0].toInt(&ok1) : 0;
        const int count = n.size() == 2 ? n[1].toInt(&ok2) : 0;
        if (ok1 && ok2 && count >= 1 && i >= 1 && i <= count) {
            p.part = i;
            p.parts = count;
        }
        return p;
    }

    // Whether this run takes an item of this kind; call in order over all items, `seen` counting
    // the items of the run's kind seen so far (the numbered parts deal those out in turn).
    bool takes(bool video, int& seen) const {
        if (videoOnly) return video;
        if (videoApart && video) return false;
        return seen++ % parts == part - 1;
    }
};

}  // namespace velmora_test
