#pragma once

// The largest amount, quantity or hours a job holds: the most its papers print whole
// ($999,999,999.99). A stored job beyond it (or not finite) does not decode, and inputs refuse
// more.
constexpr double kMaxAmount = 999999999.99;

// The most a text input takes, in UTF-16 units: more than any real story. A key or paste that
// would go past it is refused with a message; an input that already holds more (stored before)
// keeps it, and takes nothing more.
constexpr int kMaxFieldLength = 100000;
