/*
 * Checks the JSON body that translateRequest builds from text fields and a vehicle, how
 * readTranslateReply turns a reply body into fields or nullopt, and the message TranslateError
 * gives for an HTTP status.
 */
#include "app/story/translate.h"

#include <gtest/gtest.h>

namespace {

TEST(TranslateRequest, TrimsFieldsAndKeepsTheVehicleAsGiven) {
  // Fields that trim to nothing are dropped and the rest trimmed in their order; an empty vehicle
  // omits the key, and a blank one is kept as given.
  const TextFields fields = {{"qText", "  no arranca  "}, {"concern", " \t "}, {"failure", "x"}};
  EXPECT_EQ(translateRequest(fields, "").dump(),
            R"({"mode":"warranty","to":"en","fields":{"qText":"no arranca","failure":"x"}})");
  EXPECT_EQ(
      translateRequest(fields, "  ").dump(),
      R"({"mode":"warranty","to":"en","vehicle":"  ","fields":{"qText":"no arranca","failure":"x"}})");
  EXPECT_EQ(translateRequest({{"concern", " "}}, "2019 Ford").dump(),
            R"({"mode":"warranty","to":"en","vehicle":"2019 Ford","fields":{}})");
}

TEST(TranslateReply, Bodies) {
  using F = TextFields;
  // Numbers and booleans come back as their text, null or empty values are dropped, a body without
  // a fields object gives no fields, and anything not JSON gives nullopt.
  const struct {
    const char* body;
    std::optional<F> out;
  } cases[] = {
      {R"({"fields":{"concern":"No start","qText":5}})",
       F{{"concern", "No start"}, {"qText", "5"}}},
      {R"({"fields":{"concern":null,"failure":"","causeNote":"ok","caps":true}})",
       F{{"causeNote", "ok"}, {"caps", "true"}}},
      {R"({"other":1})", F{}},
      {R"([1,2])", F{}},
      {R"({"fields":"concern"})", std::nullopt},
      {"<html>busy</html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readTranslateReply(c.body), c.out) << c.body;
  // UTF-8 in the body is decoded into the QString.
  EXPECT_EQ(
      readTranslateReply(QByteArray("{\"fields\":{\"concern\":\"caf\xc3\xa9\"}}"))->at(0).second,
      QString::fromUtf8("caf\xc3\xa9"));
}

TEST(TranslateError, Messages) {
  EXPECT_EQ(TranslateError::status(401).message, "Sign in again to use Translate.");
  EXPECT_EQ(TranslateError::status(503).message,
            "Translate isn't switched on yet. It's coming soon.");
  EXPECT_EQ(TranslateError::status(500).message,
            "Translate didn't work (500). Try again in a minute.");
}

}  // namespace
