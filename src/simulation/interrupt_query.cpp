#include "simulation/interrupt_query.h"

namespace {

int never_interrupted(void) { return 0; }

// One query for the process: the simulator runs on the host's main thread.
SimulationInterruptQuery query = never_interrupted;

}  // namespace

void simulation_set_interrupt_query(SimulationInterruptQuery q) {
  query = q ? q : never_interrupted;
}

int simulation_interrupted() { return query(); }
