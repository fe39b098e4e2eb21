// Command codes and reply lengths, and the wrappers of the core's frame builder and reply checks.
// The frame request is built here from a command and cannot fail; the reply checks fail with the
// core's Alfano failures, turned into AlfanoError by the shared translation.
#include "alfano/AlfanoProtocol.h"

#include <QtNumeric>
#include <limits>

#include "alfano/AlfanoError.h"
#include "bridge/Nucleo.h"

namespace zavora::AlfanoProtocol {

namespace {

// The command kinds of the frame request.
constexpr std::uint8_t kKindOpen = 0;
// These numbers do not follow the order of `Command::Case`, where identify comes last, so casting
// the case cannot replace the switch in `frame`.
constexpr std::uint8_t kKindIdentify = 1;
constexpr std::uint8_t kKindBlock = 2;
constexpr std::uint8_t kKindPages = 3;

// 128 data bytes and one check byte.
constexpr qint64 kBlockReply = 129;
// One page of 256 data bytes and its check byte; a reply repeats this for each page.
constexpr qint64 kPageReply = 257;

}  // namespace

// The set is built on the first call and shared afterwards; C++ makes that initialisation safe
// between threads. It holds the same four values that `Command::code` returns, so a change to one
// list must be made in the other.
const QSet<std::uint8_t>& readOnlyCodes() {
    static const QSet<std::uint8_t> codes{0x2D, 0x36, 0x2B, 0x17};
    return codes;
}

std::uint8_t Command::code() const {
    switch (m_case) {
        case Case::open:
            return 0x2D;
        case Case::block:
            return 0x2B;
        case Case::pages:
            return 0x17;
        case Case::identify:
            return 0x36;
    }
    return 0;
}

// The expected length depends on the case alone, except for pages, where it grows with the count:
// 8 pages give 8 × 257 = 2056 bytes.
qint64 Command::responseLength() const {
    switch (m_case) {
        case Case::open:
            return 1;
        case Case::block:
            return kBlockReply;
        case Case::pages: {
            // The link never asks for more than maxPagesPerRead; a wild count saturates rather
            // than overflowing.
            qint64 n = 0;
            // The page length is positive, so the sign of the count decides which limit an
            // overflow saturates to. A negative count that does not overflow gives a negative
            // length, such as -257 for -1.
            if (qMulOverflow(kPageReply, m_b, &n))
                return m_b < 0 ? std::numeric_limits<qint64>::min()
                               : std::numeric_limits<qint64>::max();
            return n;
        }
        case Case::identify:
            return 16;
    }
    return 0;
}

// Only the fields that the case uses are compared, so a new payload field must be added here as
// well.
bool Command::operator==(const Command& o) const {
    if (m_case != o.m_case) return false;
    switch (m_case) {
        case Case::open:
            return m_pin == o.m_pin;
        case Case::block:
            return m_a == o.m_a;
        case Case::pages:
            return m_a == o.m_a && m_b == o.m_b;
        case Case::identify:
            return true;
    }
    return false;
}

// Each case writes the same layout: kind, text, then two integers. Fields a command does not use
// are filled with an empty text or 0, so the positions never shift. For pages, the address goes
// before the count.
QByteArray frame(const Command& command) {
    return Nucleo::value(
        Nucleo::Op::alfanoFrame,
        [&](WireWriter& w) {
            switch (command.type()) {
                case Command::Case::open:
                    w.u8(kKindOpen);
                    w.str(command.pin());
                    w.i64(0);
                    w.i64(0);
                    break;
                case Command::Case::identify:
                    w.u8(kKindIdentify);
                    w.str({});
                    w.i64(0);
                    w.i64(0);
                    break;
                case Command::Case::block:
                    w.u8(kKindBlock);
                    w.str({});
                    w.i64(command.number());
                    w.i64(0);
                    break;
                case Command::Case::pages:
                    w.u8(kKindPages);
                    w.str({});
                    w.i64(command.address());
                    w.i64(command.count());
                    break;
            }
        },
        [](WireReader& r) { return r.bytes(); });
}

QByteArray blockPayload(QByteArrayView reply) {
    try {
        return Nucleo::call(
            Nucleo::Op::alfanoBlock, [&](WireWriter& w) { w.data(reply); },
            [](WireReader& r) { return r.bytes(); });
    } catch (const Nucleo::Failure&) {
        // `rethrowTranslated` is marked noreturn, which is why no return value follows the
        // handler.
        AlfanoError::rethrowTranslated();
    }
}

// The count travels with the reply so that the core knows how many pages to check. For a count of
// 2, a full reply of 514 bytes gives 512 data bytes, with the check bytes removed.
QByteArray pagesPayload(QByteArrayView reply, qint64 count) {
    try {
        return Nucleo::call(
            Nucleo::Op::alfanoPages,
            [&](WireWriter& w) {
                w.data(reply);
                w.i64(count);
            },
            [](WireReader& r) { return r.bytes(); });
    } catch (const Nucleo::Failure&) {
        AlfanoError::rethrowTranslated();
    }
}

}  // namespace zavora::AlfanoProtocol
