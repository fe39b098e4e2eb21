// Device identity: derived names, JSON form, and model recognition through the core.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "../qt_print.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceModel.h"

using namespace zavora;

namespace {

// Sets just the four fields that the names depend on; the others keep their defaults.
DeviceInfo info(QString name, quint32 serial, DeviceModel model, QString host) {
    DeviceInfo i;
    i.name = std::move(name);
    i.serial = serial;
    i.model = model;
    i.host = std::move(host);
    return i;
}

// Broken JSON gives an empty object and no error, so a slip in a test's text shows up as a record
// that does not read.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

}  // namespace

TEST(DeviceInfo, WithoutNameOrSerialEveryNameIsTheHost) {
    // Serial 0 stands for no serial, so with an empty name the host is all that is left. The model
    // does not matter here, not even for the title.
    for (DeviceModel m : {DeviceModel::myChron6, DeviceModel::myChron5, DeviceModel::unknown}) {
        const DeviceInfo i = info({}, 0, m, QStringLiteral("10.0.0.1"));
        EXPECT_EQ(i.id(), "10.0.0.1");
        EXPECT_EQ(i.displayName(), "10.0.0.1");
        EXPECT_EQ(i.title(), "10.0.0.1");
        // The folder joins the model's brand and the display name, so the MyChron models, the
        // unknown one included, share one prefix.
        EXPECT_EQ(i.folderName(), "MyChron - 10.0.0.1");
    }
    EXPECT_EQ(info({}, 0, DeviceModel::alfano6, "bluetooth").folderName(), "Alfano - bluetooth");
}

TEST(DeviceInfo, WithoutNameTheSerialNamesTheDevice) {
    const DeviceInfo i = info({}, 4711, DeviceModel::myChron5, QStringLiteral("10.0.0.1"));
    // The title puts the model before the serial, while the display name is the bare serial.
    EXPECT_EQ(i.title(), QStringLiteral("MyChron 5 · 4711"));
    EXPECT_EQ(i.displayName(), "4711");
    EXPECT_EQ(i.id(), "4711");
    EXPECT_EQ(i.folderName(), "MyChron - 4711");
}

TEST(DeviceInfo, ANameWinsForTitleAndDisplayButNotForTheId) {
    const DeviceInfo i = info(QStringLiteral("Kart 7"), 4711, DeviceModel::alfano6, "bluetooth");
    EXPECT_EQ(i.title(), "Kart 7");
    EXPECT_EQ(i.displayName(), "Kart 7");
    // The id goes from serial to host and skips the name, so renaming a logger does not turn it
    // into another device.
    EXPECT_EQ(i.id(), "4711");
    EXPECT_EQ(i.folderName(), "Alfano - Kart 7");
}

TEST(DeviceInfo, JsonWithoutTheOptionalKeysReadsAndWritesBackWithoutThem) {
    const QJsonObject o = parse(R"({"name":"","serial":12345,"firmware":"1.2","model":"MyChron 6",
        "host":"10.0.0.1","wifiConfigName":"AiM-MYC6-12345"})");
    const auto i = DeviceInfo::fromJson(o);
    ASSERT_TRUE(i.has_value());
    EXPECT_EQ(i->serial, 12345u);
    EXPECT_EQ(i->model, DeviceModel::myChron6);
    EXPECT_FALSE(i->stcpVersion.has_value());
    EXPECT_FALSE(i->deviceInfoLayout.has_value());
    const QJsonObject back = i->toJson();
    EXPECT_FALSE(back.contains("stcpVersion"));
    EXPECT_FALSE(back.contains("deviceInfoLayout"));
    // Comparing whole objects also catches an extra key or a serial written back as a string.
    EXPECT_EQ(back, o);
}

TEST(DeviceInfo, JsonRoundTripKeepsEveryField) {
    // 4294967295 is the largest quint32. JSON numbers are doubles, which hold it exactly.
    DeviceInfo i = info(QStringLiteral("Pista"), 4294967295u, DeviceModel::unknown, "10.0.0.2");
    i.firmware = QStringLiteral("02.30");
    i.wifiConfigName = QStringLiteral("cfg");
    i.stcpVersion = 3;
    i.deviceInfoLayout = QStringLiteral("v2");
    const auto back = DeviceInfo::fromJson(i.toJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, i);
    EXPECT_EQ(qHash(*back), qHash(i));
    // The unknown model is stored as plain MyChron, a value that reads back as unknown.
    EXPECT_EQ(i.toJson().value("model").toString(), "MyChron");
}

TEST(DeviceInfo, JsonThatBreaksTheRecordDoesNotRead) {
    const QJsonObject valid = parse(R"({"name":"","serial":1,"firmware":"","model":"MyChron 6",
        "host":"h","wifiConfigName":""})");
    // The base record has to read by itself; only then can each failure below be put down to the
    // one key that was changed.
    ASSERT_TRUE(DeviceInfo::fromJson(valid).has_value());
    struct Case {
        const char* key;
        QJsonValue value;  // undefined: the key is removed
    };
    // The serial cases mark the limits of a quint32: no text, no sign, no fraction, and 4294967296
    // is one past the maximum. The last two are optional keys, which must have the right type when
    // present.
    const Case cases[] = {
        {"name", QJsonValue::Undefined},
        {"wifiConfigName", QJsonValue::Undefined},
        {"model", "MyChron 7"},
        {"serial", "1"},
        {"serial", -1},
        {"serial", 1.5},
        {"serial", 4294967296.0},
        {"host", 7},
        {"stcpVersion", "3"},
        {"deviceInfoLayout", 2},
    };
    for (const Case& c : cases) {
        // Starts from a fresh copy each time, so the changes of one case do not carry over to the
        // next.
        QJsonObject o = valid;
        if (c.value.isUndefined()) {
            o.remove(c.key);
        } else {
            o.insert(c.key, c.value);
        }
        EXPECT_FALSE(DeviceInfo::fromJson(o)) << c.key;
    }
}

TEST(DeviceInfo, EqualityLooksAtEveryField) {
    const DeviceInfo a = info("n", 1, DeviceModel::myChron6, "h");
    DeviceInfo b = a;
    EXPECT_EQ(a, b);
    // A null string inside the optional still counts as a value, so b differs from a, whose
    // optional is empty.
    b.deviceInfoLayout = QString();
    EXPECT_FALSE(a == b);
    // The set keeps both because they are not equal, even if their hashes should collide.
    QSet<DeviceInfo> set{a, b};
    EXPECT_EQ(set.size(), 2);
}

TEST(DeviceModel, RawValuesBrandsAndOrder) {
    // The three lists run in parallel. Both arrays are read up to all.size(), so a new model needs
    // an entry in each, in the order of allCases.
    const auto all = DeviceModel::allCases();
    const char* raw[] = {"MyChron 6", "MyChron 5", "MyChron", "Alfano 6"};
    const char* brand[] = {"MyChron", "MyChron", "MyChron", "Alfano"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), raw[i]);
        EXPECT_EQ(all[i].brand(), brand[i]);
        EXPECT_EQ(DeviceModel::fromRaw(raw[i]), all[i]);
    }
    EXPECT_FALSE(DeviceModel::fromRaw("mychron 6").has_value());
    EXPECT_FALSE(DeviceModel::fromRaw("").has_value());
}

TEST(DeviceModel, RecognisedFromANetworkOrAnnouncedName) {
    struct Case {
        const char* identifier;
        DeviceModel model;
    };
    // The name must begin with AiM-, in upper or lower case, followed by M or MYC, the digit and
    // another dash. That is why AiM-MYC5 without the last dash is unknown, and so is a name with a
    // letter in front.
    const Case cases[] = {
        {"aim-m6-1234", DeviceModel::myChron6},
        {"AiM-MYC6-12345", DeviceModel::myChron6},
        {"AIM-M5-9", DeviceModel::myChron5},
        {"AiM-MYC5-1", DeviceModel::myChron5},
        {"AiM-MYC5", DeviceModel::unknown},
        {"AIM-M6", DeviceModel::unknown},
        {"", DeviceModel::unknown},
        {"Alfano-6", DeviceModel::unknown},
        {"xAiM-M6-1", DeviceModel::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceModel::from(QString::fromUtf8(c.identifier)), c.model) << c.identifier;
}
