#include "gltf/json_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace bsp {
namespace {

// A non-negative integer of up to 40 words of 32 bits: the scaled values of the digit generation
// below stay under 2^1100 for every finite double.
class BigInt {
public:
    explicit BigInt(std::uint64_t value = 0) {
        words_[0] = static_cast<std::uint32_t>(value);
        words_[1] = static_cast<std::uint32_t>(value >> 32);
        size_ = words_[1] != 0 ? 2 : words_[0] != 0 ? 1 : 0;
    }

    void shiftLeft(unsigned bits) {
        if (size_ == 0) return;
        const std::size_t wordShift = bits / 32;
        const unsigned bitShift = bits % 32;
        grow(size_ + wordShift + 1);
        for (std::size_t i = size_ + wordShift + 1; i-- > 0;) {
            std::uint32_t word = 0;
            if (i >= wordShift) {
                const std::size_t from = i - wordShift;
                if (from < size_) word = bitShift == 0 ? words_[from] : words_[from] << bitShift;
                if (bitShift != 0 && from >= 1 && from - 1 < size_) word |= words_[from - 1] >> (32 - bitShift);
            }
            words_[i] = word;
        }
        size_ += wordShift + 1;
        trim();
    }

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const std::uint64_t product = std::uint64_t{words_[i]} * factor + carry;
            words_[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) {
            grow(size_ + 1);
            words_[size_++] = static_cast<std::uint32_t>(carry);
        }
    }

    void multiplyByPowerOf10(int exponent) {
        for (; exponent >= 9; exponent -= 9) multiply(1000000000);
        std::uint32_t rest = 1;
        for (; exponent > 0; --exponent) rest *= 10;
        multiply(rest);
    }

    void add(const BigInt& other) {
        const std::size_t longer = std::max(size_, other.size_);
        grow(longer + 1);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < longer; ++i) {
            const std::uint64_t sum = std::uint64_t{word(i)} + other.word(i) + carry;
            words_[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        words_[longer] = static_cast<std::uint32_t>(carry);
        size_ = longer + 1;
        trim();
    }

    // *this - other, where other <= *this.
    void subtract(const BigInt& other) {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const std::uint64_t difference = std::uint64_t{words_[i]} - other.word(i) - borrow;
            words_[i] = static_cast<std::uint32_t>(difference);
            borrow = difference >> 63;
        }
        trim();
    }

    // Divides by `divisor` and gives the remainder.
    std::uint32_t divide(std::uint32_t divisor) {
        std::uint64_t remainder = 0;
        for (std::size_t i = size_; i-- > 0;) {
            const std::uint64_t dividend = remainder << 32 | words_[i];
            words_[i] = static_cast<std::uint32_t>(dividend / divisor);
            remainder = dividend % divisor;
        }
        trim();
        return static_cast<std::uint32_t>(remainder);
    }

    bool isZero() const { return size_ == 0; }

    friend int compare(const BigInt& a, const BigInt& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (std::size_t i = a.size_; i-- > 0;)
            if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
        return 0;
    }

private:
    static constexpr std::size_t kWords = 40;

    std::uint32_t word(std::size_t i) const { return i < size_ ? words_[i] : 0; }
    void grow(std::size_t words) {
        if (words > kWords) throw std::length_error("number too long for the shortest-double conversion");
        for (std::size_t i = size_; i < words; ++i) words_[i] = 0;
    }
    void trim() {
        while (size_ > 0 && words_[size_ - 1] == 0) --size_;
    }

    std::array<std::uint32_t, kWords> words_{};
    std::size_t size_ = 0;
};

BigInt sum(const BigInt& a, const BigInt& b) {
    BigInt result = a;
    result.add(b);
    return result;
}

struct Binary {
    std::uint64_t significand = 0;
    int exponent = 0;  // value = significand * 2^exponent
    int biasedExponent = 0;
};

Binary binaryParts(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biasedExponent == 0) return {fraction, -1074, 0};
    return {fraction | (std::uint64_t{1} << 52), biasedExponent - 1075, biasedExponent};
}

// The decimal digits of a positive double that is a whole number, all of them exact.
std::string wholeNumberDigits(double value) {
    const Binary binary = binaryParts(value);
    if (binary.exponent < 0) return std::to_string(binary.significand >> -binary.exponent);
    BigInt number(binary.significand);
    number.shiftLeft(static_cast<unsigned>(binary.exponent));
    std::string digits;
    while (!number.isZero()) {
        std::uint32_t group = number.divide(1000000000);
        for (int i = 0; i < 9; ++i, group /= 10) digits += static_cast<char>('0' + group % 10);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return std::string(digits.rbegin(), digits.rend());
}

struct Decimal {
    std::string digits;  // without leading or trailing zeros
    int exponent = 0;    // of the first digit: the value is d.ddd * 10^exponent
};

// The shortest digits of a positive finite double: the first length at which a decimal lies
// within the range of reals that read back as `value` (its bounds included when the significand is
// even, as a round-to-nearest-even reader does), and at that length the decimal closest to `value`.
// The exact values are scaled integers: value = r / s, and the range is (r - mMinus) / s to
// (r + mPlus) / s; the digits come one by one as the integer part of r * 10 / s.
Decimal shortestDigits(double value) {
    const auto [significand, exponent, biasedExponent] = binaryParts(value);
    const bool even = significand % 2 == 0;
    // At a power of two the double below is nearer than the one above.
    const bool closerBelow = significand == std::uint64_t{1} << 52 && biasedExponent > 1;

    BigInt r(significand), s(1), mPlus(1), mMinus(1);
    r.shiftLeft(closerBelow ? 2 : 1);
    s.shiftLeft(closerBelow ? 2 : 1);
    if (closerBelow) mPlus.shiftLeft(1);
    if (exponent >= 0) {
        const auto shift = static_cast<unsigned>(exponent);
        r.shiftLeft(shift);
        mPlus.shiftLeft(shift);
        mMinus.shiftLeft(shift);
    } else {
        s.shiftLeft(static_cast<unsigned>(-exponent));
    }

    // k: the least power of ten that the range's upper end stays below (or, when the bounds
    // belong to the range, does not reach), so that the first digit is that of 10^(k - 1).
    int k = static_cast<int>(std::ceil(std::log10(value)));
    if (k >= 0) {
        s.multiplyByPowerOf10(k);
    } else {
        r.multiplyByPowerOf10(-k);
        mPlus.multiplyByPowerOf10(-k);
        mMinus.multiplyByPowerOf10(-k);
    }
    const auto reaches = [even](const BigInt& high, const BigInt& limit) {
        const int order = compare(high, limit);
        return even ? order >= 0 : order > 0;
    };
    while (reaches(sum(r, mPlus), s)) {
        s.multiply(10);
        ++k;
    }
    for (;;) {
        BigInt high = sum(r, mPlus);
        high.multiply(10);
        if (reaches(high, s)) break;
        r.multiply(10);
        mPlus.multiply(10);
        mMinus.multiply(10);
        --k;
    }

    Decimal decimal;
    decimal.exponent = k - 1;
    for (;;) {
        r.multiply(10);
        mPlus.multiply(10);
        mMinus.multiply(10);
        int digit = 0;
        while (compare(r, s) >= 0) {
            r.subtract(s);
            ++digit;
        }
        // Whether the digits so far, and the same with the last one raised, lie in the range.
        const int belowOrder = compare(r, mMinus);
        const bool low = even ? belowOrder <= 0 : belowOrder < 0;
        const bool high = reaches(sum(r, mPlus), s);
        if (low && high) {
            const int order = compare(sum(r, r), s);
            if (order > 0 || (order == 0 && digit % 2 == 1)) ++digit;
        } else if (high) {
            ++digit;
        }
        decimal.digits += static_cast<char>('0' + digit);
        if (low || high) break;
    }
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
    return decimal;
}

}  // namespace

namespace {

// `text` as a JSON string, quotes included, as the header states.
void appendJsonString(std::string& out, std::string_view text) {
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void appendShortestDouble(std::string& out, double value) {
    if (std::signbit(value)) out += '-';
    if (value == 0) {
        out += '0';
        return;
    }
    const Decimal decimal = shortestDigits(std::fabs(value));
    const std::string& digits = decimal.digits;
    const auto count = static_cast<int>(digits.size());
    const int exponent = decimal.exponent;

    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
    const int fixedLength = exponent >= count - 1 ? exponent + 1 : exponent >= 0 ? count + 1 : count + 1 - exponent;
    if (fixedLength <= scientificLength) {
        if (exponent >= count - 1) {
            // A whole number, written as printf's %.0f writes it: every digit of the exact value
            // (beyond 2^53, where doubles are whole numbers, they differ from the shortest digits
            // followed by zeros).
            out += wholeNumberDigits(std::fabs(value));
        } else if (exponent >= 0) {
            const auto point = static_cast<std::size_t>(exponent + 1);
            out.append(digits, 0, point);
            out += '.';
            out.append(digits, point);
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    text_ += '{';
    open_ += '{';
    separate_ = false;
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    close('{', '}');
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    text_ += '[';
    open_ += '[';
    separate_ = false;
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close('[', ']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    if (open_.empty() || open_.back() != '{' || afterKey_)
        throw std::logic_error("a JSON key outside an object or without its value");
    if (separate_) text_ += ',';
    appendJsonString(text_, name);
    text_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    beforeValue();
    appendJsonString(text_, text);
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    beforeValue();
    text_ += value ? "true" : "false";
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::number(double value) {
    if (!std::isfinite(value)) throw std::logic_error("JSON has no infinities and no NaNs");
    beforeValue();
    appendShortestDouble(text_, value);
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::signedInteger(std::int64_t value) {
    beforeValue();
    char buffer[24];
    text_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::unsignedInteger(std::uint64_t value) {
    beforeValue();
    char buffer[24];
    text_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    afterValue();
    return *this;
}

std::string JsonWriter::release() {
    if (text_.empty() || !open_.empty() || afterKey_) throw std::logic_error("an unfinished JSON text");
    std::string text = std::move(text_);
    text_.clear();
    separate_ = false;
    return text;
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty()) {
        if (!text_.empty()) throw std::logic_error("a second value after a whole JSON text");
        return;
    }
    if (open_.back() == '{') throw std::logic_error("a value in a JSON object without its key");
    if (separate_) text_ += ',';
}

void JsonWriter::close(char opening, char closing) {
    if (open_.empty() || open_.back() != opening || afterKey_)
        throw std::logic_error(std::string("a JSON ") + closing + " that closes nothing open");
    text_ += closing;
    open_.pop_back();
    afterValue();
}

}  // namespace bsp
