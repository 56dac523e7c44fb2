// Registration of the native entry points with R. The routines keep their
// exported names, so calls by name (.Call("dravolinEval", ..., PACKAGE =
// "dravolin")) find the registered routine, and R checks the
// number of arguments of every call.
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "dravolin/finite.h"
#include "dravolin/interrupt.h"
#include "dravolin/simulation.h"
#include "expmv/interrupt_poll.h"
#include "simulation/interrupt_query.h"
#include "r/entry_points.h"

namespace {

const R_CallMethodDef kCallMethods[] = {
    {"infTreeEval", reinterpret_cast<DL_FUNC>(&infTreeEval), 4},
    {"infSkylineEval", reinterpret_cast<DL_FUNC>(&infSkylineEval), 4},
    {"treeCheck", reinterpret_cast<DL_FUNC>(&treeCheck), 3},
    {"dravolinEval", reinterpret_cast<DL_FUNC>(&dravolinEval), 4},
    {"finitePosterior", reinterpret_cast<DL_FUNC>(&finitePosterior), 7},
    {"RSimEpi", reinterpret_cast<DL_FUNC>(&RSimEpi), 4},
    {"RNewick", reinterpret_cast<DL_FUNC>(&RNewick), 6},
    {"RNewickText", reinterpret_cast<DL_FUNC>(&RNewickText), 7},
    {nullptr, nullptr, 0}};

const R_CMethodDef kCMethods[] = {{"rDravolin", reinterpret_cast<DL_FUNC>(&rDravolin), 14, nullptr},
                                  {"RSimTrees", reinterpret_cast<DL_FUNC>(&RSimTrees), 10, nullptr},
                                  {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" void R_init_dravolin(DllInfo* dll) {
  R_registerRoutines(dll, kCMethods, kCallMethods, nullptr, nullptr);
  // Only the registered routines are reachable from R by name.
  R_useDynamicSymbols(dll, FALSE);
  // The long loops of the numerical core and of the simulation ask R's
  // interrupt flag through these.
  expmv_set_interrupt_query(dv_interrupt_pending);
  simulation_set_interrupt_query(dv_interrupt_pending);
}
