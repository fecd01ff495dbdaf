/*
 * Translates values, method calls and envelopes to and from bytes. Writer appends to a buffer and
 * Reader walks one, both recursing through lists and maps; they must agree on tags, size prefixes
 * and padding, so a change to one needs its match in the other. The codec functions at the end
 * frame these values, and each decoder insists that the input is used up. Malformed input throws
 * FormatError, and a size above 32 bits throws ArgumentError when written.
 */
#include "core/platform/channels/standard_codec.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <set>
#include <type_traits>

#include "core/utils/errors.h"

namespace yosk::channels {
namespace {

// The first byte of every encoded value. These numbers are the wire format; bytes without an
// entry, such as 5 or 9, are refused by Reader.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kDouble = 6,
  kString = 7,
  kUint8List = 8,
  kList = 12,
  kMap = 13,
};

// Nesting beyond this is refused so that hostile input cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// A value holding NaN anywhere equals no value, itself included.
bool holdsNan(const EncodableValue& v) {
  if (const auto* d = v.getIf<double>()) return std::isnan(*d);
  if (const auto* l = v.getIf<EncodableList>()) {
    return std::any_of(l->begin(), l->end(), [](const EncodableValue& e) { return holdsNan(e); });
  }
  if (const auto* m = v.getIf<EncodableMap>()) {
    return std::any_of(m->begin(), m->end(),
                       [](const auto& entry) { return holdsNan(entry.first) || holdsNan(entry.second); });
  }
  return false;
}

// An order of values without NaN in which equivalence is ==: by type, then
// by content (0.0 and -0.0 are equivalent, as they are equal).
std::weak_ordering compareValues(const EncodableValue& a, const EncodableValue& b) {
  // Different types are settled here, so an int32 5 and an int64 5 are distinct keys. Past this
  // line both sides hold the same type, which is why the getIf below can be dereferenced.
  if (a.variant().index() != b.variant().index()) return a.variant().index() <=> b.variant().index();
  return std::visit(
      [&b](const auto& x) -> std::weak_ordering {
        using T = std::decay_t<decltype(x)>;
        const T& y = *b.getIf<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::weak_ordering::equivalent;
        } else if constexpr (std::is_same_v<T, double>) {
          // With a NaN both tests would be false and it would pass as equivalent to every number,
          // so callers must filter with holdsNan first.
          return x < y ? std::weak_ordering::less : y < x ? std::weak_ordering::greater : std::weak_ordering::equivalent;
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end(), compareValues);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return std::lexicographical_compare_three_way(
              x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
                const auto keys = compareValues(p.first, q.first);
                // Values matter only when the keys tie. Pairs are compared in wire order, so the
                // same pairs in another order make a different map.
                return keys != 0 ? keys : compareValues(p.second, q.second);
              });
        } else {
          return x <=> y;
        }
      },
      a.variant());
}

// The keys of a map being decoded, by their index in it.
class KeyIndex {
 public:
  explicit KeyIndex(const EncodableMap& map) : keys_(Less{&map}) {}
  // False when an equal key is there already.
  bool add(std::size_t index) { return keys_.insert(index).second; }

 private:
  // Reads keys through the map at each comparison, so the vector may reallocate. An index can be
  // added only once its entry is in the map, and that key must not change afterwards.
  struct Less {
    const EncodableMap* map;
    bool operator()(std::size_t a, std::size_t b) const { return compareValues((*map)[a].first, (*map)[b].first) < 0; }
  };
  std::set<std::size_t, Less> keys_;
};

class Writer {
 public:
  explicit Writer(ByteList& out) : out_(out) {}

  void byte(std::uint8_t b) { out_.push_back(b); }
  template <typename T>
  void little(T v) {
    // Lowest byte first, whatever the machine's own order: 0x0102 goes out as 02 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void size(std::size_t n) {
    // Up to 253 the size is its own byte; 254 and 255 announce a 16-bit or 32-bit size. 300
    // becomes 254, 44, 1.
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      little(static_cast<std::uint16_t>(n));
    } else {
      if (n > 0xffffffffu) throw ArgumentError("Value too large for the standard codec");
      byte(255);
      little(static_cast<std::uint32_t>(n));
    }
  }
  void align(std::size_t to) {
    while (out_.size() % to != 0) out_.push_back(0);
  }
  void bytes(const std::uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }

  void value(const EncodableValue& v) {
    std::visit([this](const auto& x) { write(x); }, v.variant());
  }

 private:
  void write(std::monostate) { byte(kNull); }
  void write(bool b) { byte(b ? kTrue : kFalse); }
  void write(std::int32_t i) {
    byte(kInt32);
    little(static_cast<std::uint32_t>(i));
  }
  void write(std::int64_t i) {
    byte(kInt64);
    little(static_cast<std::uint64_t>(i));
  }
  void write(double d) {
    byte(kDouble);
    // Padding counts from the start of the whole buffer and follows the tag: a lone double has its
    // tag at 0, zeros at 1 to 7 and its bits from 8.
    align(8);
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    little(bits);
  }
  void write(const std::string& s) {
    byte(kString);
    size(s.size());
    bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  void write(const ByteList& b) {
    byte(kUint8List);
    size(b.size());
    bytes(b.data(), b.size());
  }
  void write(const EncodableList& l) {
    byte(kList);
    size(l.size());
    for (const auto& e : l) value(e);
  }
  void write(const EncodableMap& m) {
    byte(kMap);
    // Counts pairs, so a size of 2 is followed by four values.
    size(m.size());
    for (const auto& [k, v] : m) {
      value(k);
      value(v);
    }
  }

  ByteList& out_;
};

class Reader {
 public:
  explicit Reader(const ByteList& in) : in_(in) {}

  bool atEnd() const { return pos_ == in_.size(); }

  std::uint8_t byte() {
    need(1);
    return in_[pos_++];
  }
  template <typename T>
  T little() {
    need(sizeof(T));
    T v = 0;
    // The inner cast widens the byte first; shifted as an int, it would be too narrow for the
    // upper bytes of a 64-bit value.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(in_[pos_ + i]) << (8 * i));
    pos_ += sizeof(T);
    return v;
  }
  std::size_t size() {
    std::uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return little<std::uint16_t>();
    return little<std::uint32_t>();
  }
  void align(std::size_t to) {
    // The outer modulo turns a full step into none: for 8, position 3 skips 5 bytes and position 8
    // skips 0. The content of the skipped bytes is not checked.
    std::size_t pad = (to - pos_ % to) % to;
    need(pad);
    pos_ += pad;
  }

  EncodableValue value(int depth = 0) {
    // The outermost value has depth 0, so a value inside 64 containers still passes and one inside
    // 65 throws.
    if (depth > kMaxDepth) throw FormatError("Message nested too deeply");
    switch (byte()) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        // Assembled as unsigned and then cast, so ff ff ff ff becomes -1.
        return static_cast<std::int32_t>(little<std::uint32_t>());
      case kInt64:
        return static_cast<std::int64_t>(little<std::uint64_t>());
      case kDouble: {
        align(8);
        std::uint64_t bits = little<std::uint64_t>();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      case kString: {
        std::size_t n = size();
        need(n);
        if (!isValidUtf8(in_.data() + pos_, n)) throw FormatError("Message holds invalid UTF-8");
        std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
        pos_ += n;
        return s;
      }
      case kUint8List: {
        std::size_t n = size();
        need(n);
        ByteList b(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return b;
      }
      case kList: {
        std::size_t n = size();
        need(n);  // every element takes at least one byte
        EncodableList l;
        // The count is bounded by the bytes left, so a short message that announces billions of
        // elements has thrown before this allocation.
        l.reserve(n);
        for (std::size_t i = 0; i < n; ++i) l.push_back(value(depth + 1));
        return l;
      }
      case kMap: {
        std::size_t n = size();
        // A loose bound, as a pair takes at least two bytes; if entries are missing, the reads in
        // the loop throw.
        need(n);
        EncodableMap m;
        m.reserve(n);
        KeyIndex keys(m);
        for (std::size_t i = 0; i < n; ++i) {
          // The key enters the map first, with a null as its value for now, because KeyIndex
          // compares keys by their position in the map.
          m.emplace_back(value(depth + 1), EncodableValue());
          // A key holding NaN equals no other, so it skips the index and cannot be a duplicate.
          // 0.0 and -0.0 count as the same key.
          if (!holdsNan(m.back().first) && !keys.add(i)) throw FormatError("Message map holds a key twice");
          m.back().second = value(depth + 1);
        }
        return m;
      }
      default:
        throw FormatError("Message holds an unsupported type");
    }
  }

 private:
  void need(std::size_t n) const {
    // pos_ never passes the size, so the subtraction cannot wrap, whereas pos_ + n could overflow
    // for a large n.
    if (n > in_.size() - pos_) throw FormatError("Message truncated");
  }

  const ByteList& in_;
  std::size_t pos_ = 0;
};

void requireEnd(const Reader& r) {
  if (!r.atEnd()) throw FormatError("Message has trailing bytes");
}

}  // namespace

ByteList StandardMessageCodec::encode(const EncodableValue& value) {
  ByteList out;
  Writer(out).value(value);
  return out;
}

EncodableValue StandardMessageCodec::decode(const ByteList& bytes) {
  Reader r(bytes);
  EncodableValue v = r.value();
  requireEnd(r);
  return v;
}

ByteList StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  ByteList out;
  Writer w(out);
  // The name and the arguments follow each other with no count or leading marker, so the order is
  // all that tells them apart.
  w.value(call.method);
  w.value(call.arguments);
  return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const ByteList& bytes) {
  Reader r(bytes);
  EncodableValue method = r.value();
  auto* name = method.getIf<std::string>();
  if (!name) throw FormatError("Method call without a method name");
  MethodCall call{std::move(*name), r.value()};
  requireEnd(r);
  return call;
}

ByteList StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
  ByteList out;
  Writer w(out);
  // 0 marks success and 1 an error. With this byte even a null result is not empty, which leaves
  // the empty message free for "not implemented" and the end of a stream.
  w.byte(0);
  w.value(value);
  return out;
}

ByteList StandardMethodCodec::encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                                                  const EncodableValue& details) {
  ByteList out;
  Writer w(out);
  w.byte(1);
  w.value(code);
  // An absent message still takes its place as a null, because the decoder reads three values by
  // position.
  w.value(message ? EncodableValue(*message) : EncodableValue());
  w.value(details);
  return out;
}

Envelope StandardMethodCodec::decodeEnvelope(const ByteList& bytes) {
  Reader r(bytes);
  Envelope e;
  std::uint8_t kind = r.byte();
  if (kind == 0) {
    e.value = r.value();
  } else if (kind == 1) {
    e.success = false;
    EncodableValue code = r.value();
    EncodableValue message = r.value();
    e.error.details = r.value();
    auto* codeText = code.getIf<std::string>();
    // The code must be a string and the message a string or null, while the details may be of any
    // type.
    if (!codeText || !(message.isNull() || message.is<std::string>())) throw FormatError("Malformed error envelope");
    e.error.code = std::move(*codeText);
    // A null message leaves the field as the envelope was created with it.
    if (auto* m = message.getIf<std::string>()) e.error.message = std::move(*m);
  } else {
    throw FormatError("Malformed envelope");
  }
  requireEnd(r);
  return e;
}

}  // namespace yosk::channels
