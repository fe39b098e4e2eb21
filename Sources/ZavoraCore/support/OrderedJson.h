// A compact JSON writer that keeps members in the order they are written. QJsonObject sorts its
// keys, which is fine for records whose key order carries no meaning but not for the stored forms
// that fix their order ("sessions" before "selected", "views" before "current"). Numbers are
// written in the "C" conventions whatever the process locale: integers in decimal, reals as the
// shortest text that reads back to the same double. A real that JSON cannot carry (NaN or an
// infinity) makes the whole document fail: `failed()` turns true and the caller writes nothing.
//
//     OrderedJson w;
//     w.beginObject();
//     w.key("current"); w.integer(0);
//     w.endObject();
//     if (!w.failed()) store(w.bytes());
//
// The writer does not check that the calls nest properly; its callers are a handful of record
// writers that do.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace zavora {

class OrderedJson {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The member name of the next value inside an object.
    void key(const char* name);

    void string(const QString& s);
    void integer(qint64 v);
    void number(double v);  // fails the document for NaN and infinities
    void boolean(bool v);
    void null();

    bool failed() const { return m_failed; }
    const QByteArray& bytes() const { return m_out; }
    QString text() const { return QString::fromUtf8(m_out); }

private:
    void separate();
    void quote(const QString& s);

    QByteArray m_out;
    // One entry per open object or array: whether it already holds an element.
    std::vector<bool> m_filled;
    bool m_afterKey = false;
    bool m_failed = false;
};

}  // namespace zavora
