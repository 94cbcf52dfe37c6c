// Any bytes as a stored job and as the stored shop settings. What decodes must encode to a text
// that decodes again and encodes byte for byte the same: the cloud service finds a changed job
// by comparing encoded texts, so a record that drifts on every round trip would be sent for ever.
// (People are left out: their decoder hashes a PIN found in clear, which is slow on purpose.)

#include <exception>
#include <optional>
#include <string>

#include "app/records/model.h"
#include "fuzz/fuzz_util.h"

namespace {

template <typename T>
void roundTrip(const Json& stored) {
  std::optional<T> first;
  try {
    first = T::fromJson(stored);
  } catch (const std::exception&) {
    return;  // undecodable: the store keeps it under a backup key
  }
  const std::string text = first->toJson().dump();
  const Json parsed = Json::parse(text, nullptr, false);
  fuzzCheck(!parsed.is_discarded(), "the encoded text is not JSON", text);
  std::optional<T> second;
  try {
    second = T::fromJson(parsed);
  } catch (const std::exception& e) {
    fuzzFail("the encoded text does not decode", text + "\n" + e.what());
  }
  const std::string again = second->toJson().dump();
  fuzzCheck(again == text, "the round trip is not byte-identical", text + "\n" + again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Json j = Json::parse(data, data + size, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return 0;
  roundTrip<Ticket>(j);
  roundTrip<Shop>(j);
  return 0;
}
