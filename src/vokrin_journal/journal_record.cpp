#include "vokrin_journal/journal_record.h"

#include <cstddef>
#include <limits>
#include <optional>

#include "text/utf8.h"

namespace vokrin_journal {
namespace {

// Nesting deeper than this inside a member the reader skips makes the line broken: no record
// has any, and the skipping keeps the open brackets in a 64-bit mask.
constexpr int kMaxDepth = 64;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor over one line, reading JSON by hand.
class Cursor {
public:
    explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool AtEnd() const { return p_ == end_; }
    char Peek() const { return p_ < end_ ? *p_ : '\0'; }

    void SkipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) {
            ++p_;
        }
    }

    bool Consume(char c) {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // Reads a JSON string (from its opening quote) into `out` (cleared first; nullptr: checked
    // and dropped), decoded to UTF-8.
    bool String(std::string* out) {
        if (out != nullptr) {
            out->clear();
        }
        if (!Consume('"')) {
            return false;
        }
        for (;;) {
            // Printable ASCII other than the quote and the backslash reads the same in JSON as in
            // UTF-8 and needs no check: most of a note, so it is appended a run at a time.
            const char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' &&
                   static_cast<unsigned char>(*p_) >= 0x20 &&
                   static_cast<unsigned char>(*p_) < 0x80) {
                ++p_;
            }
            if (out != nullptr && p_ != run) {
                out->append(run, static_cast<std::size_t>(p_ - run));
            }
            if (p_ == end_) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) {
                return false;  // JSON allows no raw control character in a string
            }
            if (c >= 0x80) {
                const std::size_t length =
                    vokrin_text::DecodeUtf8({p_, static_cast<std::size_t>(end_ - p_)}).length;
                if (out != nullptr) {
                    if (length == 0) {
                        out->append(vokrin_text::kReplacementCharacter);
                    } else {
                        out->append(p_, length);
                    }
                }
                p_ += length == 0 ? 1 : length;
                continue;
            }
            ++p_;
            if (!Escape(out)) {
                return false;
            }
        }
    }

    // Reads a JSON number. `*integer` says whether it was an integer (no fraction, no exponent)
    // that fits in int64, `*value` its value then.
    bool Number(std::int64_t* value, bool* integer) {
        *integer = true;
        const bool negative = Consume('-');
        if (!IsDigit(Peek())) {
            return false;
        }
        std::uint64_t magnitude = 0;
        constexpr std::uint64_t kLimit =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (Consume('0')) {
            if (IsDigit(Peek())) {
                return false;  // no leading zeros in JSON
            }
        } else {
            while (IsDigit(Peek())) {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
                if (magnitude > (kLimit - digit) / 10) {
                    *integer = false;  // too large for any timestamp; still a number
                } else {
                    magnitude = magnitude * 10 + digit;
                }
                ++p_;
            }
        }
        if (Consume('.')) {
            *integer = false;
            if (!IsDigit(Peek())) {
                return false;
            }
            while (IsDigit(Peek())) {
                ++p_;
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++p_;
            *integer = false;
            if (!Consume('+')) {
                Consume('-');
            }
            if (!IsDigit(Peek())) {
                return false;
            }
            while (IsDigit(Peek())) {
                ++p_;
            }
        }
        if (*integer) {
            const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
            *value = negative ? -signedMagnitude : signedMagnitude;
        }
        return true;
    }

    // Checks and passes over any JSON value, nested ones included (up to kMaxDepth).
    bool SkipValue() {
        std::uint64_t objects = 0;  // bit d: the bracket open at depth d is an object's
        int depth = 0;
        for (;;) {
            SkipSpace();
            // A value, or the end of an empty object or array.
            const char c = Peek();
            if (c == '{' || c == '[') {
                if (depth == kMaxDepth) {
                    return false;
                }
                ++p_;
                const bool object = c == '{';
                objects = object ? objects | (std::uint64_t{1} << depth)
                                 : objects & ~(std::uint64_t{1} << depth);
                ++depth;
                SkipSpace();
                if (Consume(object ? '}' : ']')) {
                    --depth;
                } else if (object && !Member()) {
                    return false;
                } else {
                    continue;
                }
            } else if (!Scalar()) {
                return false;
            }
            // After a value: the next one inside the open bracket, or its end.
            for (;;) {
                if (depth == 0) {
                    return true;
                }
                SkipSpace();
                const bool object = (objects >> (depth - 1)) & 1;
                if (Consume(',')) {
                    if (object && !Member()) {
                        return false;
                    }
                    break;
                }
                if (!Consume(object ? '}' : ']')) {
                    return false;
                }
                --depth;
            }
        }
    }

private:
    // After a backslash inside a string.
    bool Escape(std::string* out) {
        if (p_ == end_) {
            return false;
        }
        const char c = *p_++;
        char plain = '\0';
        switch (c) {
            case '"':
            case '\\':
            case '/':
                plain = c;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                std::uint32_t code = 0;
                if (!Hex4(&code)) {
                    return false;
                }
                if (code >= 0xD800 && code <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' &&
                    p_[1] == 'u') {
                    const char* mark = p_;
                    p_ += 2;
                    std::uint32_t low = 0;
                    if (Hex4(&low) && low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        p_ = mark;  // not a pair: this one stands alone, the next is read anew
                    }
                }
                if (out != nullptr) {
                    vokrin_text::AppendUtf8(*out, code);  // a lone surrogate becomes U+FFFD
                }
                return true;
            }
            default:
                return false;
        }
        if (out != nullptr) {
            *out += plain;
        }
        return true;
    }

    bool Hex4(std::uint32_t* code) {
        if (end_ - p_ < 4) {
            return false;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(p_[i]);
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        p_ += 4;
        *code = value;
        return true;
    }

    bool Literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    bool Scalar() {
        switch (Peek()) {
            case '"':
                return String(nullptr);
            case 't':
                return Literal("true");
            case 'f':
                return Literal("false");
            case 'n':
                return Literal("null");
            default: {
                std::int64_t ignored = 0;
                bool integer = false;
                return Number(&ignored, &integer);
            }
        }
    }

    // A member's name and colon, inside an object being skipped.
    bool Member() {
        SkipSpace();
        if (!String(nullptr)) {
            return false;
        }
        SkipSpace();
        return Consume(':');
    }

    const char* p_;
    const char* end_;
};

}  // namespace

bool RecordParser::Parse(std::string_view line, JournalRecord& record) {
    record.reason.clear();
    record.note.clear();
    Cursor in(line);
    in.SkipSpace();
    if (!in.Consume('{')) {
        return false;
    }
    bool haveT = false;
    bool haveType = false;
    bool haveReason = false;
    bool haveNote = false;
    in.SkipSpace();
    if (!in.Consume('}')) {
        for (;;) {
            in.SkipSpace();
            if (!in.String(&key_)) {
                return false;
            }
            in.SkipSpace();
            if (!in.Consume(':')) {
                return false;
            }
            in.SkipSpace();
            if (key_ == "t") {
                bool integer = false;
                if (haveT || !in.Number(&record.t, &integer) || !integer) {
                    return false;
                }
                haveT = true;
            } else if (key_ == "type") {
                if (haveType || !in.String(&type_)) {
                    return false;
                }
                haveType = true;
            } else if (key_ == "reason") {
                if (haveReason || !in.String(&record.reason)) {
                    return false;
                }
                haveReason = true;
            } else if (key_ == "note") {
                if (haveNote || !in.String(&record.note)) {
                    return false;
                }
                haveNote = true;
            } else if (!in.SkipValue()) {
                return false;
            }
            in.SkipSpace();
            if (in.Consume('}')) {
                break;
            }
            if (!in.Consume(',')) {
                return false;
            }
        }
    }
    in.SkipSpace();
    if (!in.AtEnd() || !haveT || !haveType || record.t < kFirstTimestamp ||
        record.t > kLastTimestamp) {
        return false;
    }
    const std::optional<RecordType> type = plant_names::JournalRecordTypeNamed(type_);
    if (!type) {
        return false;
    }
    record.type = *type;
    if (*type != RecordType::ReasonSuccess && *type != RecordType::ReasonFailure) {
        record.reason.clear();
        record.note.clear();
        return true;
    }
    return haveReason;
}

}  // namespace vokrin_journal
