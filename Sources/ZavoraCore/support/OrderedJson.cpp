// The ordered JSON writer; see OrderedJson.h.
#include "support/OrderedJson.h"

#include <charconv>
#include <cmath>

namespace zavora {

// Builds the document by appending to one byte array, with no tree in between. Keys and values
// call separate() first, which decides on the comma from a stack holding one flag per open
// container. A key sets m_afterKey so that its value follows the colon directly.
void OrderedJson::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // For {"a":1,"b":2} the flag is false at "a", so no comma is written and it turns true; at "b"
    // it is true and the comma goes in.
    if (!m_filled.empty()) {
        if (m_filled.back()) m_out.append(',');
        m_filled.back() = true;
    }
}

void OrderedJson::beginObject() {
    separate();
    m_out.append('{');
    // Pushed after separate(), so that the comma was decided by the enclosing container.
    m_filled.push_back(false);
}

void OrderedJson::endObject() {
    m_out.append('}');
    if (!m_filled.empty()) m_filled.pop_back();
}

void OrderedJson::beginArray() {
    separate();
    m_out.append('[');
    m_filled.push_back(false);
}

void OrderedJson::endArray() {
    m_out.append(']');
    if (!m_filled.empty()) m_filled.pop_back();
}

void OrderedJson::key(const char* name) {
    separate();
    quote(QString::fromUtf8(name));
    m_out.append(':');
    m_afterKey = true;
}

void OrderedJson::string(const QString& s) {
    separate();
    quote(s);
}

void OrderedJson::quote(const QString& s) {
    m_out.append('"');
    const QByteArray utf8 = s.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                m_out.append("\\\"");
                break;
            case '\\':
                m_out.append("\\\\");
                break;
            case '\n':
                m_out.append("\\n");
                break;
            case '\r':
                m_out.append("\\r");
                break;
            case '\t':
                m_out.append("\\t");
                break;
            default:
                if (u < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    m_out.append("\\u00");
                    m_out.append(hex[u >> 4]);
                    m_out.append(hex[u & 0xF]);
                } else {
                    m_out.append(c);
                }
        }
    }
    m_out.append('"');
}

void OrderedJson::integer(qint64 v) {
    separate();
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, static_cast<qsizetype>(r.ptr - buf));
}

void OrderedJson::number(double v) {
    separate();
    if (!std::isfinite(v)) {
        m_failed = true;
        // The placeholder keeps the text well formed; the failure flag is never cleared.
        m_out.append('0');
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, static_cast<qsizetype>(r.ptr - buf));
}

void OrderedJson::boolean(bool v) {
    separate();
    m_out.append(v ? "true" : "false");
}

void OrderedJson::null() {
    separate();
    m_out.append("null");
}

}  // namespace zavora
