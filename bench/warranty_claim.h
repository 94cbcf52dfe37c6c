/*
 * Builds the fixed warranty text the story and warranty tab benchmarks feed in: a filled claim, a
 * vehicle line, a long technician story and a failure text of a chosen length. Each function
 * builds its result anew from the same literals on every call, so every run and benchmark sees
 * identical input, and the long texts get their length by repeating whole literal sentences.
 */
#pragma once

// The warranty claim the story and warranty tab benchmarks share.

#include <QString>

#include "app/records/model.h"

// A realistic warranty claim whose story comes to about 2,000 characters.
inline WarrantyInput claimInput() {
  WarrantyInput w;
  w.caps = true;
  w.concern =
      "Customer states the check engine light comes on after a cold start and the engine "
      "stumbles at idle, mostly after the car sat overnight in the rain, about twice a week";
  w.codes =
      "ECM P0304-00 Cylinder 4 misfire (current)\nECM P0354 ignition coil D circuit "
      "(history), BCM U0100 lost communication with ECM (history)";
  w.failure =
      "Found the ignition coil 4 shorted internally causing the ecm driver to fail. Connector "
      "at coil 4 was fine; the harness checked OK. ECM shorted to ground and blew fuse 15";
  w.causeNote =
      "Measured 0.4 ohms primary resistance on coil 4 against 0.8 ohms spec, other coils within "
      "range; freeze frame saved, fuel trims +3% at idle";
  w.checks = {"concern", "scan", "tsb", "visual", "connector", "power", "wiring", "functional"};
  w.replaced = "Ignition coil 4 and engine control module.";
  w.oldPn = "12345-ABC";
  w.newPn = "12345-ABD";
  w.swBefore = "A0B1C2";
  w.swAfter = "A0B1C5";
  w.programmed = true;
  w.configured = true;
  w.correctionNote =
      "Programmed the new ECM with the latest calibration, performed the idle relearn and "
      "retested, no misfire counts on cylinder 4 over a 15 minute road test";
  // Three op lines in three layouts (commas, plain spaces, a pipe) and with and without "hrs", so
  // op parsing and hour totals meet each form.
  w.ops = "123456, Replace ignition coil, 0.6\nA1234 Program ECM 0.8 hrs\nB7788 | 0.3 hrs";
  return w;
}

// Declared inline, so each file that includes this header shares one vehicle string.
inline const QString kVehicle = QStringLiteral("2019 Ford F-150 3.5L EcoBoost");

// A technician's free story of about 2,000 characters.
inline QString techStory() {
  const QString s = QStringLiteral(
      "Customer states the hybrid system goes into fail safe mode on the highway. I verified the "
      "concern on a road test. I found a GPS tracker wired into the harness at hybrid module 2. "
      "Water found in the connector from the cowl; terminals were corroded. ");
  // Whole copies of s are appended until the text reaches 1600 characters, so it ends on a full
  // sentence of s before the closing paragraph is added.
  QString out;
  while (out.size() < 1600) out += s;
  return out + QStringLiteral(
                   "I removed the tracker and repaired the harness with solder and heat shrink. "
                   "Cleared codes and test drove 20 miles, no fail safe mode. Then i reflashed "
                   "the hybrid control module to the latest software level per TSB. Verified "
                   "repair all on my own.");
}

// "What failed" in ordinary sentences, about `chars` characters long.
inline QString failureOfLength(qsizetype chars) {
  static const char* const kSentences[] = {
      "Found the ignition coil 4 shorted internally causing the ecm driver to fail. ",
      "Connector at coil 4 was fine and the harness checked out with no rub through. ",
      "Measured 0.4 ohms on the primary winding against 0.8 ohms from the service manual. ",
      "The module would not communicate on the network until the fuse was replaced. ",
      "Checked power and ground at the unit, both within spec under load. ",
      "Water was not present in the connector; terminals were clean and tight. ",
      "Pump seized and blew fuse 15, which shut down the fuel system on the road. ",
      "Sensor reading stayed at 5 volts with the key on, so the signal circuit was open. ",
  };
  QString out;
  // Cycles through the eight sentences until the length reaches chars, overshooting by part of a
  // sentence; for 200, the first two give 155 characters and the third takes it past 200.
  for (int i = 0; out.size() < chars; ++i) out += QString::fromUtf8(kSentences[i % 8]);
  // Cuts the overshoot, so the length is exactly chars and may end mid-word; a chars of 0 returns
  // an empty text.
  out.truncate(chars);
  return out;
}
