// What the walks of the finite-population model change on the record as
// they go (the lineage count and the rate period's fields), kept so that a
// walk can be run again from the same start; and the event codes of the
// time points.
#pragma once

#include "dravolin/finite.h"

namespace finite_detail {

// Event codes of the time points.
constexpr int kSampleRemoved = 0;
constexpr int kTransmission = 1;
constexpr int kSampleKept = 2;
constexpr int kRateShift = 3;
constexpr int kLineageEnters = 4;

struct RecordStart {
  int N, ki, irate;
  double beta, mu, psi;
};

inline RecordStart record_start(const ExpoState& e) {
  return RecordStart{e.N, e.ki, e.irate, e.beta, e.mu, e.psi};
}

inline void restore_record(ExpoState& e, const RecordStart& r) {
  e.N = r.N;
  e.ki = r.ki;
  e.irate = r.irate;
  e.beta = r.beta;
  e.mu = r.mu;
  e.psi = r.psi;
}

}  // namespace finite_detail
