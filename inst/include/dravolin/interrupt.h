#pragma once
// Polling for a user interrupt (Ctrl-C) from long native loops.
//
// The numerical code must never unwind through its own frames, so it only
// asks: when dv_interrupt_pending() answers nonzero, the loop frees what it
// holds, returns a failure status, and the R entry point raises the
// interrupt once no C++ frame is left above it (dv_interrupt_raise).
#ifdef __cplusplus
extern "C" {
#endif

// Nonzero once the user has interrupted; sticky until dv_interrupt_raise or
// dv_interrupt_clear. Cheap enough to call every ~0.1 s of work.
int dv_interrupt_pending(void);

// Forget an interrupt seen by dv_interrupt_pending (start of an entry point).
void dv_interrupt_clear(void);

// From an R entry point only, after clean-up: if an interrupt was seen,
// hand it back to R (does not return in that case).
void dv_interrupt_raise(void);

#ifdef __cplusplus
}
#endif
