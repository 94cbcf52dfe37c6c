// The story says what the technician said: failure texts as technicians type them, each checked
// for properties of the wording rather than against a copy of it.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "app/story/intel.h"
#include "app/story/quick.h"
#include "app/story/story.h"

namespace {

struct Text {
  const char* typed;
  bool ruledOut;  // every failure it names is negated or cleared
};

void PrintTo(const Text& t, std::ostream* os) { *os << '"' << t.typed << '"'; }

const Text kTexts[] = {
    // each failure term negated or cleared, in the ways technicians write it
    {"Harness checked, no short to ground.", true},
    {"Checked for short to power at the BCM connector, none.", true},
    {"Coil not shorted.", true},
    {"Ignition coil primary never went open, 0.6 ohms.", true},
    {"A/C compressor did not seize.", true},
    {"Belt not separated, no cords showing.", true},
    {"Tread not delaminated.", true},
    {"Exhaust manifold is not cracked.", true},
    {"Rotors are not warped, runout 0.002 in. on both.", true},
    {"No sign of the valve body leaking internally.", true},
    {"No leaks found at the water pump.", true},
    {"Connector pins not burnt or melted.", true},
    {"Wheel bearing noise ruled out on the lift.", true},
    {"Drain plug threads not stripped, torqued to 25 ft-lbs.", true},
    {"Brake hose has not ruptured.", true},
    {"Turbo shaft play within spec.", true},
    {"Caliper slides not binding.", true},
    {"Trans not slipping.", true},
    {"Motor mount isn't broken.", true},
    {"EGR valve wasnt stuck open.", true},
    {"Thermostat not stuck closed, opens at 195 deg F.", true},
    {"Blend door actuator not stuck, moves full travel.", true},
    {"Never lost communication with the BCM.", true},
    {"Module didn't fail to program, took the software on the first try.", true},
    {"MAF reading not out of spec at 4.2 g/s.", true},
    {"Starter not dead, cranks at 200 rpm.", true},
    {"Leak test passed at 15 psi.", true},
    {"Short to ground ruled out.", true},
    {"Injector free of leaks.", true},
    {"Checked pump seal, not leaking, dry.", true},
    {"Suspect the ECM failed but could not confirm.", true},
    {"Ran it without slipping for 20 mi.", true},
    {"no short to ground found. wiring ok.", true},
    {"coil not shorted. plug gap .044 in. ok.", true},
    // failures, with unlisted abbreviations, units, hyphenated words and several sentences
    {"Pump seized after 2.5 hrs of running.", false},
    {"Leak-down 45% past the intake valve.", false},
    {"Module not going to sleep, radio failed internally.", false},
    {"ECM shorted internally.", false},
    {"Converter clutch slipping, 150 rpm slip at 50 mph per Fig. 3 in SI.", false},
    {"Mr. Jones says the radio died. Found radio shorted to ground.", false},
    {"Head bolt threads stripped at 15 lbs. ft. on cyl 3.", false},
    {"Draw held 2 sec. then dropped to 0.05 A and the BCM failed to sleep.", false},
    {"Cam phaser stuck, oil pressure 12 psi at idle.", false},
    {"Oil use 1 qt. per 1000 mi. from a cracked ring land.", false},
    {"Crank end play .020 in., max. .002 in.", false},
    {"Water pump bearing failed, 160 deg F at the outlet, 12 in Hg vacuum.", false},
    {"Found TCM not communicating, no power on pin 4.", false},
    {"alternator diode failed. battery at 11.9 v. replaced alternator.", false},
    {"Door lock actuator inop, draw 38 A.", false},
    {"Trans slips on the 2-3 shift, line pressure 45 psi.", false},
    {"Radio failed internally, no short to ground.", false},
    {"Coil 3 shorted and took out the PCM driver.", false},
    {"Axle seal leaking onto the heat shield, torqued to 180 ft-lbs and 45 Nm.", false},
    {"Strut mount cracked in 2 places; rubber separated.", false},
    {"Gateway lost comms, e.g. no CAN traffic at 60 ohms.", false},
    {"BCM would not take the update, approx. 3 tries.", false},
};

QString s(const char* t) { return QString::fromUtf8(t); }

// What every failure wording and every causal verb is, for comparing word order.
const QStringList& wordings() {
  static const QStringList list = [] {
    QStringList out;
    for (const auto& term : failTerms()) out << term.phrase;
    out << "causing";
    std::sort(out.begin(), out.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return out;
  }();
  return list;
}

// The words of a text in order, each failure (typed or worded) as one "#" and the words a
// wording adds or drops left out: the typed text and the story must give the same sequence when
// nothing moved, was cut or was added.
QStringList wordOrder(QString text) {
  text = text.toLower();
  static const QRegularExpression causal(
      "\\b(causing|caused|took out|killed|fried|damaged|blew|shorted out|shorted|burnt up|"
      "burned up|burnt out|burned out|knocked out)\\b");
  static const QRegularExpression ending("\\bto (fail|blow)\\b");
  text.replace(ending, " ");
  for (const QString& w : wordings()) text.replace(w, " # ");
  for (const auto& term : failTerms()) text.replace(term.re, " # ");
  text.replace(causal, " # ");
  static const QSet<QString> dropped{"and",  "also", "then",  "was",       "were",       "is",
                                     "are",  "has",  "had",   "have",      "went",       "got",
                                     "been", "the",  "a",     "an",        "internally", "internal",
                                     "out",  "up",   "found", "component", "completely", "too"};
  static const QRegularExpression word("#|[a-z0-9%'/]+(?:[-.][a-z0-9%/]+)*");
  QStringList out;
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QString w = it.next().captured();
    if (dropped.contains(w)) continue;
    if (w == u"#" && !out.isEmpty() && out.last() == u"#") continue;
    out << w;
  }
  return out;
}

// Each figure with the unit typed after it: "2.5 hrs", ".020 in", "38 a", "12 in hg".
QStringList figuresWithUnits(const QString& text) {
  static const QRegularExpression figure(
      "(?<![\\w.])(?:\\d+(?:[.,:/-]\\d+)*|\\.\\d+)(?:\\s?(%|psi|ohms|in hg|in|hrs|sec|mi|qt|"
      "ft-lbs|lbs|ft|nm|a|v|rpm|mph|deg f|g/s))?(?![\\w])",
      QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  for (auto it = figure.globalMatch(text); it.hasNext();) out << it.next().captured().toLower();
  return out;
}

const QRegularExpression& negationWord() {
  static const QRegularExpression re(
      "\\b(no|not|never|without|none|free of|ruled out|suspect|\\w+n'?t)\\b",
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

class FailureTexts : public ::testing::TestWithParam<Text> {};

TEST_P(FailureTexts, StorySaysWhatWasTyped) {
  const QString typed = s(GetParam().typed);
  const QStringList sentences = warrantySentences(typed);
  const QString story = sentences.join(u' ').toLower();
  const QString said = typed.simplified().toLower();

  // Every figure and its unit is there as typed.
  for (const QString& f : figuresWithUnits(typed))
    EXPECT_TRUE(story.contains(f)) << f.toStdString();

  for (const QString& sentence : sentences) {
    // No fragment: every sentence holds at least two words of the typed text.
    EXPECT_GE(sentence.split(u' ', Qt::SkipEmptyParts).size(), 2) << sentence.toStdString();
    // A clause that negates is kept as it was typed, never reworded around its negation.
    for (QString clause : sentence.split(QRegularExpression("[,;]"))) {
      clause = story::_chopTrailing(clause.trimmed(), u".", true).toLower();
      if (negationWord().match(clause).hasMatch()) {
        EXPECT_TRUE(said.contains(clause)) << clause.toStdString();
      }
    }
  }

  // Words stay in their order: nothing moved, cut or added but the failure wording.
  QStringList storyWords;
  for (const QString& sentence : sentences) storyWords << wordOrder(sentence);
  EXPECT_EQ(storyWords.join(u' '), wordOrder(typed).join(u' '));

  // A ruled-out failure is neither highlighted nor counted as a failure stated in warranty
  // terms.
  if (GetParam().ruledOut) {
    for (const QString& sentence : sentences)
      for (const Span& span : highlight(sentence))
        EXPECT_FALSE(span.highlighted) << span.text.toStdString();
    WarrantyInput w;
    w.failure = typed;
    for (const CheckItem& item : storyCheck(w)) {
      if (item.title == u"Failure stated in warranty terms") {
        EXPECT_FALSE(item.ok);
      }
    }
    EXPECT_EQ(termIn(typed), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Typed, FailureTexts, ::testing::ValuesIn(kTexts));

}  // namespace
