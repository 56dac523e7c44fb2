// The model state record of the finite-population model and the one global
// pointer through which every operator reads it.
#include "dravolin/finite.h"

#include <cstddef>

extern "C" {

ExpoState* expo = nullptr;

ExpoState* init_expo(ExpoState* state) {
  state->N = 0;
  state->ki = 0;
  state->beta = 0.0;
  state->mu = 0.0;
  state->psi = 0.0;
  state->K = 0.0;
  state->nrates = 0;
  state->irate = 0;
  state->Nvec = nullptr;
  state->betavec = nullptr;
  state->muvec = nullptr;
  state->psivec = nullptr;
  state->shift = 0.0;
  state->verbose = 0;
  state->rescale = 1;
  state->tol = 0.0;
  state->SI = 1;
  state->lambda = nullptr;
  state->istart = 0;
  state->mat = nullptr;
  // The integrator always propagates with the shifted generator: its product
  // reads the precomputed band, and expmv multiplies exp(t*s) back in.
  state->expmvOp = matFuncExpmvShifted;
  state->normOp = matFuncOneNormShifted;
  state->traceOp = matFuncTrace;
  state->transOp = transEvent;
  state->sampleOp = sampleEvent;
  state->sampleNoShiftOp = sampleEventNoShift;
  state->p_max = EXPO_DEFAULT_P_MAX;
  state->m_max = EXPO_DEFAULT_M_MAX;
  state->Nmax = 0;
  state->window = 0;
  state->iend = 0;
  state->from_present = 0;
  state->exact = 0;
  state->threads = 1;
  return state;
}

}  // extern "C"
