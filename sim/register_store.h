#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

namespace tbr::sim {

// What `Set` requests write and `Get` requests read back: one-byte header values by
// code, and records by code, selector and the record key that a Get names.
class RegisterStore {
 public:
  void SetValue(std::uint16_t code, std::uint8_t value) { values_[code] = value; }
  std::uint8_t Value(std::uint16_t code) const {
    const auto it = values_.find(code);
    return it == values_.end() ? 0 : it->second;
  }

  void SetRecord(std::uint16_t code, std::uint8_t selector, std::span<const std::uint8_t> key,
                 std::span<const std::uint8_t> record) {
    records_[Key(code, selector, key)].assign(record.begin(), record.end());
  }
  // nullptr when nothing was written there.
  const std::vector<std::uint8_t>* Record(std::uint16_t code, std::uint8_t selector,
                                          std::span<const std::uint8_t> key) const {
    const auto it = records_.find(Key(code, selector, key));
    return it == records_.end() ? nullptr : &it->second;
  }

 private:
  using RecordKey = std::tuple<std::uint16_t, std::uint8_t, std::vector<std::uint8_t>>;
  static RecordKey Key(std::uint16_t code, std::uint8_t selector,
                       std::span<const std::uint8_t> key) {
    return {code, selector, std::vector<std::uint8_t>(key.begin(), key.end())};
  }

  std::map<std::uint16_t, std::uint8_t> values_;
  std::map<RecordKey, std::vector<std::uint8_t>> records_;
};

}  // namespace tbr::sim
