// Any bytes as a stored job (through the text decoder and the tree) and as the stored shop
// settings. What decodes must encode to a text that decodes again and encodes byte for byte the
// same: the cloud service finds a changed job by comparing encoded texts, so a record that drifts
// on every round trip would be sent for ever.
// (People are left out: their decoder hashes a PIN found in clear, which is slow on purpose.)

#include <exception>
#include <optional>
#include <string>
#include <string_view>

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

// The store's own path for jobs: straight from and to the text, without a tree. Its text must be
// the tree's text, and must come back byte for byte.
void jobTextRoundTrip(std::string_view stored) {
  std::optional<Ticket> first;
  try {
    first = decodeTicket(stored);
  } catch (const std::exception&) {
    return;
  }
  const std::string text = encodeTicket(*first);
  fuzzCheck(text == first->toJson().dump(), "the job's text differs from its tree's", text);
  std::optional<Ticket> second;
  try {
    second = decodeTicket(text);
  } catch (const std::exception& e) {
    fuzzFail("the encoded job does not decode", text + "\n" + e.what());
  }
  const std::string again = encodeTicket(*second);
  fuzzCheck(again == text, "the job's text round trip is not byte-identical", text + "\n" + again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jobTextRoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
  const Json j = Json::parse(data, data + size, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return 0;
  roundTrip<Ticket>(j);
  roundTrip<Shop>(j);
  return 0;
}
